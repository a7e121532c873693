"""Type checkers find the types of velt and the stubs of _velt in the installed package."""

import subprocess
import sys
import textwrap
from pathlib import Path

import pytest
from children import CHILD_TIMEOUT

SAMPLE = textwrap.dedent(
    """
    import _velt
    import velt

    result = velt.fit([("a", "b")], seed=1)
    reveal_type(result.partition)
    reveal_type(_velt.FitJob(2, []).result())
    reveal_type(result.to_arviz())
    """
)
EXPECTED = ["dict[Hashable, int]", "FitResult", "DataTree"]
# Names a checker must refuse before anything runs.
MISSPELT = textwrap.dedent(
    """
    import velt

    velt.fit([("a", "b")], method="merge_split")
    velt.description_length([("a", "b")], [0, 0], model="planted")
    """
)


CHECKERS = pytest.mark.parametrize(
    "command",
    [["mypy", "--no-incremental", "--strict"],
     ["basedpyright", "--pythonpath", sys.executable]],
    ids=["mypy", "pyright"],
)


def checker(name):
    path = Path(sys.executable).with_name(name)
    if not path.exists():
        pytest.skip(f"{name} is not installed (tools/check_typing.sh installs it)")
    return str(path)


def run_checker(command, directory, text):
    sample = directory / "sample.py"
    sample.write_text(text)
    return subprocess.run([checker(command[0]), *command[1:], str(sample)],
                          capture_output=True, text=True, cwd=directory, timeout=CHILD_TIMEOUT,
                          check=False)


@CHECKERS
def test_checker_resolves_the_package_and_the_extension(command, tmp_path):
    done = run_checker(command, tmp_path, SAMPLE)
    output = done.stdout.replace("typing.", "")
    # No error at all: a missing module or stub would be one.
    assert done.returncode == 0, output
    reveals = [line for line in output.splitlines() if "evealed type" in line or
               "Type of" in line]
    assert len(reveals) == len(EXPECTED), output
    for line, expected in zip(reveals, EXPECTED):
        assert expected in line, output


@CHECKERS
def test_checker_refuses_a_misspelt_method_or_model(command, tmp_path):
    done = run_checker(command, tmp_path, MISSPELT)
    assert done.returncode != 0
    for line in (4, 5):
        assert f"sample.py:{line}:" in done.stdout, done.stdout

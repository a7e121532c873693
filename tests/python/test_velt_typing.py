"""Type checkers find the types of velt and the stubs of _velt in the installed package."""

import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

SAMPLE = textwrap.dedent(
    """
    import _velt
    import velt

    result = velt.fit([("a", "b")], seed=1)
    reveal_type(result.partition)
    reveal_type(_velt.FitJob(2, []).result())
    """
)
EXPECTED = ["dict[Hashable, int]", "FitResult"]


def checker(name):
    path = Path(sys.executable).with_name(name)
    if not path.exists():
        pytest.skip(f"{name} is not installed (requirements-dev.txt installs it)")
    return str(path)


@pytest.mark.parametrize(
    "command",
    [["mypy", "--no-incremental", "--strict"],
     ["basedpyright", "--pythonpath", sys.executable]],
    ids=["mypy", "pyright"],
)
def test_checker_resolves_the_package_and_the_extension(command, tmp_path):
    sample = tmp_path / "sample.py"
    sample.write_text(SAMPLE)
    done = subprocess.run([checker(command[0]), *command[1:], str(sample)],
                          capture_output=True, text=True, cwd=tmp_path, timeout=300,
                          check=False)
    output = done.stdout.replace("typing.", "")
    # No error at all: a missing module or stub would be one.
    assert done.returncode == 0, output
    reveals = [line for line in output.splitlines() if "evealed type" in line or
               "Type of" in line]
    assert len(reveals) == 2, output
    for line, expected in zip(reveals, EXPECTED):
        assert expected in line, output

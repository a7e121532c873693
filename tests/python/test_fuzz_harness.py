"""The fuzz harness itself: an input that ends its interpreter is found and named, and a
command-line run that breaks a promise is a finding."""

import os
import pathlib
import signal
import sys
import textwrap

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "fuzz"))

import fuzz_cli  # noqa: E402
import fuzz_harness  # noqa: E402

TOY_ENTRIES = textwrap.dedent(
    """
    import os

    def raises(session):
        session.call("int", int, "not a number")

    def exits_on_one_seed(session):
        session.call("len", len, [session.rng.random()])
        if session.seed == "0:4":
            session.call("os._exit", os._exit, 3)

    ENTRIES = {"raises": raises, "exits_on_one_seed": exits_on_one_seed}
    """
)


def test_an_exit_is_counted_and_its_input_and_call_named(tmp_path, monkeypatch, capsys):
    (tmp_path / "toy_entries.py").write_text(TOY_ENTRIES)
    monkeypatch.syspath_prepend(str(tmp_path))
    paths = [str(tmp_path)] + [p for p in [os.environ.get("PYTHONPATH")] if p]
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join(paths))
    ended = fuzz_harness.fuzz(8, seed=0, batch=4, jobs=2, entries_spec="toy_entries:ENTRIES")
    out, err = capsys.readouterr()
    assert ended == 1
    assert "fuzz: 8 inputs ran through 2 entries" in out
    assert "1 ended the interpreter; 3 calls returned, 4 raised an exception" in out
    # Input 4 opens the second batch, whose other inputs pass alone: only it is named.
    assert err.count("ended the interpreter") == 1
    assert "input exits_on_one_seed 0:4 ended the interpreter (exit status 3)" in err
    assert "os._exit(3)" in err

RUNS = {
    "success": (0, "", None, False),
    "one-line refusal": (2, "velt: warning: rounded\nvelt: error: bad weight\n", None, False),
    "out of memory": (1, "velt: error: not enough memory for this fit\n", None, False),
    "SIGTERM sent": (143, "velt: terminated\n", signal.SIGTERM, False),
    "SIGINT sent": (130, "velt: interrupted\n", signal.SIGINT, False),
    "a traceback": (1, "Traceback (most recent call last):\n  ...\nKeyError: 'x'\n", None, True),
    "a signal nobody sent": (-signal.SIGSEGV, "", None, True),
    "another signal than sent": (-signal.SIGABRT, "", signal.SIGINT, True),
    "an interrupt status unsent": (130, "velt: interrupted\n", None, True),
    "two error lines": (2, "velt: error: a\nvelt: error: b\n", None, True),
    "an error without a line": (2, "", None, True),
}


@pytest.mark.parametrize("case", RUNS.values(), ids=RUNS.keys())
def test_a_command_line_run_is_judged_by_its_status_and_stderr(case):
    status, stderr, sent, finding = case
    if finding:
        with pytest.raises(fuzz_cli.Finding):
            fuzz_cli.check_run(["g.csv"], status, "", stderr, sent)
    else:
        fuzz_cli.check_run(["g.csv"], status, "", stderr, sent)

"""velt fit --out: checked before the fit, written whole or not at all, never through a link."""

import json
import os
import resource
import signal
import subprocess
import sys
import time

import matplotlib.image
import networkx as nx
import pandas as pd
import pytest
from children import CHILD_TIMEOUT

FAST = ["--chains", "2", "--burn", "10", "--samples", "6", "--sweeps", "2", "--seed", "3"]
OUTPUTS = {"partitions.csv", "samples.csv", "summary.json", "diagnostics.json",
           "coincidence.png", "adjacency.png", "trace.png"}
MANIFEST = "velt-run.json"


def command(*args):
    return [sys.executable, "-m", "velt", "fit", *map(str, args)]


def run(*args, **options):
    return subprocess.run(command(*args), capture_output=True, text=True, timeout=CHILD_TIMEOUT,
                          check=False, **options)


@pytest.fixture(scope="module")
def karate_csv(tmp_path_factory):
    path = tmp_path_factory.mktemp("data") / "karate.csv"
    nx.to_pandas_edgelist(nx.karate_club_graph()).to_csv(path, index=False)
    return path


def check_whole(out):
    """Every output file present parses in full; no temporary file is left."""
    names = set(os.listdir(out))
    assert names <= OUTPUTS | {MANIFEST}, names
    for name in names:
        path = out / name
        if name.endswith(".csv"):
            rows = {"partitions.csv": 34, "samples.csv": 12}[name]
            assert len(pd.read_csv(path)) == rows, name
        elif name.endswith(".json"):
            json.loads(path.read_text())
        else:
            matplotlib.image.imread(path)
    return names


def setup_file(tmp):
    (tmp / "out").write_text("not a folder")


def setup_foreign(tmp):
    (tmp / "out").mkdir()
    (tmp / "out" / "notes.txt").write_text("mine")


def setup_linked_manifest(tmp):
    # A manifest lent by a link does not make the folder velt's.
    (tmp / "elsewhere.json").write_text(json.dumps({"written_by": "velt"}))
    setup_foreign(tmp)
    (tmp / "out" / MANIFEST).symlink_to(tmp / "elsewhere.json")


BAD_OUT = {
    "an existing file": (setup_file, "out", "exists and is not a folder"),
    "a folder under a file": (setup_file, "out/sub", "not a directory"),
    "a folder velt did not write": (setup_foreign, "out", "velt did not write"),
    "a manifest behind a link": (setup_linked_manifest, "out", "velt did not write"),
}


# --out was checked only after the whole fit had run.
@pytest.mark.parametrize("case", BAD_OUT.values(), ids=BAD_OUT.keys())
def test_a_bad_out_is_refused_before_sampling(case, karate_csv, tmp_path):
    setup, out, message = case
    setup(tmp_path)
    # A fit this long would never end within the time limit: only a check made
    # before sampling returns.
    done = run(karate_csv, "--burn", "100000000", "--out", out, "--no-progress", cwd=tmp_path)
    assert done.returncode == 2
    assert done.stdout == ""
    assert done.stderr.startswith(f"velt: error: --out {out}") and done.stderr.count("\n") == 1
    assert message in done.stderr
    assert not (tmp_path / "out" / "summary.json").exists()


def plant_links(out, bait):
    for name in ("summary.json", "samples.csv", "trace.png"):
        (out / name).unlink(missing_ok=True)
        (out / name).symlink_to(bait)


LINKS = {
    "in a folder velt wrote": True,
    "in an otherwise empty folder": False,
}


# A link planted under an output's name made velt overwrite the link's target.
@pytest.mark.parametrize("written_before", LINKS.values(), ids=LINKS.keys())
def test_a_planted_link_is_replaced_never_written_through(written_before, karate_csv, tmp_path):
    out, bait = tmp_path / "out", tmp_path / "bait.txt"
    bait.write_text("precious")
    if written_before:
        assert run(karate_csv, *FAST, "--out", out, "--no-progress").returncode == 0
    else:
        out.mkdir()
    plant_links(out, bait)
    done = run(karate_csv, *FAST, "--out", out, "--no-progress")
    assert done.returncode == 0, done.stderr
    assert bait.read_text() == "precious"
    assert not any((out / name).is_symlink() for name in os.listdir(out))
    assert check_whole(out) == OUTPUTS | {MANIFEST}


def limit_file_size(size):
    def apply():
        # A full disk, as the writer sees it: a write beyond the size fails.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return apply


# A failed write left a truncated file, the old run's plots beside the new
# tables, and an error that named no file.
def test_a_failed_run_leaves_whole_files_of_its_own_and_names_the_file(karate_csv, tmp_path):
    out = tmp_path / "out"
    assert run(karate_csv, *FAST, "--out", out, "--no-progress").returncode == 0
    done = run(karate_csv, *FAST, "--out", out, "--no-progress",
               preexec_fn=limit_file_size(1500))
    assert done.returncode == 2
    assert done.stderr.endswith(f"velt: error: {out / 'samples.csv'}: file too large\n")
    # The partitions fit under the limit; nothing of the first run is left.
    assert check_whole(out) == {"partitions.csv", MANIFEST}
    assert json.loads((out / MANIFEST).read_text())["complete"] is False
    again = run(karate_csv, *FAST, "--out", out, "--no-progress")
    assert again.returncode == 0
    manifest = json.loads((out / MANIFEST).read_text())
    assert manifest["complete"] is True and set(manifest["files"]) == OUTPUTS


SIGNALS = {
    "SIGINT at once": (signal.SIGINT, 0.0),
    "SIGTERM at once": (signal.SIGTERM, 0.0),
    "SIGINT while writing": (signal.SIGINT, 0.3),
    "SIGTERM while writing": (signal.SIGTERM, 0.3),
    "SIGTERM while plotting": (signal.SIGTERM, 1.0),
}


# SIGTERM ended the process at once; either signal could leave a file half written.
@pytest.mark.parametrize("case", SIGNALS.values(), ids=SIGNALS.keys())
def test_a_signal_while_writing_leaves_whole_files(case, karate_csv, tmp_path):
    sent, delay = case
    out = tmp_path / "out"
    assert run(karate_csv, *FAST, "--out", out, "--no-progress").returncode == 0
    child = subprocess.Popen(command(karate_csv, *FAST, "--seed", "4", "--out", out,
                                     "--no-progress"),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env={**os.environ, "PYTHONUNBUFFERED": "1"})
    try:
        for line in child.stdout:
            if line.startswith("MDL communities:"):
                break  # the fit is done; the files are next
        time.sleep(delay)
        child.send_signal(sent)
        _, err = child.communicate(timeout=CHILD_TIMEOUT)
    finally:
        child.kill()
    status = {signal.SIGINT: 130, signal.SIGTERM: 143}[sent]
    assert child.returncode in (0, status), err
    assert "Traceback" not in err
    if child.returncode == status:
        assert err.endswith("velt: interrupted\n" if status == 130 else "velt: terminated\n")
    names = check_whole(out)
    # Either one run's complete files (the first run's, when the signal came
    # before writing began) or the second run's alone, marked incomplete.
    if json.loads((out / MANIFEST).read_text())["complete"]:
        assert names == OUTPUTS | {MANIFEST}
    elif "summary.json" in names:
        assert json.loads((out / "summary.json").read_text())["seed"] == 4


# SIGTERM during the fit ended the process without stopping the chains' work cleanly.
def test_sigterm_during_the_fit_stops_it_like_ctrl_c(karate_csv, tmp_path):
    child = subprocess.Popen(command(karate_csv, "--burn", "100000000", "--out",
                                     tmp_path / "out"),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        # The progress bar shows that the chains run; it ends no line, so read bytes.
        seen = b""
        while b"warm-up" not in seen:
            seen += os.read(child.stderr.fileno(), 4096)
        child.send_signal(signal.SIGTERM)
        out, err = child.communicate(timeout=CHILD_TIMEOUT)
    finally:
        child.kill()
    assert child.returncode == 143
    assert out == b"" and b"Traceback" not in err
    assert err.endswith(b"velt: terminated\n")
    assert os.listdir(tmp_path / "out") == []

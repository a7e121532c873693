"""Fuzz entry of the command line: ``velt fit`` (and now and then ``velt minimize``) on
random files, --out targets and options, each run in a child process of its own, now
and then sent SIGINT or SIGTERM.

A run may succeed, refuse its input in one line (status 2) or report running out
of memory in one line (status 1); a run sent a signal may end with 130 or 143. A
traceback, any other status, a signal nobody sent, a hang, a half-written output
folder or a temporary file left behind is a finding: the entry raises
``Finding``, which ends the harness's child, so the harness replays the input
alone and prints the command.

    python tests/fuzz/fuzz_harness.py --entries fuzz_cli:ENTRIES --inputs 500
"""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time

import fuzz_graphs
import fuzz_inputs as draw

OUTPUTS = {"partitions.csv", "samples.csv", "summary.json", "diagnostics.json",
           "coincidence.png", "adjacency.png", "trace.png"}
#: What a successful run of each command leaves in --out (besides the manifest).
WRITTEN = {"fit": OUTPUTS, "minimize": {"partitions.csv", "summary.json"}}
MANIFEST = "velt-run.json"
EXITS = {signal.SIGINT: 130, signal.SIGTERM: 143}
# Refused before any sampling: a run never asks for hours of work unless a
# signal is to end it.
BAD_COUNTS = ["0", "-1", "10000000000", "2147483648", "x", "1.5", "", "1e3", "٣"]
TIMEOUT = 300


class Finding(BaseException):
    """A run that broke the command line's promises; not absorbed by session.call."""


def text_file(rng, directory, hostile):
    """An edge list; a hostile one has an awkward header, labels or weights."""
    path = os.path.join(directory, rng.choice(["g.csv", "g.tsv", "g w.csv", "ü.csv"]))
    separator = "\t" if path.endswith(".tsv") else ","
    header = ["source", "target", "weight"]
    if hostile and rng.random() < 0.25:
        header = rng.choice([["source", "target"], ["source", "source", "target"],
                             [" source", "target"], ["source", "target", "weight", "weight"],
                             ["a", "b"]])
    awkward = rng.choice([0.0, 0.02, 0.1]) if hostile else 0.0
    rows = [header]
    for u, v, w in draw.edges(rng, rng.randint(1, 12), max_edges=25):
        cell, label = rng.choice(["1", "2", "3"]), f"n{u}"
        if rng.random() < awkward:
            cell = rng.choice([repr(w), "-0", "1_000", "\u0663", "\uff12", "1e400", "9" * 401,
                               " 3 ", "nan", "+2", ".5", "0"])
        if rng.random() < awkward:
            label = rng.choice([str(u), f" n{u}", f"n{u} ", "chain_id", "node", ""])
        rows.append([label, f"n{v}", cell][: len(header)])
    with open(path, "w", encoding="utf-8") as handle:
        handle.write("\n".join(separator.join(row) for row in rows) + rng.choice(["\n", ""]))
    return path


def graph_path(rng, directory, hostile):
    kind = rng.random()
    if not hostile or 0.3 <= kind < 0.9:
        return text_file(rng, directory, hostile)
    if kind < 0.3:
        return fuzz_graphs.graph_file(rng, draw.num_nodes(rng), directory)
    path = os.path.join(directory, rng.choice(["special.csv", "special.gml"]))
    special = rng.choice(["empty", "header", "zero", "fifo", "missing"])
    if special == "empty":
        open(path, "w").close()
    elif special == "header":
        with open(path, "w") as handle:
            handle.write("source,target,weight\n")
    elif special == "zero":
        os.symlink("/dev/zero", path)
    elif special == "fifo":
        os.mkfifo(path)
    return path


def out_target(rng, directory, hostile):
    """None, or a --out path of one kind: new, empty, velt's, foreign, a file, ..."""
    kinds = ["none", "none", "new", "nested", "empty", "velt", "planted link"]
    if hostile:
        kinds += ["foreign", "file", "under file", "link manifest"]
    kind = rng.choice(kinds)
    if kind == "none":
        return None, kind
    out = os.path.join(directory, "out")
    if kind == "nested":
        out = os.path.join(directory, "a", "b c", "out")
    elif kind == "empty":
        os.mkdir(out)
    elif kind in ("velt", "planted link"):
        os.mkdir(out)
        with open(os.path.join(out, MANIFEST), "w") as handle:
            json.dump({"written_by": "velt", "complete": True, "files": []}, handle)
        with open(os.path.join(out, "trace.png"), "w") as handle:
            handle.write("an earlier run's picture")
        if kind == "planted link":
            bait = os.path.join(directory, "bait.txt")
            with open(bait, "w") as handle:
                handle.write("bait")
            planted = os.path.join(out, rng.choice(sorted(OUTPUTS)))
            if os.path.exists(planted):
                os.unlink(planted)
            os.symlink(bait, planted)
    elif kind in ("foreign", "link manifest"):
        os.mkdir(out)
        with open(os.path.join(out, "notes.txt"), "w") as handle:
            handle.write("mine")
        if kind == "link manifest":
            os.symlink(os.path.join(directory, "elsewhere.json"), os.path.join(out, MANIFEST))
    elif kind == "file":
        with open(out, "w") as handle:
            handle.write("a file")
    elif kind == "under file":
        with open(out, "w") as handle:
            handle.write("a file")
        out = os.path.join(out, "sub")
    return out, kind


def options(rng, long_fit, hostile, command="fit"):
    chosen = ["--chains", str(rng.randint(1, 3)), "--burn", str(rng.randint(0, 5)),
              "--samples", str(rng.randint(1, 4)), "--sweeps", str(rng.randint(1, 2))]
    if command == "minimize":
        chosen = []  # minimize has no schedule
    if long_fit:
        chosen[3] = str(10**8)  # ended by the signal
    for name in ("--chains", "--burn", "--samples", "--sweeps", "--thinning"):
        if hostile and rng.random() < 0.05 and command == "fit":
            chosen += [name, rng.choice(BAD_COUNTS)]
    if rng.random() < 0.5:
        seeds = [-1, 2**64, 10**30] if hostile and rng.random() < 0.2 else [0, 7, 2**63, 2**64 - 1]
        chosen += ["--seed", str(rng.choice(seeds))]
    if rng.random() < 0.3:
        chosen += ["--model", rng.choice(draw.MODELS + (["unknown", ""] if hostile else ["VELT"]))]
    if rng.random() < 0.3 and command == "fit":
        chosen += ["--method", rng.choice(["single-node", "merge-split", "merge_split"] +
                                          (["gibbs"] if hostile else []))]
    if rng.random() < 0.2:
        chosen += ["--weight", rng.choice(["none", "weight", "NONE"] + (["w"] if hostile else []))]
    if hostile and rng.random() < 0.1:
        chosen += [rng.choice(["--source", "--target"]), rng.choice(["a", "b", "target", ""])]
    if hostile and rng.random() < 0.05:
        chosen += [rng.choice(["--bogus", "--chains", "-x"])]
    if not long_fit and rng.random() < 0.9:
        chosen.append("--no-progress")
    return chosen


def run_cli(arguments, directory, sent, rng, command="fit"):
    """Runs ``velt fit`` (or another command) in a child; returns (status, stdout, stderr)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        child = subprocess.Popen([sys.executable, "-m", "velt", command, *arguments],
                                 stdout=out, stderr=err, cwd=directory)
        try:
            if sent is not None:
                _signal_once_running(child, err, sent, rng)
            child.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
            raise Finding(f"velt {command} {' '.join(arguments)}: no answer within {TIMEOUT} s")
        out.seek(0)
        err.seek(0)
        return child.returncode, out.read().decode(errors="replace"), \
            err.read().decode(errors="replace")


def _signal_once_running(child, err, sent, rng):
    # The progress bar shows that the chains run (and that the command line's
    # handlers are in place); the signal then lands in the fit.
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline and child.poll() is None:
        err.seek(0)
        if b"warm-up" in err.read():
            break
        time.sleep(0.05)
    time.sleep(rng.choice([0.0, 0.1, 0.5]))
    if child.poll() is None:
        child.send_signal(sent)


def check_run(arguments, status, stdout, stderr, sent, name="fit"):
    """Raises Finding when a finished run broke a promise of the command line."""
    command = f"velt {name} {' '.join(arguments)}"
    if "Traceback" in stderr:
        raise Finding(f"{command}: a traceback\n{stderr[-1500:]}")
    allowed = {0, 1, 2} | ({EXITS[sent]} if sent is not None else set())
    if status not in allowed:
        raise Finding(f"{command}: exit status {status}\n{stderr[-1500:]}")
    errors = [line for line in stderr.splitlines() if line.startswith("velt: error:")]
    if status in (1, 2) and (len(errors) != 1 or not stderr.endswith(errors[0] + "\n")):
        raise Finding(f"{command}: status {status} without one closing error line\n{stderr}")


def check_folder(arguments, out, kind, status, directory, name="fit"):
    """The output folder holds one run's whole files, and no temporary file."""
    command = f"velt {name} {' '.join(arguments)}"
    if out is None or not os.path.isdir(out):
        return
    names = set(os.listdir(out))
    left = [name for name in names if name.startswith(".velt-")]
    if left:
        raise Finding(f"{command}: temporary files left in --out: {left}")
    bait = os.path.join(directory, "bait.txt")
    if os.path.exists(bait) and open(bait).read() != "bait":
        raise Finding(f"{command}: wrote through a link planted in --out")
    if kind in ("foreign", "link manifest") and names != ({"notes.txt"} | (
            {MANIFEST} if kind == "link manifest" else set())):
        raise Finding(f"{command}: touched a folder velt did not write: {sorted(names)}")
    if status == 0:
        try:
            with open(os.path.join(out, MANIFEST)) as handle:
                manifest = json.load(handle)
        except (OSError, ValueError) as error:
            raise Finding(f"{command}: no readable manifest after success: {error}") from None
        written = WRITTEN[name]
        if not manifest.get("complete") or set(manifest.get("files", [])) != written or \
                not written <= names:
            raise Finding(f"{command}: incomplete output after success: {sorted(names)}")


def velt_fit(session):
    rng = session.rng
    # Half the runs are meant to succeed, so that files get written (and signals
    # land while they are); the other half are hostile somewhere.
    hostile = rng.random() < 0.5
    # One run in ten is the quick estimate, on the same files and folders; it is
    # over too soon for a signal to land in it.
    command = "minimize" if rng.random() < 0.1 else "fit"
    with tempfile.TemporaryDirectory() as directory:
        graph = graph_path(rng, directory, hostile)
        out, kind = out_target(rng, directory, hostile)
        sent = rng.choice([signal.SIGINT, signal.SIGTERM]) if rng.random() < 0.06 else None
        if command == "minimize":
            sent = None
        arguments = [graph, *options(rng, sent is not None, hostile, command)]
        if out is not None:
            arguments += ["--out", out]
        done = session.call(f"velt {command}", run_cli, arguments, directory, sent, rng,
                            command)
        if done is None:
            return
        status, stdout, stderr = done
        check_run(arguments, status, stdout, stderr, sent, command)
        check_folder(arguments, out, kind, status, directory, command)


ENTRIES = {"velt fit": velt_fit}

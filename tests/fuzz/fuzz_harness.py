"""Runs fuzz inputs in child interpreters and reports every input that ends one.

An input is an entry name and a seed; the entry draws its arguments from a
`random.Random(seed)`, so the pair alone reproduces it. Inputs run in batches,
one child process per batch. When a child ends abnormally (non-zero status, a
signal, a sanitizer report or no answer within the time limit, which grows with
the inputs of the batch), the batch is run
again input by input, each in a child of its own and with every call printed,
so the input and the call that ended the interpreter are named.

    python tests/fuzz/fuzz_harness.py --inputs 3000        # what ./test.sh runs
    python tests/fuzz/fuzz_harness.py --replay FitResult 0:17   # one input, traced
"""

import argparse
import concurrent.futures
import importlib
import json
import os
import random
import signal
import subprocess
import sys
import time

# Children sent SIGINT must hear it even when this harness was started in the
# background of a shell without job control, which ignores SIGINT.
if signal.getsignal(signal.SIGINT) is signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ENTRIES = "fuzz_entries:ENTRIES"


class Session:
    """What an entry draws from and calls through."""

    def __init__(self, seed, trace):
        self.seed = seed
        self.rng = random.Random(seed)
        self.trace = trace
        self.returned = 0
        self.raised = 0

    def call(self, label, function, *args, **kwargs):
        if self.trace:
            shown = [repr(a) for a in args] + [f"{k}={v!r}" for k, v in kwargs.items()]
            print(f"{label}({', '.join(shown)})", flush=True)
        try:
            result = function(*args, **kwargs)
        except Exception as error:  # a clear exception is the right answer to bad input
            self.raised += 1
            if self.trace:
                print(f"  -> {type(error).__name__}: {error}", flush=True)
            return None
        self.returned += 1
        return result


def load_entries(target):
    module_name, _, attribute = target.partition(":")
    for path in (HERE, os.getcwd()):
        if path not in sys.path:
            sys.path.insert(0, path)
    return getattr(importlib.import_module(module_name), attribute)


def run_inputs(entries, items, trace):
    """Runs (entry, seed) items in this process; returns (returned, raised) call counts."""
    returned = raised = 0
    for name, seed in items:
        session = Session(seed, trace)
        if trace:
            print(f"# input {name} {seed}", flush=True)
        entries[name](session)
        returned += session.returned
        raised += session.raised
    return returned, raised


def child_main(entries_spec, trace):
    entries = load_entries(entries_spec)
    items = json.load(sys.stdin)
    returned, raised = run_inputs(entries, items, trace)
    print(json.dumps({"returned": returned, "raised": raised}), flush=True)


def spawn(entries_spec, items, trace, timeout):
    """Runs items in a child; returns (ended, counts or None, stdout, stderr, status)."""
    command = [sys.executable, os.path.abspath(__file__), "--child", "--entries", entries_spec]
    if trace:
        command.append("--trace")
    try:
        done = subprocess.run(command, input=json.dumps(items), capture_output=True, text=True,
                              timeout=timeout)
    except subprocess.TimeoutExpired as expired:
        out = expired.stdout.decode() if isinstance(expired.stdout, bytes) else expired.stdout
        err = expired.stderr.decode() if isinstance(expired.stderr, bytes) else expired.stderr
        return True, None, out or "", err or "", f"no answer within {timeout} s"
    lines = done.stdout.strip().splitlines()
    counts = None
    if done.returncode == 0 and lines:
        try:
            counts = json.loads(lines[-1])
        except ValueError:
            counts = None
    ended = done.returncode != 0 or counts is None
    return ended, counts, done.stdout, done.stderr, f"exit status {done.returncode}"


def tail(text, lines):
    return "\n".join(text.rstrip().splitlines()[-lines:])


def run_batch(entries_spec, items, timeout):
    """Returns (returned, raised, findings); a finding describes one ended input.

    ``timeout`` is seconds per input: a batch may take that many times its inputs.
    """
    ended, counts, _, stderr, status = spawn(entries_spec, items, False, timeout * len(items))
    if not ended:
        return counts["returned"], counts["raised"], []
    returned = raised = 0
    findings = []
    for item in items:
        alone, counts, out, err, alone_status = spawn(entries_spec, [item], True, timeout)
        if not alone:
            returned += counts["returned"]
            raised += counts["raised"]
        else:
            findings.append(f"input {item[0]} {item[1]} ended the interpreter ({alone_status})\n"
                            f"calls:\n{tail(out, 12)}\nstderr:\n{tail(err, 12)}")
    if not findings:
        findings.append(f"batch {items[0][1]} .. {items[-1][1]} ended the interpreter "
                        f"({status}) but no input does alone\nstderr:\n{tail(stderr, 12)}")
    return returned, raised, findings


def make_items(names, count, seed):
    return [[names[i % len(names)], f"{seed}:{i}"] for i in range(count)]


#: Seconds an input may take before its child counts as hung. An input takes well
#: under a second on an idle machine, and a few seconds at load 6 on 2 cores; a
#: batch's limit is this times its inputs, so no limit bites on a busy machine.
TIMEOUT_PER_INPUT = 30


def fuzz(count, seed=0, batch=100, jobs=2, timeout=TIMEOUT_PER_INPUT,
         entries_spec=DEFAULT_ENTRIES):
    """Runs `count` inputs; prints the figures and any finding; returns the number ended."""
    names = sorted(load_entries(entries_spec))
    items = make_items(names, count, seed)
    batches = [items[i:i + batch] for i in range(0, len(items), batch)]
    start = time.monotonic()
    returned = raised = 0
    findings = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for r, e, found in pool.map(lambda b: run_batch(entries_spec, b, timeout), batches):
            returned += r
            raised += e
            findings.extend(found)
    for finding in findings:
        print(finding, file=sys.stderr)
    print(f"fuzz: {len(items)} inputs ran through {len(names)} entries in "
          f"{time.monotonic() - start:.0f} s; {len(findings)} ended the interpreter; "
          f"{returned} calls returned, {raised} raised an exception")
    return len(findings)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--inputs", type=int, default=3000)
    parser.add_argument("--seed", default="0", help="base of every input's seed")
    parser.add_argument("--batch", type=int, default=100, help="inputs per child process")
    parser.add_argument("--jobs", type=int, default=2, help="child processes at a time")
    parser.add_argument("--timeout", type=float, default=TIMEOUT_PER_INPUT,
                        help="seconds per input; a child gets this times its inputs")
    parser.add_argument("--entries", default=DEFAULT_ENTRIES, help="module:table of entries")
    parser.add_argument("--replay", nargs=2, metavar=("ENTRY", "SEED"),
                        help="run one input in this process, printing every call")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--trace", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if args.child:
        child_main(args.entries, args.trace)
        return 0
    if args.replay:
        run_inputs(load_entries(args.entries), [args.replay], True)
        return 0
    ended = fuzz(args.inputs, args.seed, args.batch, args.jobs, args.timeout, args.entries)
    return 1 if ended else 0


if __name__ == "__main__":
    sys.exit(main())

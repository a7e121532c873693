"""The velt command line: output files of a fit, and one-line errors with status 2."""

import json
import re
import shutil
import subprocess
import sys
import warnings
from pathlib import Path

import matplotlib.image
import networkx as nx
import pandas as pd
import pytest
import velt
from children import CHILD_TIMEOUT
from convergence_cases import SETTLED, Judged, noise, trend
from velt import cli
from velt.cli import fit_command, shared
from velt.cli.steps import Steps
from velt.fitting.names import MODEL_NAMES
from velt.results import convergence as _convergence

FILES = ["partitions.csv", "samples.csv", "summary.json", "diagnostics.json",
         "coincidence.png", "adjacency.png", "trace.png"]
FAST = ["--chains", "2", "--burn", "10", "--samples", "6", "--sweeps", "2", "--seed", "3"]


def run(*args, cwd=None):
    return subprocess.run([sys.executable, "-m", "velt", *map(str, args)],
                          capture_output=True, text=True, cwd=cwd, timeout=CHILD_TIMEOUT, check=False)


@pytest.fixture(scope="module")
def karate_csv(tmp_path_factory):
    path = tmp_path_factory.mktemp("data") / "karate.csv"
    edges = nx.to_pandas_edgelist(nx.karate_club_graph())
    edges.assign(source=edges.source.map("n{}".format), target=edges.target.map("n{}".format)
                 ).to_csv(path, index=False)
    return path


def test_fit_writes_every_file(karate_csv, tmp_path):
    out = tmp_path / "out"
    done = run("fit", karate_csv, *FAST, "--out", out)
    assert done.returncode == 0, done.stderr
    assert sorted(p.name for p in out.iterdir()) == sorted([*FILES, "velt-run.json"])
    partitions = pd.read_csv(out / "partitions.csv")
    assert list(partitions.columns) == ["node", "mdl_group", "consensus_group"]
    assert sorted(partitions.node) == sorted(f"n{i}" for i in range(34))
    samples = pd.read_csv(out / "samples.csv")
    # The weighted karate club gets a weight kernel, and its term H_W a column.
    assert samples.shape == (12, 15 + 34) and "node:n33" in samples.columns
    assert "H_W" in samples.columns
    assert list(samples.columns[:2]) == ["sample_id", "chain_id"]
    summary = json.loads((out / "summary.json").read_text())
    assert summary["seed"] == 3 and summary["num_nodes"] == 34
    diagnostics = json.loads((out / "diagnostics.json").read_text())
    assert set(diagnostics["num_groups"]) == {"mean", "sd", "rhat", "ess"}
    for name in ("coincidence.png", "adjacency.png", "trace.png"):
        height, width, _ = matplotlib.image.imread(out / name).shape
        assert 300 <= height <= 3000 and 300 <= width <= 3000, name
    # The summary and the MDL communities by node name reach the terminal.
    assert "mdl_description_length" in done.stdout
    assert "MDL communities:" in done.stdout
    assert re.search(r"\n  0 \(\d+\): n\d+", done.stdout)


def test_console_script_and_module_agree(karate_csv):
    script = Path(sys.executable).with_name("velt")
    assert script.exists() or shutil.which("velt")
    by_script = subprocess.run([str(script), "fit", karate_csv, *FAST, "--no-progress"],
                               capture_output=True, text=True, timeout=CHILD_TIMEOUT,
                               check=False)
    by_module = run("fit", karate_csv, *FAST, "--no-progress")
    assert by_script.returncode == by_module.returncode == 0
    assert by_script.stdout == by_module.stdout


BAD = {
    "bad weight": ("source,target,weight\na,b,1\nb,c,heavy\n", [], "line 3: weight 'heavy'"),
    "short row": ("source,target,weight\na,b,1\nb,c,2\nc,d\n", [], "line 4: 2 fields"),
    "missing column": ("from,to\na,b\n", [], "line 1: no column 'source'"),
    "named column absent": ("source,target\na,b\n", ["--weight", "w"],
                            "line 1: no column 'w'"),
    "bad number option": ("source,target\na,b\n", ["--chains", "two"],
                          "invalid int value: 'two'"),
    "bad model": ("source,target\na,b\n", ["--model", "nope"], "unknown model 'nope'"),
    "bad method": ("source,target\na,b\n", ["--method", "gibbs"], "unknown method 'gibbs'"),
    "missing file": (None, [], "no such file"),
    "fractional weights": ("source,target,weight\na,b,0.2\n", ["--weight-model", "counts"],
                           "or pass --weight none"),
    # A header-only file once "fitted", then crashed while plotting the empty graph.
    "header only": ("source,target,weight\n", ["--out", "out"], "the graph has no edges"),
    # The cases below once ended in a traceback or a dump of the native signature.
    "401-digit gml weight": (lambda path: gml(path, 10**400), [], "which is too large"),
    "401-digit graphml weight": (lambda path: graphml(path, 10**400), [], "which is too large"),
    "samples beyond 32 bits": ("source,target\na,b\n", ["--samples", "10000000000"],
                               "samples must be at most 2147483647"),
    "sweeps beyond 32 bits": ("source,target\na,b\n", ["--sweeps", "2147483648"],
                              "sweeps must be at most 2147483647"),
    "chains x samples beyond 32 bits": ("source,target\na,b\n",
                                        ["--chains", "3", "--samples", "1000000000"],
                                        "chains x samples must be at most 2147483647"),
    "endless device": (lambda path: path.symlink_to("/dev/zero"), [], "not a regular file"),
    "a folder": (lambda path: path.mkdir(), [], "is a directory"),
}


def gml(path, weight):
    path = path.with_suffix(".gml")
    path.write_text(f'graph [\n node [ id 0 label "a" ]\n node [ id 1 label "b" ]\n'
                    f' edge [ source 0 target 1 weight {weight} ]\n]\n')
    return path


def graphml(path, weight):
    path = path.with_suffix(".graphml")
    path.write_text(
        '<graphml xmlns="http://graphml.graphdrawing.org/xmlns">'
        '<key id="w" for="edge" attr.name="weight" attr.type="long"/>'
        '<graph edgedefault="undirected"><node id="a"/><node id="b"/>'
        f'<edge source="a" target="b"><data key="w">{weight}</data></edge></graph></graphml>'
    )
    return path


@pytest.mark.parametrize("case", BAD.values(), ids=BAD.keys())
def test_user_errors_exit_2_with_one_line(case, tmp_path):
    setup, options, message = case
    path = tmp_path / "graph.csv"
    if isinstance(setup, str):
        path.write_text(setup)
    elif setup is not None:
        path = setup(path) or path
    done = run("fit", path, "--no-progress", *options, cwd=tmp_path)
    assert done.returncode == 2
    assert done.stdout == ""
    assert done.stderr.count("\n") == 1 and done.stderr.startswith("velt: error: ")
    assert message in done.stderr


def test_numeric_labels_are_listed_in_numeric_order():
    from velt.cli.shared import display_order

    labels = ["10", "b", "2", "-1", "1.5", "a", "nan", "1e3"]
    assert sorted(labels, key=display_order) == ["-1", "1.5", "2", "10", "1e3", "a", "b", "nan"]


def test_version_and_help_name_the_models_and_the_method_to_use(capsys):
    with pytest.raises(SystemExit) as done:
        cli.main(["--version"])
    assert done.value.code == 0
    assert capsys.readouterr().out == f"velt {velt.__version__}\n"
    with pytest.raises(SystemExit):
        cli.main(["fit", "--help"])
    # argparse may wrap a line at a hyphen ("merge-" / "split").
    shown = " ".join(capsys.readouterr().out.split()).replace("- ", "-")
    for name in MODEL_NAMES:
        assert name in shown
    assert "(default: merge-split): merge-split samples the groups the model prefers" in shown


def test_the_terminal_lists_the_largest_groups_by_their_first_members(karate_csv, capsys):
    assert cli.main(["fit", str(karate_csv), *FAST, "--no-progress"]) == 0
    out = capsys.readouterr().out
    listing = out.split("MDL communities: ")[1].splitlines()
    count = int(listing[0].split(",")[0])
    groups = [line for line in listing[1:] if re.match(r"  \d+ \(\d+\): ", line)]
    assert len(groups) == min(count, shared.SHOWN_GROUPS)
    for line in groups:
        size = int(line.split("(")[1].split(")")[0])
        members = line.split("): ")[1].split(", ... (+")[0].split(", ")
        assert len(members) == min(size, shared.SHOWN_MEMBERS)
        assert members == sorted(members, key=shared.display_order)


def test_quiet_prints_the_summary_only(karate_csv, tmp_path):
    done = run("fit", karate_csv, *FAST, "--quiet", "--out", tmp_path / "out")
    assert done.returncode == 0
    assert "mdl_description_length" in done.stdout
    assert "MDL communities" not in done.stdout and "wrote" not in done.stdout
    assert "%|" not in done.stderr
    assert (tmp_path / "out" / "partitions.csv").exists()


def test_without_matplotlib_the_plots_are_left_out_in_one_line(karate_csv, tmp_path, capsys,
                                                                monkeypatch):
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    out = tmp_path / "out"
    assert cli.main(["fit", str(karate_csv), *FAST, "--no-progress", "--out", str(out)]) == 0
    assert sorted(p.name for p in out.iterdir()) == sorted([*FILES[:4], "velt-run.json"])
    lines = capsys.readouterr().err.splitlines()
    assert lines.count(f"velt: note: {fit_command.NO_PLOTS}") == 1


@pytest.mark.parametrize(
    "enabled, delay, shown", [(True, 0.0, True), (True, 3600.0, False), (False, 0.0, False)],
    ids=["past the delay", "before the delay", "disabled"],
)
def test_steps_after_sampling_are_named_once_they_take_a_while(enabled, delay, shown, capsys):
    with Steps(2, enabled=enabled, description="writing results", delay=delay) as steps:
        steps.start("consensus partition")
        steps.start("trace plot")
    err = capsys.readouterr().err
    assert ("writing results" in err and "trace plot" in err and "2/2" in err) == shown
    assert err == "" or shown


def printed_groups(stdout):
    """The printout's groups: number -> (size, the members listed)."""
    groups = {}
    for line in stdout.splitlines():
        found = re.match(r"  (\d+) \((\d+)\): (.*)", line)
        if found:
            members = found.group(3).split(", ... (+")[0].split(", ")
            groups[int(found.group(1))] = (int(found.group(2)), members)
    return groups


# The printout numbered groups by size while partitions.csv kept the sampler's numbers.
@pytest.mark.parametrize("command, column", [("fit", "mdl_group"), ("minimize", "mdl_group")])
def test_the_printed_group_numbers_are_those_of_partitions_csv(command, column, karate_csv,
                                                               tmp_path):
    out = tmp_path / "out"
    options = FAST if command == "fit" else ["--seed", "3"]
    done = run(command, karate_csv, *options, "--no-progress", "--out", out)
    assert done.returncode == 0, done.stderr
    partitions = pd.read_csv(out / "partitions.csv")
    groups = printed_groups(done.stdout)
    assert groups and "numbered by size as in partitions.csv" in done.stdout
    for number, (size, members) in groups.items():
        in_file = partitions.loc[partitions[column] == number, "node"]
        assert len(in_file) == size
        assert set(members) <= set(in_file)


def test_a_bare_velt_prints_its_usage_and_commands():
    done = run()
    assert done.returncode == 0 and done.stderr == ""
    assert done.stdout.startswith("usage: velt")
    for command in ("fit", "minimize"):
        assert re.search(rf"\n    {command} +\w", done.stdout)


def test_minimize_prints_the_estimate_and_writes_partitions_and_summary(karate_csv, tmp_path):
    out = tmp_path / "out"
    done = run("minimize", karate_csv, "--seed", "3", "--no-progress", "--out", out)
    assert done.returncode == 0, done.stderr
    assert sorted(p.name for p in out.iterdir()) == ["partitions.csv", "summary.json",
                                                     "velt-run.json"]
    estimate = velt.minimize(pd.read_csv(karate_csv), seed=3, progress=False)
    summary = json.loads((out / "summary.json").read_text())
    assert summary["seed"] == 3 and summary["num_groups"] == estimate.num_groups
    assert summary["description_length"] == pytest.approx(estimate.description_length)
    partitions = pd.read_csv(out / "partitions.csv")
    assert dict(zip(partitions.node, partitions.mdl_group)) == estimate.partition
    # An earlier fit's folder is taken over whole: none of its files stay behind.
    assert run("fit", karate_csv, *FAST, "--no-progress", "--out", out).returncode == 0
    assert run("minimize", karate_csv, "--quiet", "--out", out).returncode == 0
    assert sorted(p.name for p in out.iterdir()) == ["partitions.csv", "summary.json",
                                                     "velt-run.json"]


MINIMIZE_BAD = ["bad weight", "missing column", "bad model", "missing file", "fractional weights",
                "endless device"]


@pytest.mark.parametrize("name", MINIMIZE_BAD)
def test_minimize_refuses_what_fit_refuses_in_one_line(name, tmp_path):
    setup, options, message = BAD[name]
    path = tmp_path / "graph.csv"
    if isinstance(setup, str):
        path.write_text(setup)
    elif setup is not None:
        path = setup(path) or path
    done = run("minimize", path, "--no-progress", *options, cwd=tmp_path)
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.count("\n") == 1 and message in done.stderr


REMEDIES = {
    "mixing but few": (Judged(noise(apart=0.6), noise(apart=0.0)), "--samples 100 and --sweeps 26 (this fit's spacing) or more"),
    "drifting": (Judged(trend()), "--burn 1000 or more"),
    "settled apart": (Judged(noise(apart=0.6), SETTLED), "another --model (or --method)"),
    "single-node": (Judged(noise(), method="single-node"), "use --method merge-split"),
    "cut": (Judged(noise(), cut=True), "raise --max-time (or lower --samples)"),
}


# The command line advised "samples=" where its users type --samples.
@pytest.mark.parametrize("case", REMEDIES.values(), ids=REMEDIES.keys())
def test_convergence_advice_names_the_command_line_options(case):
    judged, expected = case
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        _convergence.warn_if_chains_disagree(judged)
    shown = shared._command_line_words(str(caught[0].message))
    assert expected in shown
    assert not re.search(r"[a-z_]=", shown), shown

"""The package's house: its imports form no circle, its namespace is ``__all__``, its
command names a function, and results pickled before its modules moved still load."""

import ast
import importlib
import pickle
import tomllib
from pathlib import Path

import pytest
import velt

PACKAGE = Path(velt.__file__).parent
ROOT = Path(__file__).parents[2]
PICKLES = Path(__file__).parent / "pickles"


def module_name(path):
    parts = path.relative_to(PACKAGE.parent).with_suffix("").parts
    return ".".join(parts[:-1] if parts[-1] == "__init__" else parts)


def is_type_checking(test):
    return (isinstance(test, ast.Name) and test.id == "TYPE_CHECKING") or (
        isinstance(test, ast.Attribute) and test.attr == "TYPE_CHECKING")


def imported_names(path):
    """Every module named by an import in the file, in functions too, resolving
    relative imports; not those under ``if TYPE_CHECKING``, which never run."""
    name = module_name(path)
    package = name if path.name == "__init__.py" else name.rpartition(".")[0]
    names = set()

    def visit(node):
        for child in ast.iter_child_nodes(node):
            if isinstance(child, ast.If) and is_type_checking(child.test):
                for statement in child.orelse:
                    visit(statement)
                continue
            if isinstance(child, ast.Import):
                names.update(alias.name for alias in child.names)
            elif isinstance(child, ast.ImportFrom):
                base = child.module or ""
                if child.level:
                    anchor = package.rsplit(".", child.level - 1)[0] if child.level > 1 else package
                    base = f"{anchor}.{base}" if base else anchor
                names.add(base)
                # "from velt.results import convergence" imports that module too.
                names.update(f"{base}.{alias.name}" for alias in child.names)
            visit(child)

    visit(ast.parse(path.read_text(), str(path)))
    return names


def import_graph():
    modules = {module_name(path): path for path in PACKAGE.rglob("*.py")}
    return {name: sorted(imported_names(path) & modules.keys() - {name})
            for name, path in modules.items()}


def find_cycle(graph):
    """One import circle as a list of modules, or None."""
    state = {}
    stack = []

    def visit(module):
        state[module] = "open"
        stack.append(module)
        for target in graph[module]:
            if state.get(target) == "open":
                return [*stack[stack.index(target):], target]
            if target not in state and (cycle := visit(target)):
                return cycle
        state[module] = "done"
        stack.pop()
        return None

    for module in sorted(graph):
        if module not in state and (cycle := visit(module)):
            return cycle
    return None


def test_the_imports_of_the_package_form_no_circle():
    graph = import_graph()
    # The walk sees an import inside a method and skips one made for the types only.
    assert "velt.plots" in graph["velt.results.fit_result"]
    assert "velt.results.fit_result" not in graph["velt.plots"]
    cycle = find_cycle(graph)
    assert cycle is None, " -> ".join(cycle)


# The rooms each room may import at run time (ARCHITECTURE.md); the command line may
# import them all, and no room imports it.
MAY_IMPORT = {
    "io": {"io"},
    "fitting": {"io", "fitting"},
    "results": {"io", "fitting", "results", "plots"},
    "plots": set(),
}
# The fronts wrap what they ran in results; results read only fitting's data.
FRONTS = {"velt.fitting.fit", "velt.fitting.minimize"}
FITTING_DATA = {"velt.fitting", "velt.fitting.names", "velt.fitting.options",
                "velt.fitting.partitions", "velt.fitting.weights"}


def room(module):
    return module.split(".")[1] if "." in module else None


def test_imports_point_down_from_room_to_room():
    wrong = []
    for module, targets in import_graph().items():
        allowed = MAY_IMPORT.get(room(module))
        if allowed is None:
            continue
        for target in targets:
            if room(module) == "results" and room(target) == "fitting":
                fits = target in FITTING_DATA
            else:
                fits = room(target) in allowed or (module in FRONTS and room(target) == "results")
            if not fits:
                wrong.append(f"{module} -> {target}")
    assert not wrong


def test_the_walk_reports_a_circle():
    assert find_cycle({"a": ["b"], "b": ["c"], "c": ["a"]}) == ["a", "b", "c", "a"]
    assert find_cycle({"a": ["b", "c"], "b": ["c"], "c": []}) is None


def test_the_namespace_is_all_once_subpackages_are_imported():
    importlib.import_module("velt.plots")
    importlib.import_module("velt.cli")
    public = sorted(name for name in dir(velt) if not (name.startswith("__")
                                                       and name.endswith("__")))
    assert public == sorted(velt.__all__)
    assert all(hasattr(velt, name) for name in velt.__all__)
    assert isinstance(velt.__version__, str)
    # Reachable all the same, as users and the docs name them.
    assert velt.plots.MAX_DRAWN_NODES > 0 and callable(velt.cli.run)


def test_the_console_script_names_a_function():
    project = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]
    for target in project["scripts"].values():
        module, _, function = target.partition(":")
        assert callable(getattr(importlib.import_module(module), function))


# Pickled by the package before its modules moved into subpackages, from
#   velt.fit(EDGES, seed=3, samples=2, sweeps=1, burn=2, chains=1, progress=False)
#   velt.minimize(EDGES, seed=3, progress=False)
# They name velt._result.FitResult, velt._minimize.MinimizeResult,
# velt._edges.GraphData and velt._weights.WeightChoice.
EDGES = [(0, 1, 2), (1, 2, 1), (0, 2, 3), (3, 4, 1), (4, 5, 2), (3, 5, 1), (2, 3, 1)]


def test_results_pickled_before_the_modules_moved_still_load():
    fit = pickle.loads((PICKLES / "fit_result.pickle").read_bytes())
    assert isinstance(fit, velt.FitResult)
    assert (fit.seed, fit.chains, fit.samples_per_chain) == (3, 1, 2)
    assert fit.graph.labels == list(range(6))
    summary = fit.summary()
    assert summary["num_edges"] == len(EDGES)
    assert summary["total_weight"] == sum(w for *_, w in EDGES)
    assert fit.weight_model == fit.weight_choice.weight_model == "poisson"
    # Queries of the native part and of the labelled presentation both answer.
    assert summary["num_samples"] == len(fit.samples) == 2
    assert fit.partition == dict.fromkeys(range(6), 0)
    assert list(fit.diagnostics().index) == [*velt.SCALARS, "H_W"]

    estimate = pickle.loads((PICKLES / "minimize_result.pickle").read_bytes())
    assert isinstance(estimate, velt.MinimizeResult)
    assert (estimate.seed, estimate.model, estimate.weight_model) == (3, "velt", "poisson")
    assert estimate.partition == dict.fromkeys(range(6), 0)
    assert estimate.num_groups == len(estimate.communities()) == 1
    terms = estimate.terms
    assert terms["H_b"] + terms["H_A_G_b"] + terms["H_W"] == pytest.approx(
        estimate.description_length)
    assert list(estimate.levels.columns) == ["num_groups", "description_length", "search"]

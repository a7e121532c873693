"""The extension module imports and describes itself."""

import pytest

import _velt


def test_docstring_is_one_line_naming_the_package():
    doc = _velt.__doc__
    assert doc and "\n" not in doc
    assert doc.startswith("velt consolidated bindings (")
    assert doc.endswith(")")


def test_imports_only_into_the_main_interpreter():
    interpreters = pytest.importorskip("_interpreters")
    sub = interpreters.create()
    try:
        failure = interpreters.run_string(sub, "import _velt")
    finally:
        interpreters.destroy(sub)
    assert failure is not None and failure.type.__name__ == "ImportError"
    assert "subinterpreters" in failure.msg



ARGUMENTS = {
    _velt.MCMC: dict(neighbors=[{1: 1.0}, {0: 1.0}], partition=[0, 0], num_groups=1),
    _velt.FitJob: dict(num_nodes=2, edges=[(0, 1, 1.0)], chains=[0]),
}


# Fault: cls.__new__(cls) without __init__ gave an object with no C++ value, whose
# methods read unbuilt memory (MCMC.MCMC_sweep ended the interpreter on SIGFPE).
@pytest.mark.parametrize("cls", [_velt.MCMC, _velt.FitJob], ids=["MCMC", "FitJob"])
def test_new_builds_the_object_or_raises(cls):
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        cls.__new__(cls)
    built = cls.__new__(cls, **ARGUMENTS[cls])
    # The __init__ Python calls after __new__ finds the object built and leaves it.
    cls.__init__(built, **ARGUMENTS[cls])
    if cls is _velt.MCMC:
        assert built.partition == [0, 0]
    else:
        assert built.progress()["sweeps_total"] > 0

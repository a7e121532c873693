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

"""The extension module imports and describes itself."""

import _velt


def test_docstring_is_one_line_naming_the_package():
    doc = _velt.__doc__
    assert doc and "\n" not in doc
    assert doc.startswith("velt consolidated bindings (")
    assert doc.endswith(")")

"""Reads GML files: the first top-level ``graph [ ... ]``, its nodes and its edges.

Published GML files often open with keys of their own (``Creator``, ``Version``,
sometimes unquoted text) and name nodes by ``id`` alone, so whatever precedes the
graph is skipped and nodes are named by ``records.node_labels``. Inside the graph
the syntax is checked, and every fault names its line.
"""

from __future__ import annotations

import html
import re
from collections.abc import Iterator
from pathlib import Path
from typing import Any, NamedTuple

from velt.io.records import LABEL_ATTRIBUTES, FileEdge, FileGraph, parse_number

_TOKEN = re.compile(
    r"""
    (?P<space>[ \t\r\f\v]+)
    |(?P<newline>\n)
    |(?P<comment>\#[^\n]*)
    |(?P<open>\[)
    |(?P<close>\])
    |(?P<string>"[^"]*")
    |(?P<number>[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)(?=[\s\[\]]|\Z)
    |(?P<key>[A-Za-z_][A-Za-z0-9_]*)
    |(?P<other>[^\s\[\]"]+|")
    """,
    re.VERBOSE,
)
_SPECIAL_REALS = ("NAN", "INF", "+INF", "-INF")


class Token(NamedTuple):
    kind: str
    text: str
    line: int


class Entry(NamedTuple):
    """One ``key value`` pair; a list value holds entries, other values their text."""

    key: str
    kind: str
    value: Any
    line: int


def read_gml(path: Path, weight: str | None) -> FileGraph:
    """The nodes and edges of the file's graph; ``ValueError`` naming the line."""
    try:
        text = path.read_text(encoding="utf-8")
    except UnicodeDecodeError:
        text = path.read_text(encoding="latin-1")
    tokens = _tokens(text, path)
    graph = _find_graph(tokens, path)
    return _graph(graph, path, weight)


def _tokens(text: str, path: Path) -> Iterator[Token]:
    line = 1
    for match in _TOKEN.finditer(text):
        kind = match.lastgroup or "other"
        value = match.group()
        if kind == "newline":
            line += 1
        elif kind not in ("space", "comment"):
            yield Token(kind, value, line)
            line += value.count("\n")


def _find_graph(tokens: Iterator[Token], path: Path) -> list[Entry]:
    """Skips to the first ``graph [`` outside any list, parses it, refuses a second one."""
    depth = 0
    found: list[Entry] | None = None
    previous: Token | None = None
    for token in tokens:
        if token.kind == "open":
            if (
                depth == 0
                and previous is not None
                and previous.kind == "key"
                and previous.text == "graph"
            ):
                if found is not None:
                    raise ValueError(
                        f"{path}, line {token.line}: a second graph; velt reads files of one graph"
                    )
                found = _list(tokens, path, token.line)
                previous = None
                continue
            depth += 1
        elif token.kind == "close":
            depth = max(depth - 1, 0)
        previous = token
    if found is None:
        raise ValueError(f"{path}: no 'graph [ ... ]' found")
    return found


def _list(tokens: Iterator[Token], path: Path, line: int) -> list[Entry]:
    """The entries up to the ``]`` that closes the list opened at ``line``.

    Nested lists are kept on an explicit stack, so that no depth of nesting can
    exhaust the interpreter's own.
    """
    stack: list[tuple[list[Entry], str, int]] = [([], "graph", line)]
    key: Token | None = None
    for token in tokens:
        entries = stack[-1][0]
        if key is None:
            if token.kind == "close":
                done, name, opened = stack.pop()
                if not stack:
                    return done
                stack[-1][0].append(Entry(name, "list", done, opened))
            elif token.kind == "key":
                key = token
            else:
                raise ValueError(
                    f"{path}, line {token.line}: expected a key, found {token.text[:40]!r}"
                )
            continue
        if token.kind == "open":
            stack.append(([], key.text, key.line))
        elif token.kind in ("number", "string"):
            entries.append(Entry(key.text, token.kind, token.text, key.line))
        elif token.kind == "key" and token.text.upper() in _SPECIAL_REALS:
            entries.append(Entry(key.text, "number", token.text, key.line))
        else:
            raise ValueError(
                f"{path}, line {token.line}: expected a number, a string or '[' after "
                f"{key.text!r}, found {token.text[:40]!r}"
            )
        key = None
    raise ValueError(f"{path}: the file ends inside the list opened on line {stack[-1][2]}")


def _graph(entries: list[Entry], path: Path, weight: str | None) -> FileGraph:
    graph = FileGraph(path)
    for entry in entries:
        if entry.key == "directed" and entry.kind == "number" and _scalar(entry) == 1:
            raise ValueError(
                f"{path}, line {entry.line}: the graph is directed ('directed 1'); velt fits "
                "undirected graphs"
            )
        if entry.key == "node" and entry.kind == "list":
            fields = _fields(entry)
            if "id" not in fields:
                raise ValueError(f"{path}, line {entry.line}: a node without an 'id'")
            node_id = _scalar(fields["id"])
            if node_id is None:
                raise ValueError(f"{path}, line {entry.line}: a node whose 'id' is a list")
            names = {name: _scalar(fields[name]) for name in LABEL_ATTRIBUTES if name in fields}
            graph.add_node(node_id, names, entry.line)
        elif entry.key == "edge" and entry.kind == "list":
            graph.edges.append(_edge(entry, path, weight))
    return graph


def _edge(entry: Entry, path: Path, weight: str | None) -> FileEdge:
    fields = _fields(entry)
    if "source" not in fields or "target" not in fields:
        raise ValueError(f"{path}, line {entry.line}: an edge without a 'source' or 'target'")
    u, v = _scalar(fields["source"]), _scalar(fields["target"])
    value: float | None = None
    if weight is not None and weight in fields:
        found = fields[weight]
        try:
            if found.kind == "list":
                raise ValueError
            value = parse_number(html.unescape(found.value.strip('"')))
        except OverflowError:
            raise ValueError(
                f"{path}, line {found.line}: edge ({u!r}, {v!r}) has {weight} "
                f"{str(found.value)[:40]}..., which is too large"
            ) from None
        except ValueError:
            raise ValueError(
                f"{path}, line {found.line}: edge ({u!r}, {v!r}) has {weight} "
                f"{str(found.value)[:40] if found.kind != 'list' else '[...]'}, which is not "
                "a number"
            ) from None
    return FileEdge(u, v, value, entry.line)


def _fields(entry: Entry) -> dict[str, Entry]:
    """The first entry of each key in a list."""
    fields: dict[str, Entry] = {}
    for item in entry.value:
        fields.setdefault(item.key, item)
    return fields


def _scalar(entry: Entry) -> Any:
    """A string without its quotes, a whole number as int, a real as float."""
    if entry.kind == "list":
        return None
    if entry.kind == "string":
        return html.unescape(entry.value[1:-1])
    try:
        return int(entry.value)
    except ValueError:
        return parse_number(entry.value)

"""Reads GraphML files, whatever attributes the tool that wrote them added.

Only three things are read: the nodes, the edges and the attributes velt uses (the
weight and the node names of ``records.node_labels``). Attributes of other names
or of types velt does not know (``vector_float``, ...) are skipped unread.
"""

from __future__ import annotations

import xml.parsers.expat
from pathlib import Path
from typing import Any, NoReturn

from velt.io.records import LABEL_ATTRIBUTES, FileEdge, FileGraph, parse_number

# Element names arrive as "namespace local-name" when the file declares a namespace.
NAMESPACE_SEPARATOR = " "


def read_graphml(path: Path, weight: str | None) -> FileGraph:
    """The nodes and edges of the file's one graph; ``ValueError`` naming the line."""
    reader = _Reader(path, weight)
    parser = xml.parsers.expat.ParserCreate(namespace_separator=NAMESPACE_SEPARATOR)
    parser.StartElementHandler = reader.start
    parser.EndElementHandler = reader.end
    parser.CharacterDataHandler = reader.text
    reader.parser = parser
    with open(path, "rb") as handle:
        try:
            parser.ParseFile(handle)
        except xml.parsers.expat.ExpatError as error:
            message = xml.parsers.expat.ErrorString(error.code)
            raise ValueError(f"{path}, line {error.lineno}: {message}") from None
        except LookupError as error:  # an XML declaration naming an unknown encoding
            raise ValueError(f"{path}, line 1: {error}") from None
    if reader.graphs == 0:
        raise ValueError(f"{path}: no <graph> element")
    return reader.graph


class _Key:
    def __init__(self, domain: str, name: str, kind: str) -> None:
        self.domain = domain
        self.name = name
        self.kind = kind
        self.default: str | None = None


class _Reader:
    """Expat callbacks that keep the elements GraphML nests one in another."""

    def __init__(self, path: Path, weight: str | None) -> None:
        self.path = path
        self.weight = weight
        self.graph = FileGraph(path)
        self.parser: Any = None
        self.keys: dict[str, _Key] = {}
        self.stack: list[str] = []
        self.graphs = 0
        self.key: _Key | None = None
        self.item: dict[str, Any] | None = None
        self.data: dict[str, str] = {}
        self.data_key: str | None = None
        self.chunks: list[str] = []

    def fail(self, message: str) -> NoReturn:
        raise ValueError(f"{self.path}, line {self.parser.CurrentLineNumber}: {message}")

    def start(self, tag: str, attributes: dict[str, str]) -> None:
        name = _local(tag)
        parent = self.stack[-1] if self.stack else ""
        self.stack.append(name)
        attributes = {_local(k): v for k, v in attributes.items()}
        if name == "key" and parent == "graphml":
            self.key = _Key(
                attributes.get("for", "all"),
                attributes.get("attr.name", ""),
                attributes.get("attr.type", "string"),
            )
            self.keys[attributes.get("id", "")] = self.key
        elif name == "default" and parent == "key":
            self.chunks = []
        elif name == "graph":
            self._start_graph(parent, attributes)
        elif name in ("node", "edge") and parent == "graph":
            self._start_item(name, attributes)
        elif name == "hyperedge":
            self.fail("hyperedges join more than two nodes; velt fits graphs of pairs")
        elif name == "data" and parent in ("node", "edge"):
            self.data_key = attributes.get("key", "")
            self.chunks = []

    def _start_graph(self, parent: str, attributes: dict[str, str]) -> None:
        if parent != "graphml":
            self.fail("nested graphs are not supported; velt fits one flat graph")
        self.graphs += 1
        if self.graphs > 1:
            self.fail("the file holds more than one graph; velt reads files of one graph")
        if attributes.get("edgedefault") == "directed":
            self.fail(
                'the graph is directed (edgedefault="directed"); velt fits undirected '
                'graphs: write it with edgedefault="undirected"'
            )

    def _start_item(self, name: str, attributes: dict[str, str]) -> None:
        line = self.parser.CurrentLineNumber
        self.data = {}
        if name == "node":
            if "id" not in attributes:
                self.fail("a <node> without an id")
            self.item = {"kind": "node", "id": attributes["id"], "line": line}
            return
        if "source" not in attributes or "target" not in attributes:
            self.fail("an <edge> without a source or a target")
        if attributes.get("directed", "false") == "true":
            self.fail("a directed edge; velt fits undirected graphs")
        self.item = {
            "kind": "edge",
            "source": attributes["source"],
            "target": attributes["target"],
            "line": line,
        }

    def text(self, chunk: str) -> None:
        if self.stack and self.stack[-1] in ("data", "default"):
            self.chunks.append(chunk)

    def end(self, tag: str) -> None:
        name = self.stack.pop()
        parent = self.stack[-1] if self.stack else ""
        if name == "default" and parent == "key" and self.key is not None:
            self.key.default = "".join(self.chunks)
        elif name == "data" and parent in ("node", "edge") and self.data_key is not None:
            self.data.setdefault(self.data_key, "".join(self.chunks))
            self.data_key = None
        elif name in ("node", "edge") and parent == "graph" and self.item is not None:
            if self.item["kind"] == "node":
                self._end_node(self.item)
            else:
                self._end_edge(self.item)
            self.item = None

    def _values(self, domain: str) -> dict[str, tuple[_Key, str]]:
        """The attributes of the element just closed, by name, defaults filled in."""
        values: dict[str, tuple[_Key, str]] = {}
        for key_id, key in self.keys.items():
            if key.domain not in (domain, "all"):
                continue
            text = self.data.get(key_id, key.default)
            if text is not None:
                values.setdefault(key.name, (key, text))
        return values

    def _end_node(self, item: dict[str, Any]) -> None:
        names: dict[str, Any] = {}
        for name, (key, text) in self._values("node").items():
            if name in LABEL_ATTRIBUTES:
                value = _typed(key.kind, text)
                if value is not None:
                    names[name] = value
        self.graph.add_node(item["id"], names, item["line"])

    def _end_edge(self, item: dict[str, Any]) -> None:
        weight: float | None = None
        found = self._values("edge").get(self.weight) if self.weight is not None else None
        if found is not None:
            try:
                weight = parse_number(found[1])
            except OverflowError:
                raise ValueError(
                    f"{self.path}, line {item['line']}: edge ({item['source']!r}, "
                    f"{item['target']!r}) has {self.weight} {found[1].strip()[:40]!r}..., "
                    "which is too large"
                ) from None
            except ValueError:
                raise ValueError(
                    f"{self.path}, line {item['line']}: edge ({item['source']!r}, "
                    f"{item['target']!r}) has {self.weight} {found[1].strip()!r}, which is "
                    "not a number"
                ) from None
        self.graph.edges.append(FileEdge(item["source"], item["target"], weight, item["line"]))


def _local(tag: str) -> str:
    return tag.rsplit(NAMESPACE_SEPARATOR, 1)[-1]


def _typed(kind: str, text: str) -> Any:
    """A node name in its declared type; None for a type that cannot name a node."""
    try:
        if kind in ("int", "long"):
            return int(text.strip())
        if kind in ("float", "double"):
            return parse_number(text)
    except ValueError:
        return None
    if kind == "boolean":
        return text.strip().lower() in ("true", "1")
    return text if kind == "string" else None

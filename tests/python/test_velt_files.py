"""Graph files as other tools write them: read with their node names, or refused in one line."""

import networkx as nx
import pytest
import velt
from velt import cli
from velt.io.forms import to_graph_data

GRAPHML_HEAD = (
    '<?xml version="1.0" encoding="UTF-8"?>\n'
    '<graphml xmlns="http://graphml.graphdrawing.org/xmlns">\n'
)

# As a tool that stores vectors and writes reals in hexadecimal puts it: a graph
# attribute, a vector attribute velt does not know, labels and double weights.
VECTOR_GRAPHML = GRAPHML_HEAD + """\
  <key id="key0" for="graph" attr.name="description" attr.type="string" />
  <key id="key1" for="node" attr.name="label" attr.type="string" />
  <key id="key2" for="node" attr.name="pos" attr.type="vector_float" />
  <key id="key3" for="edge" attr.name="weight" attr.type="double" />
  <graph id="G" edgedefault="undirected" parse.nodeids="canonical">
    <data key="key0">three teams</data>
    <node id="n0"><data key="key1">Ducks</data><data key="key2">0x1.2p+3, 0x1p+2</data></node>
    <node id="n1"><data key="key1">Owls</data><data key="key2">0x1p+0, 0x1p+1</data></node>
    <node id="n2"><data key="key1">Bears</data><data key="key2">0x1p+0, 0x1p+3</data></node>
    <edge id="e0" source="n0" target="n1"><data key="key3">0x1p+1</data></edge>
    <edge id="e1" source="n1" target="n2"><data key="key3">3.0</data></edge>
  </graph>
</graphml>
"""


def graphml(keys, nodes, edges, edgedefault="undirected"):
    return (GRAPHML_HEAD + keys + f'<graph edgedefault="{edgedefault}">\n' + nodes + edges
            + "</graph>\n</graphml>\n")


NAME_KEY = '<key id="d0" for="node" attr.name="name" attr.type="string"/>\n'
WEIGHT_KEY = ('<key id="w" for="edge" attr.name="weight" attr.type="int">'
              "<default>5</default></key>\n")
VALUE_KEY = '<key id="v" for="edge" attr.name="value" attr.type="double"/>\n'
THREE_NODES = "".join(f'<node id="{i}"><data key="d0">{name}</data></node>\n'
                      for i, name in enumerate(["x", "y", "z"]))
TWO_EDGES = ('<edge source="0" target="1"/>\n'
             '<edge source="1" target="2"><data key="w">2</data></edge>\n')

# A published GML file: keys before the graph (one with an unquoted value) and
# nodes named by id alone, with an attribute ("value") velt does not use.
IDS_ONLY_GML = """\
Creator "someone, 2006"
Version Graphs 1
graph
[
  directed 0
  node [ id 10 value 7 ]
  node [ id 11 value 0 ]
  node [ id 12 value 2 ]
  edge [ source 11 target 10 ]
  edge [ source 12 target 10 ]
]
"""
LABELLED_GML = """\
graph [
  # a comment
  node [ id 0 label "Jean &amp; Co" ]
  node [ id 1 label "B" graphics [ x 1.0 y -2.5E1 ] ]
  edge [ source 0 target 1 weight 2 ]
  edge [ source 1 target 0 weight 1.0 ]
]
"""

READS = {
    "graphml with vector attributes": (
        "g.graphml", VECTOR_GRAPHML, {}, ["Ducks", "Owls", "Bears"],
        [(0, 1, 2.0), (1, 2, 3.0)]),
    "graphml names and weight default": (
        "g.graphml", graphml(NAME_KEY + WEIGHT_KEY, THREE_NODES, TWO_EDGES), {},
        ["x", "y", "z"], [(0, 1, 5.0), (1, 2, 2.0)]),
    "graphml repeated names fall back to ids": (
        "g.graphml", graphml(NAME_KEY, THREE_NODES.replace(">z<", ">x<"), TWO_EDGES), {},
        ["0", "1", "2"], [(0, 1, 1.0), (1, 2, 1.0)]),
    "graphml without edgedefault": (
        "g.graphml", graphml("", '<node id="a"/><node id="b"/>', '<edge source="a" '
                             'target="b"/>').replace(' edgedefault="undirected"', ""), {},
        ["a", "b"], [(0, 1, 1.0)]),
    "gml with ids only": ("g.gml", IDS_ONLY_GML, {}, [10, 11, 12], [(0, 1, 1.0), (0, 2, 1.0)]),
    "gml labels, parallel edges add up": (
        "g.gml", LABELLED_GML, {}, ["Jean & Co", "B"], [(0, 1, 3.0)]),
    "gml unweighted": ("g.gml", LABELLED_GML, {"weight": None}, ["Jean & Co", "B"],
                       [(0, 1, 2.0)]),
    "csv header as Gephi writes it": (
        "g.csv", "Source,Target,Weight\na,b,2\nb,c,1\n", {}, ["a", "b", "c"],
        [(0, 1, 2.0), (1, 2, 1.0)]),
    "tsv header in capitals": (
        "g.tsv", "SOURCE\tTARGET\na\tb\n", {}, ["a", "b"], [(0, 1, 1.0)]),
}


@pytest.mark.parametrize("case", READS.values(), ids=READS.keys())
def test_files_of_other_tools_are_read_with_their_node_names(case, tmp_path):
    name, text, options, labels, edges = case
    path = tmp_path / name
    path.write_text(text)
    data = to_graph_data(path, **options)
    assert data.labels == labels
    assert data.native_edges() == edges


def test_labels_of_a_written_graph_survive_the_round_trip(tmp_path):
    graph = nx.les_miserables_graph()
    for writer, suffix in ((nx.write_graphml, ".graphml"), (nx.write_gml, ".gml")):
        path = tmp_path / f"g{suffix}"
        writer(graph, path)
        data = to_graph_data(path)
        assert data.labels == list(graph.nodes)
        assert data.weights.sum() == graph.size(weight="weight")


FAULTS = {
    "gml directed": ("g.gml", "graph [ directed 1 node [ id 0 ] ]", {},
                     "line 1: the graph is directed"),
    "graphml directed": ("g.graphml", graphml("", "", "", edgedefault="directed"), {},
                         "line 3: the graph is directed"),
    "graphml directed edge": ("g.graphml", graphml("", '<node id="a"/><node id="b"/>',
                                                   '<edge source="a" target="b" directed="true"/>'),
                              {}, "line 4: a directed edge"),
    "gml unclosed": ("g.gml", "graph [\n node [ id 0 ]\n node [ id 1\n", {},
                     "ends inside the list opened on line 3"),
    "gml word as value": ("g.gml", "graph [\n node [ id zero ]\n]", {},
                          "line 2: expected a number, a string or '[' after 'id', found 'zero'"),
    "gml without graph": ("g.gml", 'Creator "x"\n', {}, "no 'graph [ ... ]' found"),
    "gml second graph": ("g.gml", "graph [ ]\ngraph [ ]\n", {}, "line 2: a second graph"),
    "gml node twice": ("g.gml", "graph [\nnode [ id 0 ]\nnode [ id 0 ]\n]", {},
                       "line 3: node id 0 appears twice"),
    "gml undeclared node": ("g.gml", "graph [\nnode [ id 0 ]\nedge [ source 0 target 4 ]\n]",
                            {}, "line 3: the edge names node 4, which the file does not declare"),
    "gml weight not a number": ("g.gml", LABELLED_GML.replace("weight 2", 'weight "two"'), {},
                                "line 5: edge (0, 1) has weight \"two\", which is not a number"),
    "gml named weight missing": ("g.gml", LABELLED_GML.replace("weight 2", "value 2"),
                                 {"weight": "value"},
                                 "line 6: edge (1, 0) has no 'value' attribute"),
    "graphml named weight missing": (
        "g.graphml", graphml(NAME_KEY + VALUE_KEY, THREE_NODES, TWO_EDGES.replace('"w"', '"v"')),
        {"weight": "value"}, "line 9: edge ('0', '1') has no 'value' attribute"),
    "graphml weight not a number": (
        "g.graphml", graphml(WEIGHT_KEY, '<node id="a"/><node id="b"/>',
                             '<edge source="a" target="b"><data key="w">1, 2</data></edge>'),
        {}, "edge ('a', 'b') has weight '1, 2', which is not a number"),
    "graphml broken xml": ("g.graphml", GRAPHML_HEAD + "<graph>\n<node id='a'>\n</graph>", {},
                           "line 5: mismatched tag"),
    "graphml hyperedge": ("g.graphml", graphml("", "", "<hyperedge/>"), {}, "hyperedges"),
    "graphml two graphs": ("g.graphml", GRAPHML_HEAD + '<graph edgedefault="undirected"/>\n'
                           '<graph edgedefault="undirected"/>\n</graphml>', {},
                           "line 4: the file holds more than one graph"),
}


@pytest.mark.parametrize("case", FAULTS.values(), ids=FAULTS.keys())
def test_a_faulty_file_is_refused_naming_its_line(case, tmp_path, capsys):
    name, text, options, message = case
    path = tmp_path / name
    path.write_text(text)
    with pytest.raises(ValueError, match="line|graph") as caught:
        velt.fit(path, progress=False, **options)
    assert message in str(caught.value)
    # The command line prints the same fault as one line and exits with status 2.
    weight = ["--weight", "none" if options.get("weight", "") is None else
              options.get("weight", "weight")]
    assert cli.main(["fit", str(path), "--no-progress", *weight]) == 2
    err = capsys.readouterr().err
    assert err.count("\n") == 1 and message in err


def test_a_named_weight_must_be_on_every_networkx_edge():
    graph = nx.Graph()
    graph.add_edge("a", "b", value=2)
    graph.add_edge("b", "c")
    with pytest.raises(ValueError, match=r"edge \('b', 'c'\) has no 'value' attribute"):
        to_graph_data(graph, weight="value")
    # The default name may be missing: such an edge counts once, as networkx reads it.
    assert to_graph_data(graph).weights.tolist() == [1.0, 1.0]

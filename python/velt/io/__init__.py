"""Reading graphs: every graph form and file format becomes a ``GraphData``.

``graph_data`` holds the native form; ``edge_rules`` the rules every edge list
follows; ``forms`` the in-memory forms; ``files`` picks a file's reader by its
suffix (``edge_list`` and ``fast_csv`` for CSV/TSV, ``graphml``, ``gml``, with
``records`` shared by the last two). Imports nothing else of velt.
"""

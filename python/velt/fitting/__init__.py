"""Fitting: the options and their checks, seeds, the weight models, starting
partitions, the runs of the chains (local or on an executor) and the two fronts,
``fit`` and ``minimize``. Reads graphs through ``velt.io``; the fronts wrap what
they ran in ``velt.results``.
"""

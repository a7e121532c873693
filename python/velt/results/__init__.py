"""Results: ``FitResult`` and ``MinimizeResult``, their diagnostics, the convergence
warning, the description length of a given partition and the notebook HTML.
From ``velt.fitting`` they read only its data (names, options, weights,
partitions), never its runs.
"""

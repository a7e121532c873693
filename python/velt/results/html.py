"""A fit result at a glance, as the HTML table a notebook shows for it."""

from __future__ import annotations

import html
import math
from typing import TYPE_CHECKING

from velt.results.diagnostics import ess, rhat

if TYPE_CHECKING:
    from velt.results.fit_result import FitResult

#: Above this R-hat the chains disagree (``velt.fit`` warns at the same mark).
RHAT_MARK = 1.05
SHOWN_GROUPS = 5
SHOWN_MEMBERS = 6


def result_html(result: FitResult) -> str:
    """Graph, schedule, MDL partition and convergence of ``result`` in a small table."""
    summary = result.summary()
    groups = result.communities()
    graph = (
        f"{summary['num_nodes']} nodes, {summary['num_edges']} edges "
        f"(total weight {summary['total_weight']:g})"
    )
    chains = f"{summary['chains']} × {summary['samples_per_chain']} samples, seed {summary['seed']}"
    mdl = f"{len(groups)} groups, description length {summary['mdl_description_length']:.2f} nats"
    samples = (
        f"{summary['mean_num_groups']:.1f} groups on average, description length "
        f"{summary['mean_description_length']:.2f} nats on average"
    )
    rows = [
        ("graph", graph),
        ("model", f"{summary['model']}, method {summary['method']}"),
        ("chains", chains),
        ("MDL partition", mdl),
        ("samples", samples),
        ("convergence", _convergence(result)),
    ]
    body = "".join(
        f"<tr><th style='text-align:left'>{html.escape(name)}</th>"
        f"<td style='text-align:left'>{html.escape(value)}</td></tr>"
        for name, value in rows
    )
    return (
        f"<div><strong>velt.FitResult</strong><table>{body}</table>{_largest_groups(groups)}</div>"
    )


def _convergence(result: FitResult) -> str:
    parts = []
    worst = 0.0
    for name, shown in (("description_length", "description length"), ("num_groups", "groups")):
        draws = result.draws(name)
        value = rhat(draws)
        worst = worst if math.isnan(value) else max(worst, value)
        parts.append(f"{shown}: R-hat {value:.3f}, ESS {ess(draws):.0f}")
    verdict = "the chains disagree" if worst > RHAT_MARK else "the chains agree"
    return f"{'; '.join(parts)} ({verdict})"


def _largest_groups(groups: list[set[object]]) -> str:
    items = []
    for members in groups[:SHOWN_GROUPS]:
        names = sorted(map(str, members))
        shown = ", ".join(names[:SHOWN_MEMBERS])
        if len(names) > SHOWN_MEMBERS:
            shown += f", … ({len(names) - SHOWN_MEMBERS} more)"
        items.append(f"<li>{len(names)}: {html.escape(shown)}</li>")
    more = len(groups) - SHOWN_GROUPS
    tail = f"<li>… {more} smaller groups</li>" if more > 0 else ""
    return f"<details><summary>largest groups</summary><ul>{''.join(items)}{tail}</ul></details>"

"""The run's JSON report as an HTML page for QGIS's results viewer: the figures, the optimiser's bound and
whether it is proven, what stopped it, the locations and the warnings."""

import html


def _figure(value, digits=6):
    if value is None:
        return "none"
    if isinstance(value, bool):
        return "yes" if value else "no"
    if isinstance(value, float):
        return f"{value:.{digits}g}"
    return html.escape(str(value))


def _rows(pairs):
    return "\n".join(f"<tr><th align='left'>{html.escape(k)}</th><td>{_figure(v)}</td></tr>" for k, v in pairs)


def report_html(report, interrupted_by_cancel):
    parts = ["<html><head><meta charset='utf-8'><title>trelk placement</title></head><body>"]
    parts.append(f"<h2>trelk: {report['generators']} sensors on {html.escape(str(report['graph']))}</h2>")
    parts.append("<table>")
    parts.append(
        _rows(
            [
                ("Largest pairwise overlap", report["maximum_overlap"]),
                ("Mean pairwise overlap (reject if >= 0.25)", report["mean_overlap"]),
                ("Points covered", f"{report['covered_points']} of {report['source_points']}"),
                ("Fraction covered", report["covered_fraction"]),
                ("Neighbourhood size", report["neighbourhood_size"]),
                ("Processing time (ms)", report["processing_time_ms"]),
            ]
        )
    )
    parts.append("</table>")
    optimisation = report.get("optimisation")
    if optimisation:
        parts.append("<h3>Optimiser</h3><table>")
        parts.append(
            _rows(
                [
                    ("Lower bound on the largest overlap", optimisation.get("lower_bound")),
                    ("Proven optimal", optimisation.get("proven_optimal")),
                    ("Mean proven smallest at that largest overlap", optimisation.get("sum_proven_optimal")),
                    ("Lower bound on the mean at that largest overlap", optimisation.get("mean_lower_bound")),
                    ("Stopped by", optimisation.get("stopped_by")),
                    ("Seconds", optimisation.get("seconds")),
                    ("Search's largest overlap", (optimisation.get("literal") or {}).get("maximum_overlap")),
                    ("Search's mean overlap", (optimisation.get("literal") or {}).get("mean_overlap")),
                ]
            )
        )
        parts.append("</table>")
        if interrupted_by_cancel:
            parts.append("<p><b>Cancelled: the optimiser stopped and kept its best placement so far.</b></p>")
    parts.append("<h3>Sensors</h3><table border='1' cellspacing='0' cellpadding='3'><tr><th>id</th><th>x</th>")
    parts.append("<th>y</th></tr>")
    for location in report["locations"]:
        parts.append(f"<tr><td>{html.escape(location['id'])}</td><td>{location['x']}</td><td>{location['y']}</td></tr>")
    parts.append("</table>")
    warnings = list(report.get("warnings") or [])
    if warnings:
        parts.append("<h3>Warnings</h3><ul>")
        parts += [f"<li>{html.escape(str(warning))}</li>" for warning in warnings]
        parts.append("</ul>")
    else:
        parts.append("<p>No warnings.</p>")
    parts.append("</body></html>")
    return "\n".join(parts) + "\n"

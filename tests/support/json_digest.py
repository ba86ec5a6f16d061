#!/usr/bin/env python3
"""Reads a trelk JSON report the way a script would and prints one line per fact.

Usage: json_digest.py FILE   (- reads standard input)

Lines: "keys ...", one "<key> <value>" per plain key, overlaps rounded to six
significant digits as the summary shows them, "locations 001:(x, y) ...",
"files results=... ...", "warning <text>" per warning, "error <text>", and
with an optimisation object "literal_* ..." and its bound, proofs and stop.
A list of reports (a sweep) gives "list <count>", then "---" and the lines of
each report in turn.
"""
import json
import sys


def six(value):
    return "null" if value is None else format(value, ".6g")


def places(locations):
    return " ".join("%s:(%d, %d)" % (l["id"], l["x"], l["y"]) for l in locations)


def digest(report):
    print("keys", " ".join(report.keys()))
    for key in ("version", "generators", "graph", "boundary", "source_points", "neighbourhood_size",
                "processing_time_ms", "exit_status"):
        print(key, report[key])
    print("maximum_overlap", six(report["maximum_overlap"]))
    print("mean_overlap", six(report["mean_overlap"]))
    print("locations", places(report["locations"]))
    print("files", " ".join("%s=%s" % kv for kv in report["files"].items()))
    for warning in report["warnings"]:
        print("warning", warning)
    if "optimisation" in report:
        o = report["optimisation"]
        literal = o["literal"]
        if literal is None:  # the search was left out
            print("literal", None)
        else:
            print("literal_maximum_overlap", six(literal["maximum_overlap"]))
            print("literal_mean_overlap", six(literal["mean_overlap"]))
            print("literal_locations", places(literal["locations"]))
            for warning in literal["warnings"]:
                print("literal_warning", warning)
        print("literal_comparable", o["literal_comparable"])
        print("literal_incomparable_reason", o["literal_incomparable_reason"])
        print("lower_bound", six(o["lower_bound"]))
        print("bound_within_maximum", o["lower_bound"] <= report["maximum_overlap"])
        if literal is not None:
            print("not_worse_than_search", report["maximum_overlap"] <= literal["maximum_overlap"])
        print("proven_optimal", o["proven_optimal"])
        print("stopped_by", o["stopped_by"])
        print("seconds_is_number", isinstance(o["seconds"], (int, float)))
        print("sum_proven_optimal", o["sum_proven_optimal"])
        print("mean_lower_bound", six(o["mean_lower_bound"]))
        print("mean_bound_within_mean", o["mean_lower_bound"] <= report["mean_overlap"])
        print("mean_bound_met", o["mean_lower_bound"] == report["mean_overlap"])
    if "error" in report:
        print("error", report["error"])


def main():
    path = sys.argv[1]
    data = json.load(sys.stdin if path == "-" else open(path))
    if isinstance(data, list):
        print("list", len(data))
        for report in data:
            print("---")
            digest(report)
    else:
        digest(data)


if __name__ == "__main__":
    main()

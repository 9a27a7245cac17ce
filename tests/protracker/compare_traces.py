#!/usr/bin/env python3
"""Compares two per-tick traces in the shape of `hazeloop-mod trace` (one
JSON object per line): the ProTracker core's and libxmp's (xmp_trace).
Prints the share of channel-ticks whose period (within one: libxmp computes
a note's period by formula, ProTracker reads a rounded table), volume
(0 when the sample has ended) and sample agree, then the differences in
clusters: by the fields that differ and the effect the core's channel plays.

    compare_traces.py CORE.jsonl XMP.jsonl [NAME]
"""
import collections
import json
import sys

EFFECTS = "0123456789ABCDEF"


def read(path):
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def effect_name(code, param):
    # The show's effect codes: 0 none, 1-16 for 0-F (13 and 15 unused), 17-32 for E0-EF.
    if code == 0:
        return "none"
    if code >= 17:
        return "E%X" % (code - 17)
    return EFFECTS[code - 1]


def main():
    core, xmp = read(sys.argv[1]), read(sys.argv[2])
    name = sys.argv[3] if len(sys.argv) > 3 else sys.argv[1]
    total = equal = exact = 0
    clusters = collections.Counter()
    where = {}
    for t in range(max(len(core), len(xmp))):
        c = core[t] if t < len(core) else None
        x = xmp[t] if t < len(xmp) else None
        channels = len((x or c)["channels"])
        for ch in range(channels):
            total += 1
            if c is None or x is None:
                key = ("song length", "core ends first" if c is None else "libxmp ends first")
            else:
                cc, xc = c["channels"][ch], x["channels"][ch]
                volume = cc["volume"] if cc["active"] else 0
                fields = []
                if abs(cc["period"] - xc["period"]) > 1:
                    fields.append("period")
                if volume != xc["volume"]:
                    fields.append("volume")
                if cc["sample"] != xc["sample"]:
                    fields.append("sample")
                if not fields:
                    equal += 1
                    exact += cc["period"] == xc["period"]
                    continue
                key = ("+".join(fields), effect_name(cc["effect"], cc["param"]))
            clusters[key] += 1
            if key not in where:
                at = x or c
                where[key] = "tick %d order %d row %d channel %d" % (
                    t + 1, at["order"], at["row"], ch + 1)
    print("%s: %.2f%% of %d channel-ticks agree (%.2f%% with the period exact); "
          "ticks: core %d, libxmp %d" % (name, 100.0 * equal / max(total, 1), total,
                                         100.0 * exact / max(total, 1), len(core), len(xmp)))
    for key, n in clusters.most_common(12):
        print("  %6d  %-22s effect %-6s first at %s" % (n, key[0], key[1], where[key]))


if __name__ == "__main__":
    main()

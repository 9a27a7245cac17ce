#!/usr/bin/env python3
"""Compares two per-tick traces in the shape of `hazeloop-mod trace` (one
JSON object per line): the ProTracker core's and libxmp's (xmp_trace).
Prints how many channel-ticks agree exactly in period (libxmp's put on
ProTracker's table by xmp_trace), volume (0 when the sample has ended) and
sample, how many differ in each field, then the differences in clusters: by
the fields that differ and the effect the core's channel plays.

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
    total = equal = 0
    field_diffs = collections.Counter()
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
                for field in ("period", "volume", "sample"):
                    field_diffs[field] += 1
            else:
                cc, xc = c["channels"][ch], x["channels"][ch]
                volume = cc["volume"] if cc["active"] else 0
                fields = []
                if cc["period"] != xc["period"]:
                    fields.append("period")
                if volume != xc["volume"]:
                    fields.append("volume")
                if cc["sample"] != xc["sample"]:
                    fields.append("sample")
                for field in fields:
                    field_diffs[field] += 1
                if not fields:
                    equal += 1
                    continue
                key = ("+".join(fields), effect_name(cc["code"], cc["param"]))
            clusters[key] += 1
            if key not in where:
                at = x or c
                where[key] = "tick %d order %d row %d channel %d" % (
                    t + 1, at["order"], at["row"], ch + 1)
    print("%s: %d of %d channel-ticks agree; differ: period %d, volume %d, sample %d; "
          "ticks: core %d, libxmp %d" % (name, equal, total, field_diffs["period"],
                                         field_diffs["volume"], field_diffs["sample"],
                                         len(core), len(xmp)))
    for key, n in clusters.most_common(12):
        print("  %6d  %-22s effect %-6s first at %s" % (n, key[0], key[1], where[key]))


if __name__ == "__main__":
    main()

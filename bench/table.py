#!/usr/bin/env python3
"""Turns the JSON output of selfshow_bench into the tables of BENCHMARKS.md.

Usage: bench/table.py RESULTS.json

Medians are used when the run had repetitions.  Ratios are times measured in
the same run: above 1 means ours is faster.
"""
import json
import sys


def load(path):
    with open(path) as f:
        data = json.load(f)
    results = {}
    repeated = any(b.get("run_type") == "aggregate" for b in data["benchmarks"])
    for b in data["benchmarks"]:
        if repeated and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        name = name.removesuffix("/real_time")
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        results[name] = {
            "ms": b["real_time"] * scale,
            "bps": b.get("bytes_per_second", 0.0),
            "fps": b.get("fps", 0.0),
        }
    return data.get("context", {}), results


def mbs(v):
    return f"{v / 1e6:,.0f}"


def ms(v):
    return f"{v:.2f}" if v < 10 else f"{v:.1f}"


def ratio(v):
    return f"{v:.2f}x"


# The inputs in the order of the tables (the run may interleave them).
ORDER = ["rgb4096-1", "rgb4096-6", "rgb4096-9", "rgb4096", "rgba4096", "adam7rgb4096", "palette2048",
         "grey2048", "fli320", "flc640", "flc800x16"]


def inputs(results, family):
    seen = []
    for name in results:
        parts = name.split("/")
        if parts[0] == family and parts[1] not in seen:
            seen.append(parts[1])
    return sorted(seen, key=lambda i: ORDER.index(i) if i in ORDER else len(ORDER))


def inflatetable(r):
    rows = ["| zlib stream of | ours MB/s | zlib MB/s | libdeflate MB/s | memcpy MB/s "
            "| zlib time / ours | ours time / libdeflate | ours / memcpy |",
            "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for i in inputs(r, "inflate"):
        o, z, d = (r[f"inflate/{i}/{k}"] for k in ("ours", "zlib", "libdeflate"))
        m = r.get(f"memcpy/inflate-{i}")
        rows.append(f"| {i} | {mbs(o['bps'])} | {mbs(z['bps'])} | {mbs(d['bps'])} | "
                    f"{mbs(m['bps']) if m else '-'} | {ratio(z['ms'] / o['ms'])} | "
                    f"{ratio(o['ms'] / d['ms'])} | {o['bps'] / m['bps'] * 100:.1f}% |")
    return rows


def pngtable(r):
    peers = ("libpng", "libspng", "stb")
    rows = ["| picture | ours ms | libpng ms | libspng ms | stb_image ms | ours MB/s | memcpy MB/s "
            "| libpng / ours | libspng / ours | stb_image / ours |",
            "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for i in inputs(r, "png"):
        o = r[f"png/{i}/ours"]
        p = [r[f"png/{i}/{k}"] for k in peers]
        m = r.get(f"memcpy/png-{i}")
        rows.append(f"| {i} | {ms(o['ms'])} | " + " | ".join(ms(x["ms"]) for x in p) +
                    f" | {mbs(o['bps'])} | {mbs(m['bps']) if m else '-'} | " +
                    " | ".join(ratio(x["ms"] / o["ms"]) for x in p) + " |")
    return rows


def flictable(r):
    rows = ["| animation | ours fps | ours, frame cache fps | libavcodec fps | memcpy of the frames fps "
            "| ours / libavcodec | ours with cache / libavcodec |",
            "|---|---:|---:|---:|---:|---:|---:|"]
    for i in inputs(r, "flic"):
        o, c, a = (r[f"flic/{i}/{k}"] for k in ("ours", "ours-cached", "libavcodec"))
        m = r.get(f"memcpy/flic-{i}")
        rows.append(f"| {i} | {o['fps']:,.0f} | {c['fps']:,.0f} | {a['fps']:,.0f} | "
                    f"{m['fps']:,.0f} | {ratio(o['fps'] / a['fps'])} | {ratio(c['fps'] / a['fps'])} |")
    return rows


def targettable(r):
    """The in-process speed targets, as time ratios ours / peer (below 1 is faster)."""
    rows = ["| figure | ours / peer | goal |", "|---|---:|---:|"]
    if "inflate/palette2048/ours" in r:
        o, d = r["inflate/palette2048/ours"], r["inflate/palette2048/libdeflate"]
        rows.append(f"| inflate of the palette picture's stream vs libdeflate | {o['ms'] / d['ms']:.2f} | ≤ 0.8 |")
    for i in inputs(r, "flic"):
        o, a = r[f"flic/{i}/ours"], r[f"flic/{i}/libavcodec"]
        rows.append(f"| FLIC frame decode of {i} vs libavcodec | {o['ms'] / a['ms']:.2f} | ≤ 0.5 |")
    return rows


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    context, r = load(sys.argv[1])
    print(f"Run of {context.get('date', '?')}, {context.get('num_cpus', '?')} CPUs at "
          f"{context.get('mhz_per_cpu', '?')} MHz, library build {context.get('library_build_type', '?')}.")
    for title, table in (("Inflate", inflatetable), ("Whole PNG decode", pngtable),
                         ("FLIC frame decode", flictable), ("The speed targets in one process", targettable)):
        print(f"\n### {title}\n")
        print("\n".join(table(r)))


if __name__ == "__main__":
    main()

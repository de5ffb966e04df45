#!/usr/bin/env python3
"""Runs the sqlite_build_* benchmarks of a build folder and prints each
workload's median time and its ratio to the system library.

The builds take turns, one process each per round, so that load from other
work on the machine falls on all of them alike; each process reports the
median of a few repetitions, and the table shows the median over the rounds.

usage: compare.py <build>/bin [rounds]
"""
import statistics
import json
import subprocess
import sys
from pathlib import Path

BUILDS = [
    "sqlite_build_system",
    "sqlite_build_system_tuned",
    "sqlite_build_stock",
    "sqlite_build_ours",
    "sqlite_build_ours_threadsafe1",
    "sqlite_build_ours_memstatus1",
]
WORKLOADS = ["BM_Select1M", "BM_Insert100k", "BM_PointQuery100k"]


def medians(exe, repetitions):
    out = subprocess.run(
        [exe, f"--benchmark_repetitions={repetitions}",
         "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    data = json.loads(out[out.index("{"):])
    result = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            result[b["run_name"].split("/")[0]] = b["real_time"]
    return result


def main():
    bin_dir = Path(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    builds = [name for name in BUILDS if (bin_dir / name).exists()]
    runs = {name: [] for name in builds}
    for _ in range(rounds):
        for name in builds:
            runs[name].append(medians(str(bin_dir / name), 3))
    results = {name: {w: statistics.median(r[w] for r in runs[name])
                      for w in WORKLOADS}
               for name in builds}
    base = results["sqlite_build_system"]
    print(f"{'build':32}" + "".join(f"{w[3:]:>26}" for w in WORKLOADS))
    for name, r in results.items():
        cells = "".join(f"{r[w]:10.1f} ms {r[w] / base[w]:6.2f}x     "
                        for w in WORKLOADS)
        print(f"{name:32}{cells}")


if __name__ == "__main__":
    main()

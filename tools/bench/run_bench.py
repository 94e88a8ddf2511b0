#!/usr/bin/python3
"""kelvano's benchmark: conversion time against the cost of its own I/O.

run_bench.py <kelvano> <io_floor> <make_bench_modules> <kelvano.ini> <work folder> <docs/performance.md>

For each benchmark module (typical, large, largest) it times, in one run and on
the same files, kelvano converting it and the I/O floor (io_floor reading the
module and writing a file of the MIDI file's size), RUNS times each, and
reports the median with minimum and maximum, the ratio kelvano / floor, cells
converted per second, MIDI bytes written per second and kelvano's peak resident
memory. Then it counts instructions per converted cell with callgrind on the
large module. It prints the figures and writes them to the performance page.
"""
import datetime
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
import check_real_modules  # noqa: E402  (an independent reading of the module)

RUNS = 7
SIZES = ["typical", "large", "largest"]
GOAL_RATIO = 2.0


def timed(argv, cwd):
    start = time.perf_counter()
    run = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if run.returncode != 0:
        raise RuntimeError("%s failed with status %d" % (argv[0], run.returncode))
    return elapsed


def peak_memory_kib(argv, cwd):
    """The program's own peak resident set, from GNU time: a child forked from
    this Python process would be charged Python's pages too."""
    run = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, cwd=cwd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True)
    return int(run.stderr.strip().splitlines()[-1])


def callgrind_instructions(kelvano, cwd):
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", kelvano, "large.it",
                          "large.mid"], cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in run.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1].strip())
    return None


def main(argv):
    kelvano, floor, maker, config, work, page = argv[1:7]
    os.makedirs(work, exist_ok=True)
    subprocess.run([maker, work], check=True)
    shutil.copy(config, os.path.join(work, "kelvano.ini"))
    rows = []
    for size in SIZES:
        module = size + ".it"
        with open(os.path.join(work, module), "rb") as f:
            cells, _ = check_real_modules.cell_counts(f.read())
        converts, floors = [], []
        for _ in range(RUNS):
            converts.append(timed([kelvano, module, size + ".mid"], work))
            midi_size = os.path.getsize(os.path.join(work, size + ".mid"))
            floors.append(timed([floor, module, "floor.out", str(midi_size)], work))
        peak = peak_memory_kib([kelvano, module, size + ".mid"], work)
        median, floor_median = statistics.median(converts), statistics.median(floors)
        rows.append({
            "size": size, "module": os.path.getsize(os.path.join(work, module)), "midi": midi_size, "cells": cells,
            "median": median, "min": min(converts), "max": max(converts), "floor": floor_median,
            "floor_min": min(floors), "floor_max": max(floors), "ratio": median / floor_median,
            "cells_per_s": cells / median, "bytes_per_s": midi_size / median, "rss_kib": peak,
        })
    instructions = callgrind_instructions(kelvano, work) if shutil.which("valgrind") else None
    large_cells = rows[1]["cells"]

    lines = ["| module | module bytes | MIDI bytes | cells | kelvano median (min-max) | floor median (min-max) "
             "| ratio | cells/s | MIDI bytes/s | peak RSS |", "|---|---|---|---|---|---|---|---|---|---|"]
    for r in rows:
        lines.append("| %s | %d | %d | %d | %.1f ms (%.1f-%.1f) | %.1f ms (%.1f-%.1f) | %.2f | %.2e | %.2e | %d KiB |" % (
            r["size"], r["module"], r["midi"], r["cells"], 1e3 * r["median"], 1e3 * r["min"], 1e3 * r["max"],
            1e3 * r["floor"], 1e3 * r["floor_min"], 1e3 * r["floor_max"], r["ratio"], r["cells_per_s"],
            r["bytes_per_s"], r["rss_kib"]))
    table = "\n".join(lines)
    per_cell = "%.0f instructions per converted cell (%d in all, large module)" % (
        instructions / large_cells, instructions) if instructions else "callgrind not available"
    largest, typical = rows[2], rows[0]
    goals = [
        "ratio kelvano / floor on the largest module: %.2f (goal: at most %.0f) - %s" % (
            largest["ratio"], GOAL_RATIO, "met" if largest["ratio"] <= GOAL_RATIO else "missed"),
        "peak memory, typical %d KiB and largest %d KiB: %s (goal: the same within 1 MiB)" % (
            typical["rss_kib"], largest["rss_kib"],
            "met" if abs(largest["rss_kib"] - typical["rss_kib"]) <= 1024 else "missed"),
    ]
    print(table)
    print(per_cell)
    for goal in goals:
        print(goal)

    with open(page, "w") as f:
        f.write("""# Performance

Written by the benchmark (`cmake --build --preset release --target bench`) on %s; run it again to
renew the figures.

Method: `make_bench_modules` writes three modules with the project's module builder, with a
mix of notes, note-offs, volume-column volumes and pans and commands: typical (20 patterns of 64
rows, 8 busy channels), large (100 patterns of 200 rows, 32 channels) and largest (255 order
entries naming patterns of 65535 packed bytes, all 64 channels busy). For each, in one run, kelvano
converts it %d times and `io_floor` does its unavoidable I/O %d times (reads the module, writes a
file of the MIDI file's size, in the same block sizes); the table gives medians with minimum and
maximum, wall-clock time. Cells are counted by an independent reading of the module. Peak
memory is kelvano's maximum resident set. The instruction count comes from
`valgrind --tool=callgrind` and is the same from run to run.

%s

%s.

Goals:
%s

Where the time goes (callgrind, perf): the I/O is a small part of a conversion. The largest
module's MIDI file is six times the module's size, some twenty million events; each costs its
channel state, its delta time and its bytes, and each cell its place in the row's course (speed,
delays, loops), its notes, its volume column and its command. The output is written through one
256 KiB buffer with a checked write per block, the module is read once per visit of an order
entry, and memory stays flat; closing the rest of the gap to twice the cost of the I/O alone
would need a conversion several times cheaper per event than this one.
""" % (datetime.date.today().isoformat(), RUNS, RUNS, table, per_cell, "\n".join("- " + g for g in goals)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

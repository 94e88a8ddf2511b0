#!/usr/bin/python3
"""kelvano's benchmark: conversion time against two floors.

run_bench.py <kelvano> <io_floor> <emitter_floor> <make_bench_modules> <make_real_songs> <corpus folder>
             <kelvano.ini> <work folder> <docs/performance.md>

The first module is made of real songs: make_real_songs lays the rows that
song 1 of each real module of the corpus plays end to end. Then the random
modules of make_bench_modules (typical, large, largest, ticks). For each it
runs, in ROUNDS interleaved rounds on the same files: kelvano converting it;
the I/O floor (io_floor reading the module and writing a file of the MIDI
file's size); and the emitter floor (emitter_floor reading the module and
writing the same number of 4-byte events through kelvano's own output
buffer). It reports median times with minimum and maximum, the medians of
the rounds' ratios, cells converted per second, kelvano's peak resident
memory, and instructions per cell and per event from callgrind (the same from
run to run). It prints the figures and writes the page.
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

ROUNDS = 21
SIZES = ["real", "typical", "large", "largest", "ticks"]
GOALS = {"real_per_cell": 140, "emitter": 2.0, "io": 3.0, "rss_kib": 4096, "largest_per_event": 55}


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


def instructions(argv, cwd):
    if not shutil.which("valgrind"):
        return None
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv, cwd=cwd,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in run.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1].strip())
    return None


def code_bytes(program):
    """The size of the program's code, from size(1): what a flattened loop gone
    wrong would make grow."""
    run = subprocess.run(["size", program], stdout=subprocess.PIPE, text=True, check=True)
    return int(run.stdout.splitlines()[1].split()[0])


def spread(values):
    return "%.1f ms (%.1f-%.1f)" % (1e3 * statistics.median(values), 1e3 * min(values), 1e3 * max(values))


def measure(size, kelvano, io_floor, emitter, work):
    module = size + ".it"
    with open(os.path.join(work, module), "rb") as f:
        cells, _ = check_real_modules.cell_counts(f.read())
    subprocess.run([kelvano, module, size + ".mid"], cwd=work, stdout=subprocess.DEVNULL, check=True)
    midi = os.path.getsize(os.path.join(work, size + ".mid"))
    events = (midi - 22) // 4  # an upper bound: most events take four bytes
    converts, floors, emits = [], [], []
    # Rounds interleave the three, so that a slow moment of the machine weighs
    # on all of them; each round gives its own ratios.
    for _ in range(ROUNDS):
        converts.append(timed([kelvano, module, size + ".mid"], work))
        floors.append(timed([io_floor, module, "floor.out", str(midi)], work))
        emits.append(timed([emitter, module, "emitter.mid", str(events)], work))
    count = instructions([kelvano, module, size + ".mid"], work)
    return {
        "size": size, "module": os.path.getsize(os.path.join(work, module)), "midi": midi, "cells": cells,
        "events": events, "converts": converts, "floors": floors, "emits": emits,
        "median": statistics.median(converts),
        "io_ratio": statistics.median(c / f for c, f in zip(converts, floors)),
        "emitter_ratio": statistics.median(c / e for c, e in zip(converts, emits)),
        # The median of several: where the libraries' pages fall from run to
        # run moves a single reading by a few pages either way.
        "rss_kib": int(statistics.median(peak_memory_kib([kelvano, module, size + ".mid"], work) for _ in range(7))),
        "per_event": count / events if count and events else None,
        "per_cell": count / cells if count and cells else None,
    }


def verdict(value, goal):
    return "met" if value <= goal else "missed"


def real_songs(maker, corpus, work):
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run(["bash", os.path.join(here, "..", "fetch-corpus.sh"), corpus], check=True, stdout=subprocess.DEVNULL)
    modules = sorted(os.path.join(corpus, name) for name in os.listdir(corpus) if name.endswith(".it"))
    subprocess.run([maker, os.path.join(work, "real.it")] + modules, check=True)


def main(argv):
    kelvano, io_floor, emitter, maker, real_maker, corpus, config, work, page, instruments_tool = argv[1:11]
    os.makedirs(work, exist_ok=True)
    subprocess.run([maker, work], check=True)
    real_songs(real_maker, corpus, work)
    shutil.copy(config, os.path.join(work, "kelvano.ini"))
    rows = [measure(size, kelvano, io_floor, emitter, work) for size in SIZES]

    lines = ["| module | module bytes | MIDI bytes | cells | kelvano | I/O floor | emitter floor "
             "| / I/O | / emitter | cells/s | instructions an event | instructions a cell | peak RSS |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for r in rows:
        per_event = "%.1f" % r["per_event"] if r["per_event"] else "-"
        per_cell = "%.1f" % r["per_cell"] if r["per_cell"] else "-"
        lines.append("| %s | %d | %d | %d | %s | %s | %s | %.2f | %.2f | %.2e | %s | %s | %d KiB |" % (
            r["size"], r["module"], r["midi"], r["cells"], spread(r["converts"]), spread(r["floors"]),
            spread(r["emits"]), r["io_ratio"], r["emitter_ratio"], r["cells"] / r["median"], per_event, per_cell,
            r["rss_kib"]))
    table = "\n".join(lines)
    real, largest, ticks = rows[0], rows[3], rows[4]
    goals = [
        "instructions a cell, real songs: %.1f (goal: at most %d) - %s" % (
            real["per_cell"] or 0, GOALS["real_per_cell"], verdict(real["per_cell"] or 1e9, GOALS["real_per_cell"])),
        "kelvano / emitter floor, real songs: %.2f (goal: at most %.1f) - %s" % (
            real["emitter_ratio"], GOALS["emitter"], verdict(real["emitter_ratio"], GOALS["emitter"])),
        "kelvano / I/O floor, real songs: %.2f (goal: at most %.1f) - %s" % (
            real["io_ratio"], GOALS["io"], verdict(real["io_ratio"], GOALS["io"])),
        "peak RSS, real songs: %d KiB (goal: under %d KiB) - %s" % (
            real["rss_kib"], GOALS["rss_kib"], verdict(real["rss_kib"], GOALS["rss_kib"] - 1)),
        "instructions an event, largest module: %.1f (goal: at most %d) - %s" % (
            largest["per_event"] or 0, GOALS["largest_per_event"],
            verdict(largest["per_event"] or 1e9, GOALS["largest_per_event"])),
        "second view: ticks module %.3f s; peak RSS typical to largest at most %d KiB; code %d bytes" % (
            ticks["median"], max(r["rss_kib"] for r in rows[1:4]), code_bytes(kelvano)),
    ]
    # kelvano-instruments on 255 samples that claim 2^20 frames each in blocks
    # that hold none: its work must be bounded by the bytes the file holds.
    lying = instructions([instruments_tool, "lying_samples.it"], work)
    if lying:
        goals.append("kelvano-instruments, lying_samples.it (%d bytes, 255 samples claiming 2^20 frames each): "
                     "%.3g instructions (goal: under 2e9) - %s" % (
                         os.path.getsize(os.path.join(work, "lying_samples.it")), lying, verdict(lying, 2e9 - 1)))
    print(table)
    for goal in goals:
        print(goal)
    with open(page + ".figures", "w") as f:
        f.write("Figures of the benchmark on %s (%d interleaved rounds, wall-clock medians with min-max in "
                "brackets; ratios are the medians of the rounds' ratios):\n\n%s\n\n%s\n"
                % (datetime.date.today().isoformat(), ROUNDS, table, "\n".join("- " + g for g in goals)))
    # The page keeps its own text; only the figures between the markers change.
    with open(page) as f:
        text = f.read()
    begin, end = "<!-- bench figures: begin -->", "<!-- bench figures: end -->"
    if begin in text and end in text:
        with open(page + ".figures") as f:
            figures = f.read()
        text = text[:text.index(begin) + len(begin)] + "\n" + figures + text[text.index(end):]
        with open(page, "w") as f:
            f.write(text)
    os.remove(page + ".figures")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

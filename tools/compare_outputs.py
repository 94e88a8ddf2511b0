#!/usr/bin/python3
"""Compares what two builds of kelvano write, byte for byte.

compare_outputs.py <reference bin folder> <new bin folder> <module or folder>...

Each folder of programs holds kelvano and kelvano-instruments. Every module
given (a folder stands for the *.it files in it and, for a fuzz corpus, every
file in it) is converted by both builds with several configurations: the
example configuration; that one with the [instruments] section that the
reference kelvano-instruments prints; that one asking for song 2; the
first two as files of tracks ([midi] format=1); and the first with its
repeated events dropped ([midi] repeats=drop). For each
run the MIDI file, standard output, standard error and exit status must be the
same; so must kelvano-instruments' output. Prints every difference and a
count; exit status 1 when anything differs.

A restructuring that must not change what the program writes is checked with
it after each step, against the program from before the step:

    bash tools/compare-outputs.sh <git revision>
"""
import concurrent.futures
import glob
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE_INI = os.path.join(HERE, "..", "examples", "kelvano.ini")
TIMEOUT = 120


def modules_in(paths):
    found = []
    for path in paths:
        if os.path.isdir(path):
            entries = sorted(os.listdir(path))
            its = [e for e in entries if e.lower().endswith(".it")]
            # A fuzz corpus names its inputs by hash, without an extension.
            found += [os.path.join(path, e) for e in (its or entries) if os.path.isfile(os.path.join(path, e))]
        elif os.path.isfile(path):
            found.append(path)
    return found


def run(argv, cwd):
    try:
        done = subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        return done.returncode, done.stdout, done.stderr
    except subprocess.TimeoutExpired:
        return "timeout", b"", b""


def convert(programs, scratch, config):
    with open(os.path.join(scratch, "kelvano.ini"), "w") as f:
        f.write(config)
    midi = os.path.join(scratch, "song.mid")
    if os.path.exists(midi):
        os.remove(midi)
    status, out, err = run([os.path.join(programs, "kelvano"), "song.it", "song.mid"], scratch)
    data = open(midi, "rb").read() if os.path.exists(midi) else None
    return status, out, err, data


def compare_module(reference, new, module, plain):
    differences = []
    with tempfile.TemporaryDirectory() as scratch:
        shutil.copy(module, os.path.join(scratch, "song.it"))
        suggest = [run([os.path.join(p, "kelvano-instruments"), "song.it"], scratch) for p in (reference, new)]
        if suggest[0] != suggest[1]:
            differences.append("kelvano-instruments output")
        section = suggest[0][1].decode("latin-1") if suggest[0][0] == 0 else ""
        configs = {
            "plain": plain,
            "suggested": plain.rstrip("\n") + "\n" + section,
            "song 2": plain.rstrip("\n") + "\n[song]\nsubsong=2\n",
            "tracks": plain.rstrip("\n") + "\n[midi]\nformat=1\n",
            "repeats dropped": plain.rstrip("\n") + "\n[midi]\nrepeats=drop\n",
            "suggested tracks": plain.rstrip("\n") + "\n" + section + "\n[midi]\nformat=1\n",
        }
        for name, config in configs.items():
            a = convert(reference, scratch, config)
            b = convert(new, scratch, config)
            for label, x, y in zip(("status", "stdout", "stderr", "MIDI file"), a, b):
                if x != y:
                    differences.append("%s: %s" % (name, label))
    return module, differences


def main(argv):
    if len(argv) < 4:
        print(__doc__)
        return 2
    reference, new = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    modules = modules_in(argv[3:])
    with open(EXAMPLE_INI) as f:
        plain = f.read()
    differing = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        for module, differences in pool.map(lambda m: compare_module(reference, new, m, plain), modules):
            if differences:
                differing += 1
                print("%s: %s" % (module, ", ".join(differences)))
    print("%d modules compared (%d runs each build), %d differ" % (len(modules), 6 * len(modules), differing))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

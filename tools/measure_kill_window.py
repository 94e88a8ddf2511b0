#!/usr/bin/python3
"""What a run killed outright can still leave behind.

measure_kill_window.py <kelvano> <module.it> [runs]

Converts the module again and again onto an existing file, killing each run
with a signal at a random moment of its conversion, and counts the files it
leaves beside the target (the finished file under the name it has for an
instant between its link and its rename, ".kelvano-N"), a target left other
than whole (the old file or a new whole one), and runs that got to the end.
For SIGKILL, which no program can hold back, and for SIGTERM and SIGINT,
which kelvano holds back over that instant. Prints the figures.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def measure(kelvano, module, runs, signal_number):
    left, broken, finished = 0, 0, 0
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(module, os.path.join(work, "song.it"))
        open(os.path.join(work, "kelvano.ini"), "w").write("[channels]\n")
        subprocess.run([kelvano, "song.it", "whole.mid"], cwd=work, stdout=subprocess.DEVNULL, check=True)
        whole = open(os.path.join(work, "whole.mid"), "rb").read()
        start = time.perf_counter()
        subprocess.run([kelvano, "song.it", "out.mid"], cwd=work, stdout=subprocess.DEVNULL, check=True)
        duration = time.perf_counter() - start
        for _ in range(runs):
            run = subprocess.Popen([kelvano, "song.it", "out.mid"], cwd=work, stdout=subprocess.DEVNULL)
            time.sleep(random.uniform(0, duration * 1.2))
            run.send_signal(signal_number)
            finished += run.wait() == 0
            names = [name for name in os.listdir(work) if name.startswith(".kelvano-")]
            left += len(names)
            for name in names:
                os.remove(os.path.join(work, name))
            if open(os.path.join(work, "out.mid"), "rb").read() != whole:
                broken += 1
                shutil.copy(os.path.join(work, "whole.mid"), os.path.join(work, "out.mid"))
    return left, broken, finished


def main(argv):
    kelvano, module = argv[1], argv[2]
    runs = int(argv[3]) if len(argv) > 3 else 1000
    for name in ("SIGKILL", "SIGTERM", "SIGINT"):
        left, broken, finished = measure(kelvano, module, runs, getattr(signal, name))
        print("%s: %d runs, %d finished before the signal, %d left a file beside the target, %d left the target "
              "other than whole" % (name, runs, finished, left, broken))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

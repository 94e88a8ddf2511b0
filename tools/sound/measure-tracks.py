#!/usr/bin/python3
"""What a sequencer finds in the converted songs.

measure-tracks.py <build folder> <kelvano.ini> <module or folder>... [--write-doc <page>]

Each module is converted with the [instruments] and [sound] sections that
kelvano-instruments prints, once as one track and once with [midi] format=1.
For each: the instruments whose notes the song plays, the tracks of format 1
and how many are named "<n>: ...", whether the notes (tick, channel, key,
velocity) are the same in both files, the time signature, the note-ons whose
velocity is below 127 (a volume below 64), and the notes that the
instruments' note-sample tables moved (their key differs from the one
notemap=pattern writes). Prints a table; with --write-doc it also replaces
the one between the page's markers. It measures, it does not judge.
"""
import collections
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
import check_midi  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import figures  # noqa: E402
import mido  # noqa: E402

BEGIN, END = "<!-- track figures: begin -->", "<!-- track figures: end -->"


def notes(path):
    return collections.Counter((t, b[0] & 15, b[1], b[2]) for t, b in check_midi.events_by_tick(path)
                               if b[0] & 0xF0 == 0x90)


def measure(build, plain, module):
    kelvano = os.path.join(build, "kelvano")
    with tempfile.TemporaryDirectory() as scratch:
        shutil.copy(module, os.path.join(scratch, "song.it"))
        section = subprocess.run([os.path.join(build, "kelvano-instruments"), "song.it"], cwd=scratch, check=True,
                                 stdout=subprocess.PIPE, text=True).stdout
        mapped = plain.rstrip("\n") + "\n" + section
        one = notes(figures.convert_song(kelvano, scratch, mapped))
        by_pattern = notes(figures.convert_song(kelvano, scratch, mapped.replace("notemap=instrument", "notemap=pattern")))
        midi = mido.MidiFile(figures.convert_song(kelvano, scratch, figures.as_tracks(mapped)))
        tracks = notes(os.path.join(scratch, "song.mid"))
        names = [t.name for t in midi.tracks[1:]]
        played = sum(1 for t in midi.tracks[1:] if any(m.type == "note_on" for m in t))
        signature = next((f"{m.numerator}/{m.denominator}" for m in midi.tracks[0] if m.type == "time_signature"), "none")
        total = sum(one.values())
        soft = sum(n for (t, c, k, v), n in one.items() if v < 127)
        keys = lambda c: collections.Counter((t, ch, k) for (t, ch, k, v), n in c.items() for _ in range(n))
        moved = sum((keys(one) - keys(by_pattern)).values())
        return (os.path.basename(module), played, len(midi.tracks),
                sum(1 for n in names if n.split(":")[0].isdigit()), "yes" if tracks == one else "NO", signature,
                f"{soft}/{total}", moved)


def main(argv):
    build, plain, modules, doc = figures.command_line(argv)
    rows = [measure(build, plain, m) for m in modules]
    lines = ["| module | instruments played | tracks | named | same notes | metre | velocity < 127 | moved by the table |",
             "|---|---|---|---|---|---|---|---|"]
    lines += ["| %s | %d | %d | %d | %s | %s | %s | %d |" % row for row in rows]
    figures.publish("\n".join(lines), doc, BEGIN, END)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

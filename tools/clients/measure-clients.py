#!/usr/bin/python3
"""What notation programs and MIDI readers find in the converted songs.

measure-clients.py <build folder> <kelvano.ini> <module or folder>... [--write-doc <page>]

Each module is converted as a file of tracks with the sections that
kelvano-instruments prints ("printed": beat=rows, repeats=drop,
overlaps=merge), and the same without those three lines ("before": ticks,
every event, overlaps=retrigger). For each file, read as miditoolkit and
symusic read one (each track on its own, a note-on ended by the first later
note-off of its channel and key there): the instrument tracks that play before
a program change of their own, the note-ons left without an end, the notes of
no length, the note-offs for a key that does not sound, the tempo events that
repeat the tempo in force, the tracks named by a number alone or a credit; for
modules at speed 3, 4 or 5, the share of onsets on the beat's grid (a
sixteenth where the rows a beat divide 4, else a row); where MuseScore 3 is
installed, its import's "no note-off" and "extra note off" lines and the parts
whose program is not the printed one. Prints a table; with --write-doc it also
replaces the one between the page's markers. It measures, it does not judge.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import mido

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import figures  # noqa: E402

BEGIN, END = "<!-- client figures: begin -->", "<!-- client figures: end -->"
MUSESCORE = "/usr/bin/mscore3"
PRINTED_ONLY = ("beat=rows", "repeats=drop", "overlaps=merge")


def is_telling(name):
    text = name.split(": ", 1)[1] if ": " in name else ""
    low = text.strip().lower()
    return bool(re.search(r"[a-z\x80-\uffff]", low)) and not re.match(r"(by\b|\(c\))", low) \
        and not re.search(r"\w@[\w-]+\.\w", low) and "www." not in low and "://" not in low


def pairing(midi):
    """(tracks without their own program, open note-ons, notes of no length, note-offs of silent keys)."""
    lacking = opened = empty = silent = 0
    for track in midi.tracks[1:]:
        programmed, sounding, tick, lacks = set(), {}, 0, False
        for m in track:
            tick += m.time
            if m.type == "program_change":
                programmed.add(m.channel)
            elif m.type == "note_on" and m.velocity > 0:
                lacks = lacks or m.channel not in programmed
                sounding.setdefault((m.channel, m.note), []).append(tick)
            elif m.type in ("note_on", "note_off"):
                starts = sounding.get((m.channel, m.note))
                if not starts:
                    silent += 1
                    continue
                empty += sum(1 for s in starts if s == tick)
                del sounding[(m.channel, m.note)]
        opened += sum(len(v) for v in sounding.values())
        lacking += lacks
    return lacking, opened, empty, silent


def repeated_tempos(midi):
    count, tempo = 0, None
    for track in midi.tracks:
        for m in track:
            if m.type == "set_tempo":
                count += m.tempo == tempo
                tempo = m.tempo
    return count


def on_grid(midi, rows_per_beat):
    unit = midi.ticks_per_beat // 4 if 4 % rows_per_beat == 0 else midi.ticks_per_beat / rows_per_beat
    onsets = []
    for track in midi.tracks:
        tick = 0
        for m in track:
            tick += m.time
            if m.type == "note_on" and m.velocity > 0:
                onsets.append(tick)
    return sum(1 for t in onsets if abs(t / unit - round(t / unit)) < 1e-9) / len(onsets) if onsets else 1.0


def musescore(scratch, programs):
    if not os.access(MUSESCORE, os.X_OK):
        return "-", "-"
    run = subprocess.run(["/usr/bin/env", "QT_QPA_PLATFORM=offscreen", MUSESCORE, "-o", "song.musicxml", "song.mid"],
                         cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    said = run.stdout.count("no note-off") + run.stdout.count("extra note off")
    try:
        with open(os.path.join(scratch, "song.musicxml")) as f:
            xml = f.read()
    except OSError:
        return said, "failed"
    wrong = 0
    for part in re.finditer(r"<score-part .*?</score-part>", xml, re.S):
        name = re.search(r"<part-name>[^<]*?(\d+): ", part.group(0))
        program = re.search(r"<midi-program>(\d+)</midi-program>", part.group(0))
        if name and program and int(name.group(1)) in programs and programs[int(name.group(1))] != int(program.group(1)):
            wrong += 1
    return said, wrong


def measure(build, plain, module):
    kelvano = os.path.join(build, "kelvano")
    with open(module, "rb") as f:
        header = f.read(0x40)
    speed, rows_per_beat = header[0x32], header[0x1E] or 4
    with tempfile.TemporaryDirectory() as scratch:
        shutil.copy(module, os.path.join(scratch, "song.it"))
        section = subprocess.run([os.path.join(build, "kelvano-instruments"), "song.it"], cwd=scratch, check=True,
                                 stdout=subprocess.PIPE, text=True).stdout
        programs = {int(n): int(p) for n, p in re.findall(r"^instrument=(\d+),\d+,(\d+)", section, re.M)}
        printed = figures.as_tracks(plain.rstrip("\n") + "\n" + section)
        before = "\n".join(l for l in printed.replace("overlaps=merge", "overlaps=retrigger").split("\n")
                           if l not in PRINTED_ONLY[:2])
        row = [os.path.basename(module), str(speed)]
        for config in (before, printed):
            midi = mido.MidiFile(figures.convert_song(kelvano, scratch, config), clip=False)
            instrument_tracks = len(midi.tracks) - 1
            lacking, opened, empty, silent = pairing(midi)
            named = sum(1 for t in midi.tracks[1:] if not is_telling(t.name))
            grid = "%.1f%%" % (100 * on_grid(midi, rows_per_beat)) if speed in (3, 4, 5) else "-"
            said, wrong = musescore(scratch, programs)
            row.append("%d/%d, %d, %d, %d, %d, %d, %s, %s, %s" % (lacking, instrument_tracks, opened, empty, silent,
                                                                repeated_tempos(midi), named, grid, said, wrong))
        return row


def main(argv):
    build, plain, modules, doc = figures.command_line(argv)
    rows = [measure(build, plain, m) for m in modules]
    lines = ["Each cell: tracks without their own program / instrument tracks, open note-ons, notes of no length, "
             "note-offs of silent keys, repeated tempos, tracks named by a number or a credit, onsets on the grid "
             "(speed 3 to 5), MuseScore's note-off complaints, MuseScore parts of another program.",
             "",
             "| module | speed | before | printed |",
             "|---|---|---|---|"]
    lines += ["| %s |" % " | ".join(row) for row in rows]
    figures.publish("\n".join(lines), doc, BEGIN, END)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

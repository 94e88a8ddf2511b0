#!/usr/bin/python3
"""Converts every module of a corpus and checks each MIDI file.

check_real_modules.py <kelvano> <corpus dir> <kelvano.ini> <kelvano-instruments>: each *.it file must
convert with exit status 0 and the strict checker must read the MIDI file, and
a configuration with lines that only draw warnings must give the same bytes,
with one warning each, and so must one with empty [instruments], [song] and
[sound] sections and transposes by 0, with no word at all; with the [instruments] section that
kelvano-instruments prints for it, the file must read cleanly too, and so must
the file of tracks that [midi] format=1 asks for: its tracks merged by tick
hold the same events, and every track after the first is named "<n>: ...". (Whether the notes are those of the rows the song plays is checked against
libopenmpt by the reference tests.) Exit status 77 (skipped) when the corpus
directory holds no module.

cell_counts() reads a module's cells on its own, for the benchmark.
"""
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_midi  # noqa: E402


def word(data, at):
    return struct.unpack_from("<H", data, at)[0] if at + 2 <= len(data) else 0


def dword(data, at):
    if at + 4 <= len(data):
        return struct.unpack_from("<I", data, at)[0]
    return 0


def pattern_cells(rows, packed):
    """(cells, cells with a key 0..119) in one pattern's packed data."""
    last_mask = [0] * 64
    last_note = [255] * 64
    cells, count, row, i = 0, 0, 0, 0
    while i < len(packed) and row < rows:
        b = packed[i]
        i += 1
        if b == 0:
            row += 1
            continue
        ch = (b - 1) & 63
        if b & 0x80:
            if i >= len(packed):
                break
            last_mask[ch] = packed[i]
            i += 1
        mask = last_mask[ch]
        need = (mask & 1) + ((mask >> 1) & 1) + ((mask >> 2) & 1) + 2 * ((mask >> 3) & 1)
        if i + need > len(packed):
            break
        note = None
        if mask & 1:
            note = last_note[ch] = packed[i]
        elif mask & 0x10:
            note = last_note[ch]
        i += need
        cells += 1
        if note is not None and note <= 119:
            count += 1
    return cells, count


def cell_counts(data):
    """(cells, cells with a key) in the order entries, each taken once in list order."""
    orders_stored, instruments, samples, patterns = struct.unpack_from("<4H", data, 0x20)
    orders = []
    for o in data[0xC0:0xC0 + min(orders_stored, 255)]:
        if o == 255:
            break
        orders.append(o)
    if not orders:
        orders = [0]
    total = [0, 0]
    for p in orders:
        if p == 254 or p >= patterns:
            continue
        at = dword(data, 0xC0 + orders_stored + 4 * instruments + 4 * samples + 4 * p)
        if at == 0 or at + 8 > len(data):
            continue
        length, rows = word(data, at), word(data, at + 2)
        cells, keys = pattern_cells(rows, data[at + 8:at + 8 + length])
        total[0] += cells
        total[1] += keys
    return tuple(total)


# Lines that only draw warnings: with them the configuration reads as without.
WARNED_LINES = ["chan=4,5", "channel =5,7", "   ", "  ; note", "channel=1, 2", "channel=10,2 ;remark"]


def convert(kelvano, scratch, config_text):
    with open(os.path.join(scratch, "kelvano.ini"), "w") as f:
        f.write(config_text)
    run = subprocess.run([kelvano, "song.it", "song.mid"], cwd=scratch, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        raise ValueError("exit status %d" % run.returncode)
    with open(os.path.join(scratch, "song.mid"), "rb") as f:
        return f.read(), run.stderr


def as_tracks(config_text):
    """The configuration with its printed [midi] section's format=1 line (the last) taken in, as its comment says."""
    if "\n; format=1\n" not in config_text:
        raise ValueError("no format=1 comment to take in")
    at = config_text.rindex("\n; format=1\n")
    return config_text[:at] + "\nformat=1\n" + config_text[at + len("\n; format=1\n"):]


def check_tracks(kelvano, scratch, config_text):
    """The file of format 1 against the file of format 0, both with every event kept; then with repeats dropped,
    each track without them."""
    kept = config_text.replace("repeats=drop", "repeats=keep")
    convert(kelvano, scratch, kept)
    single = sorted(check_midi.events_by_tick(os.path.join(scratch, "song.mid")))
    _, said = convert(kelvano, scratch, as_tracks(kept))
    if said:
        raise ValueError("format=1 drew words: %s" % said)
    path = os.path.join(scratch, "song.mid")
    check_midi.check(path)
    differ = check_midi.tracks_differ(check_midi.events_by_tick(path), single)
    if differ:
        raise ValueError("format=1 against format=0: " + differ)
    names = [e[1][3:] for e in check_midi.events_by_tick(path, True) if e[1][:2] == b"\xff\x03"]
    # Past the first, "<number>: <name>", the name never a number alone.
    if len(names) < 2 or not all(re.fullmatch(rb"\d+: .*[A-Za-z\x80-\xff].*", n) for n in names[1:]):
        raise ValueError("tracks named %s" % names)
    _, said = convert(kelvano, scratch, as_tracks(config_text))
    if said:
        raise ValueError("format=1 drew words: %s" % said)
    check_midi.check(path)
    for problem in (check_midi.pairing_problem(path), check_midi.first_repeat(path)):
        if problem:
            raise ValueError("format=1: " + problem)
    # Every instrument is listed with its program: each track holds it, as readers of one track need.
    lacking = check_midi.tracks_without_programs(path)
    if lacking:
        raise ValueError("format=1: tracks %s play before any program of their own" % lacking)


def main(argv):
    kelvano, corpus, config, suggester = argv[1:5]
    modules = sorted(glob.glob(os.path.join(corpus, "*.it")))
    if not modules:
        print("no modules in %s" % corpus)
        return 77
    with open(config) as f:
        plain = f.read()
    warned = plain.rstrip("\n") + "\n" + "\n".join(WARNED_LINES) + "\n"
    empty_sections = (plain.rstrip("\n") + "\n[instruments]\n; none listed\ntranspose=1,0\ntranspose=2,+0\n"
                      "transpose=255,-0\n[song]\n[sound]\n")
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        for module in modules:
            name = os.path.basename(module)
            shutil.copy(module, os.path.join(scratch, "song.it"))
            try:
                midi, _ = convert(kelvano, scratch, plain)
                notes = check_midi.check(os.path.join(scratch, "song.mid"))
                # Warnings are words on standard error only: the file stays byte for byte.
                midi_warned, said = convert(kelvano, scratch, warned)
                if midi_warned != midi:
                    raise ValueError("the warned configuration changed the file")
                if len(said.splitlines()) != len(WARNED_LINES):
                    raise ValueError("expected %d warnings, got: %s" % (len(WARNED_LINES), said))
                midi_empty, said = convert(kelvano, scratch, empty_sections)
                if midi_empty != midi or said:
                    raise ValueError("empty sections and moves by 0 changed the run: %s" % said)
                section = subprocess.run([suggester, "song.it"], cwd=scratch, stdout=subprocess.PIPE, check=True,
                                         text=True).stdout
                # Retriggered, every strike is a note; merged (as printed), every note opens and closes.
                # Counted with a bend a row: slides=module glides where a tone portamento
                # goes and strikes a note again past the bend range.
                by_rows = section.replace("slides=module", "slides=row")
                retriggered = by_rows.replace("overlaps=merge", "overlaps=retrigger")
                convert(kelvano, scratch, plain.rstrip("\n") + "\n" + retriggered)
                mapped_notes = check_midi.check(os.path.join(scratch, "song.mid"))
                convert(kelvano, scratch, plain.rstrip("\n") + "\n" + by_rows)
                merged_notes = check_midi.check(os.path.join(scratch, "song.mid"))
                _, said = convert(kelvano, scratch, plain.rstrip("\n") + "\n" + section)
                if said:
                    raise ValueError("the suggested section drew words: %s" % said)
                check_midi.check(os.path.join(scratch, "song.mid"))
                for problem in (check_midi.pairing_problem(os.path.join(scratch, "song.mid")),
                                check_midi.first_repeat(os.path.join(scratch, "song.mid"))):
                    if problem:
                        raise ValueError("with the suggested section: " + problem)
                if mapped_notes != notes or merged_notes > notes:
                    raise ValueError("%d notes with the suggested section (%d merged), %d without" %
                                     (mapped_notes, merged_notes, notes))
                check_tracks(kelvano, scratch, plain.rstrip("\n") + "\n" + section)
                print("%s: %d notes" % (name, notes))
            except Exception as error:
                print("%s: FAILED: %s" % (name, error))
                failures += 1
    print("%d modules, %d failed" % (len(modules), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

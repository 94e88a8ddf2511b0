#!/usr/bin/python3
"""Strict independent check of MIDI files written by kelvano.

Reads each file with mido (which rejects malformed events and data bytes of
0x80 or more) and checks what mido leaves to the caller: format 0 with one
track, a track chunk whose length is the file size less 22, exactly one end of
track, as the last event. With --count-notes prints the number of note-ons
(velocity above 0) of each file. Exit status 1 on the first failure.
"""
import struct
import sys

import mido


def check(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 22 or data[:4] != b"MThd" or data[14:18] != b"MTrk":
        raise ValueError("no MIDI prologue")
    length = struct.unpack(">I", data[18:22])[0]
    if length != len(data) - 22:
        raise ValueError("track length %d, file size less 22 is %d" % (length, len(data) - 22))
    midi = mido.MidiFile(path, clip=False)
    if midi.type != 0 or len(midi.tracks) != 1 or midi.ticks_per_beat != 120:
        raise ValueError("not format 0 with one track at 120 ticks")
    track = midi.tracks[0]
    ends = [i for i, m in enumerate(track) if m.type == "end_of_track"]
    if ends != [len(track) - 1]:
        raise ValueError("end of track not once and last")
    return sum(1 for m in track if m.type == "note_on" and m.velocity > 0)


def main(argv):
    count = "--count-notes" in argv
    for path in [a for a in argv[1:] if a != "--count-notes"]:
        try:
            notes = check(path)
        except Exception as error:  # any complaint of the parser fails the file
            print("%s: %s" % (path, error))
            return 1
        if count:
            print(notes)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

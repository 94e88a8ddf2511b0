#!/usr/bin/python3
"""Strict independent check of MIDI files written by kelvano.

Reads each file with mido (which rejects malformed events and data bytes of
0x80 or more) and checks what mido leaves to the caller: format 0 with one
track, or format 1 with the tracks its header counts; track chunks that fill
the file to its last byte, each with exactly one end of track, as its last
event. With --count-notes prints the number of note-ons (velocity above 0)
of each file. Exit status 1 on the first failure.

events_by_tick() gives a file's events as (absolute tick, message bytes),
tracks merged by tick, for comparing a file of format 1 with one of format 0.
"""
import collections
import struct
import sys

import mido


def check_chunks(data):
    """The number of track chunks, each of which must fit the file; none may be left over."""
    if len(data) < 14 or data[:8] != b"MThd\x00\x00\x00\x06":
        raise ValueError("no MIDI header")
    fmt, tracks, division = struct.unpack(">3H", data[8:14])
    at, count = 14, 0
    while at < len(data):
        if data[at:at + 4] != b"MTrk" or at + 8 > len(data):
            raise ValueError("no track chunk at byte %d" % at)
        length = struct.unpack(">I", data[at + 4:at + 8])[0]
        if at + 8 + length > len(data):
            raise ValueError("track length %d, file has %d bytes after byte %d" % (length, len(data) - at - 8, at))
        at += 8 + length
        count += 1
    # Ticks a quarter note: 120, or the beat grid's (never a time code's, whose top bit is set).
    if count != tracks or not 0 < division < 0x8000 or fmt not in (0, 1) or (fmt == 0 and tracks != 1):
        raise ValueError("format %d with %d tracks at %d ticks, %d chunks" % (fmt, tracks, division, count))
    return fmt


def check(path):
    with open(path, "rb") as f:
        data = f.read()
    fmt = check_chunks(data)
    midi = mido.MidiFile(path, clip=False)
    if midi.type != fmt or midi.ticks_per_beat != struct.unpack(">H", data[12:14])[0]:
        raise ValueError("mido reads format %d at %d ticks" % (midi.type, midi.ticks_per_beat))
    for track in midi.tracks:
        ends = [i for i, m in enumerate(track) if m.type == "end_of_track"]
        if ends != [len(track) - 1]:
            raise ValueError("end of track not once and last")
    return sum(1 for track in midi.tracks for m in track if m.type == "note_on" and m.velocity > 0)


def events_by_tick(path, with_track_names=False):
    """Every event but ends of track (and track names, unless asked) as (tick, bytes), tracks merged by tick,
    track 1 first, each track's order kept."""
    midi = mido.MidiFile(path, clip=False)
    merged = []
    for number, track in enumerate(midi.tracks):
        tick = 0
        for order, message in enumerate(track):
            tick += message.time
            if message.type == "end_of_track" or (message.type == "track_name" and not with_track_names):
                continue
            merged.append((tick, number, order, bytes(message.bin())))
    merged.sort()
    return [(tick, data) for tick, _, _, data in merged]


def pairing_problem(path):
    """"" where, in each track, every note-on (velocity above 0) is ended by a later note-off of its channel and
    key and every note-off ends a key that sounds there, no note starting and ending at one tick; else the
    first fault."""
    for number, track in enumerate(mido.MidiFile(path, clip=False).tracks):
        tick = 0
        sounding = {}
        for message in track:
            tick += message.time
            if message.type not in ("note_on", "note_off"):
                continue
            key = (message.channel, message.note)
            if message.type == "note_on" and message.velocity > 0:
                if key in sounding:
                    return "track %d: key %r struck at %d while it sounds" % (number, key, tick)
                sounding[key] = tick
            elif key not in sounding:
                return "track %d: a note-off at %d for key %r, which does not sound" % (number, tick, key)
            elif sounding.pop(key) == tick:
                return "track %d: key %r starts and ends at %d" % (number, key, tick)
        if sounding:
            return "track %d: keys %r never end" % (number, sorted(sounding))
    return ""


def tracks_without_programs(path):
    """The instrument tracks (past the first) in which a note sounds before any program change of its channel."""
    lacking = []
    for number, track in enumerate(mido.MidiFile(path, clip=False).tracks[1:], start=1):
        programmed = set()
        for message in track:
            if message.type == "program_change":
                programmed.add(message.channel)
            elif message.type == "note_on" and message.velocity > 0 and message.channel not in programmed:
                lacking.append(number)
                break
    return lacking


def first_repeat(path):
    """"" where no track holds an event that changes nothing there: a tempo in force or a second one at a tick, a
    controller or program at the value in force on its channel, one for a channel that plays no note; else the
    first."""
    midi = mido.MidiFile(path, clip=False)
    playing = {m.channel for track in midi.tracks for m in track if m.type == "note_on" and m.velocity > 0}
    for number, track in enumerate(midi.tracks):
        tick, tempo, tempo_at, in_force = 0, None, None, {}
        for message in track:
            tick += message.time
            if message.type == "set_tempo":
                if tempo_at == tick or message.tempo == tempo:
                    return "track %d: a tempo that changes nothing at %d" % (number, tick)
                tempo, tempo_at = message.tempo, tick
            elif message.type in ("control_change", "program_change"):
                if message.channel not in playing:
                    return "track %d: a message for silent channel %d at %d" % (number, message.channel, tick)
                slot, value = ((message.channel, message.control), message.value) if message.type == "control_change" \
                    else ((message.channel, "program"), message.program)
                if in_force.get(slot) == value:
                    return "track %d: %s at %d repeats the value in force" % (number, message.type, tick)
                in_force[slot] = value
    return ""


SET_UP_CONTROLLERS = (0, 7, 10)


def tracks_differ(tracks, single):
    """"" where the events of a file of tracks (as events_by_tick gives them) are the file of one track's, less
    only what makes each track whole: a bank, program, volume or pan more, and a note-off a tick earlier (where
    another track's note of its key begins at its tick); else what differs."""
    left = collections.Counter(e for e in single if e[1][:2] != b"\xff\x58")
    offs = []
    for tick, data in tracks:
        if data[:2] == b"\xff\x58":
            continue
        kind = data[0] & 0xF0
        if kind == 0x80:
            offs.append((tick, data))
        elif left[(tick, data)] > 0:
            left[(tick, data)] -= 1
        elif not (kind == 0xC0 or (kind == 0xB0 and data[1] in SET_UP_CONTROLLERS)):
            return "the tracks' event %r at %d is not the one track's" % (data, tick)
    for tick, data in sorted(offs, reverse=True):
        for at in (tick, tick + 1):
            if left[(at, data)] > 0:
                left[(at, data)] -= 1
                break
        else:
            return "the tracks' note-off %r at %d is not the one track's" % (data, tick)
    rest = [e for e, n in left.items() if n > 0]
    return "the one track's event %r is not in the tracks" % (rest[0],) if rest else ""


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

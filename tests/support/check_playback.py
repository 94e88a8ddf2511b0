#!/usr/bin/python3
"""Plays a MIDI file with a real synthesizer and checks what is heard.

check_playback.py <kelvano> <module> <kelvano.ini> <soundfont>: converts the
module in a scratch directory, renders the MIDI file with fluidsynth to a WAV
file, then checks that the audio is not silent and that it is heard for at
least the song's length (from the file's tempo map, read by mido) and at most
3 seconds longer. The audio's end is its last sample above -54 dBFS, since
fluidsynth pads the rendering with near-silence while its reverb dies away.
Exit status 77 (skipped) when fluidsynth or the sound font is missing.
"""
import array
import os
import shutil
import subprocess
import sys
import tempfile
import wave

import mido

THRESHOLD = 64  # of 32767


def heard_seconds(path):
    with wave.open(path) as w:
        rate, channels = w.getframerate(), w.getnchannels()
        if w.getsampwidth() != 2:
            raise ValueError("expected 16-bit audio")
        samples = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        samples.byteswap()
    last = max((i for i, s in enumerate(samples) if abs(s) > THRESHOLD), default=-1)
    peak = max((abs(s) for s in samples), default=0)
    return (last + 1) / channels / rate, peak


def main(argv):
    kelvano, module, config, soundfont = argv[1:5]
    if shutil.which("fluidsynth") is None or not os.path.exists(soundfont):
        print("fluidsynth or %s missing" % soundfont)
        return 77
    with tempfile.TemporaryDirectory() as scratch:
        shutil.copy(config, os.path.join(scratch, "kelvano.ini"))
        shutil.copy(module, os.path.join(scratch, "song.it"))
        subprocess.run([kelvano, "song.it", "song.mid"], cwd=scratch, check=True, stdout=subprocess.DEVNULL)
        midi_file = os.path.join(scratch, "song.mid")
        song = mido.MidiFile(midi_file).length
        wav = os.path.join(scratch, "out.wav")
        subprocess.run(["fluidsynth", "-ni", "-q", "-F", wav, "-r", "22050", soundfont, midi_file],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        heard, peak = heard_seconds(wav)
    print("song %.3f s, heard %.3f s, peak %d" % (song, heard, peak))
    if peak <= THRESHOLD:
        print("silent")
        return 1
    if not song <= heard <= song + 3.0:
        print("heard for %.3f s, the song lasts %.3f s" % (heard, song))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

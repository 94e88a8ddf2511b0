#!/usr/bin/python3
"""How the converted songs sound beside their modules.

measure-songs.py <build folder> <kelvano.ini> <module or folder>... [--write-doc <page>]

For each module: rendered by libopenmpt, and its MIDI file rendered by
fluidsynth with the FluidR3_GM sound font, converted these ways: with the
channel map alone ("map"), with the instrument lines that kelvano-instruments
prints but not its tuning and [sound] lines ("names"), with all it prints but
its slides=module line ("rows": a bend a row, as without the line), with all it
prints ("tuned"), and with the section it prints for a SoundFont of the
module's own samples, played with that SoundFont ("own"). sound_measure compares each pair (pitch classes after aligning
onsets, levels, length). A second table counts notes: those of unpitched
samples (drum_notes) and how many the printed section sends to channel 10,
and the note-ons that strike a key already sounding on its MIDI channel.
Prints the tables and the means; with --write-doc they also replace those
between the page's markers. It measures, it does not judge: no figure makes
it fail.
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import figures  # noqa: E402

SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
WAYS = ("map", "names", "rows", "tuned", "own")
BEGIN, END = "<!-- sound figures: begin -->", "<!-- sound figures: end -->"


SOUND_KEYS = ("transpose=", "bends=", "overlaps=", "ends=", "velocity=", "notemap=", "channelvolume=", "cuts=", "slides=")


def without_beat(section):
    return "".join(line for line in section.splitlines(True) if not line.startswith("beat="))


def without_slides(section):
    return "".join(line for line in section.splitlines(True) if not line.startswith("slides="))


def untuned(section):
    return "".join(line for line in section.splitlines(True) if not line.startswith(SOUND_KEYS))


def struck_while_sounding(path):
    """Note-ons on a key that sounds already on its channel, in any track."""
    import mido
    sounding, struck = {}, 0
    for message in mido.merge_tracks(mido.MidiFile(path).tracks):
        if message.type not in ("note_on", "note_off"):
            continue
        key = (message.channel, message.note)
        if message.type == "note_on" and message.velocity > 0:
            struck += sounding.get(key, 0) > 0
            sounding[key] = sounding.get(key, 0) + 1
        else:
            sounding[key] = 0
    return struck


def figures_of(line):
    return {key: value for key, value in (part.split("=") for part in line.split())}


def measure(build, plain, module):
    with tempfile.TemporaryDirectory() as scratch:
        shutil.copy(module, os.path.join(scratch, "song.it"))
        section = subprocess.run([os.path.join(build, "kelvano-instruments"), "song.it"], cwd=scratch, check=True,
                                 stdout=subprocess.PIPE, text=True).stdout
        # The section that plays with a SoundFont of the module's own samples, and that SoundFont.
        own = subprocess.run([os.path.join(build, "kelvano-instruments"), "--soundfont", "own.sf2", "song.it"],
                             cwd=scratch, check=True, stdout=subprocess.PIPE, text=True).stdout
        # beat=rows is for notation: it writes a tempo event at each change of speed, and fluidsynth's
        # player rounds each one to a millisecond (a song that swings its speed every row drifts by
        # 0.2 s a minute there), which would be measured as the conversion's fault.
        section, own = without_beat(section), without_beat(own)
        configs = {"map": plain, "names": plain + untuned(section), "rows": plain + without_slides(section),
                   "tuned": plain + section, "own": plain + own}
        result = {}
        for way in WAYS:
            with open(os.path.join(scratch, "kelvano.ini"), "w") as f:
                f.write(configs[way])
            subprocess.run([os.path.join(build, "kelvano"), "song.it", way + ".mid"], cwd=scratch, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            font = os.path.join(scratch, "own.sf2") if way == "own" else SOUND_FONT
            subprocess.run(["fluidsynth", "-ni", "-F", way + ".wav", "-r", "22050", font, way + ".mid"],
                           cwd=scratch, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            line = subprocess.run([os.path.join(build, "sound_measure"), "song.it", way + ".wav"], cwd=scratch,
                                  check=True, stdout=subprocess.PIPE, text=True).stdout
            result[way] = figures_of(line)
            result[way]["struck"] = struck_while_sounding(os.path.join(scratch, way + ".mid"))
        drums = subprocess.run([os.path.join(build, "drum_notes"), "song.it"], cwd=scratch, check=True,
                               stdout=subprocess.PIPE, text=True).stdout
        result["drums"] = figures_of(drums)
        return os.path.basename(module), result


def table(results):
    head = "| module | " + " | ".join("%s: chroma, loudness, key" % way for way in WAYS) + " |"
    rows = [head, "|---" * (1 + len(WAYS)) + "|"]
    for name, result in results:
        cells = []
        for way in WAYS:
            f = result[way]
            key = "%+d" % int(f["rotation"]) if f["another_key"] == "yes" else "same"
            cells.append("%s, %s, %s" % (f["chroma"], f["loudness"], key))
        rows.append("| %s | %s |" % (name, " | ".join(cells)))
    means = []
    for way in WAYS:
        chroma = sum(float(r[way]["chroma"]) for _, r in results) / len(results)
        loudness = sum(float(r[way]["loudness"]) for _, r in results) / len(results)
        other = sum(r[way]["another_key"] == "yes" for _, r in results)
        means.append("%.3f, %.3f, %d in another key" % (chroma, loudness, other))
    rows.append("| mean of %d | %s |" % (len(results), " | ".join(means)))
    rows += ["", "| module | notes of unpitched samples | on channel 10 | " +
             " | ".join("%s: keys struck while sounding" % way for way in WAYS) + " |", "|---" * (3 + len(WAYS)) + "|"]
    totals = [0, 0] + [0] * len(WAYS)
    for name, result in results:
        counts = [int(result["drums"]["drum_notes"]), int(result["drums"]["on_ten"])] + \
                 [result[way]["struck"] for way in WAYS]
        totals = [t + c for t, c in zip(totals, counts)]
        rows.append("| %s | %s |" % (name, " | ".join(str(c) for c in counts)))
    share = " (%.1f %%)" % (100.0 * totals[1] / totals[0]) if totals[0] else ""
    rows.append("| all | %d | %d%s | %s |" % (totals[0], totals[1], share, " | ".join(str(t) for t in totals[2:])))
    return "\n".join(rows) + "\n"


def main(argv):
    page = None
    if "--write-doc" in argv:
        at = argv.index("--write-doc")
        page = argv[at + 1]
        argv = argv[:at] + argv[at + 2:]
    if len(argv) < 4:
        print(__doc__)
        return 2
    build, ini = os.path.abspath(argv[1]), argv[2]
    with open(ini) as f:
        plain = f.read().rstrip("\n") + "\n"
    modules = figures.modules_in(argv[3:])
    if not modules:
        print("no modules")
        return 2
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        results = list(pool.map(lambda m: measure(build, plain, m), modules))
    text = table(results)
    print(text, end="")
    if page:
        figures.write_between_markers(page, BEGIN, END, text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

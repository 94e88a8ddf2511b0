"""kelvano for Python: the module's calls against the programs' output, its
errors and warnings, calls at once, and the folder converter."""
import concurrent.futures
import csv
import json
import os
import shutil
import subprocess
import sys
import threading
import warnings

import mido
import pytest

import kelvano
from kelvano import __main__ as command

KELVANO = os.environ["KELVANO_BINARY"]
INSTRUMENTS = os.environ["KELVANO_INSTRUMENTS_BINARY"]
EXAMPLES = os.environ["EXAMPLES_DIR"]
CORPUS = os.environ.get("CORPUS_DIR", "")


def modules():
    found = [os.path.join(EXAMPLES, "example.it")]
    if os.path.isdir(CORPUS):
        found += sorted(os.path.join(CORPUS, name) for name in os.listdir(CORPUS) if name.endswith(".it"))
    return found


def program_output(module, config, tmp_path):
    shutil.copy(module, tmp_path / "song.it")
    (tmp_path / "kelvano.ini").write_text(config, encoding="latin-1")
    run = subprocess.run([KELVANO, "song.it", "song.mid"], cwd=tmp_path, capture_output=True)
    assert run.returncode == 0, run.stdout
    return (tmp_path / "song.mid").read_bytes()


@pytest.mark.parametrize("module", modules(), ids=os.path.basename)
def test_convert_gives_the_programs_bytes_and_mido_reads_them(module, tmp_path):
    config = open(os.path.join(EXAMPLES, "kelvano.ini"), encoding="latin-1").read()
    printed = config + kelvano.suggest(module)
    for text in (config, printed, printed + "\n[midi]\nformat=1\n"):
        made = kelvano.convert(module, text, "song.it", warnings=[])
        assert made == program_output(module, text, tmp_path)
        (tmp_path / "made.mid").write_bytes(made)
        assert sum(len(track) for track in mido.MidiFile(tmp_path / "made.mid").tracks) > 0
    suggested = subprocess.run([INSTRUMENTS, module], capture_output=True, text=True, errors="replace").stdout
    assert kelvano.suggest(module) == suggested


def test_suggest_with_a_soundfont_writes_what_the_program_writes(tmp_path):
    module = os.path.join(EXAMPLES, "example.it")
    sections = kelvano.suggest(module, soundfont=str(tmp_path / "mine.sf2"))
    run = subprocess.run([INSTRUMENTS, "--soundfont", "theirs.sf2", module], cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert sections == run.stdout.replace("theirs.sf2", str(tmp_path / "mine.sf2"))
    assert (tmp_path / "mine.sf2").read_bytes() == (tmp_path / "theirs.sf2").read_bytes()
    assert sorted(os.listdir(tmp_path)) == ["mine.sf2", "theirs.sf2"]
    with pytest.raises(kelvano.Error):
        kelvano.suggest(b"no module", soundfont=str(tmp_path / "none.sf2"))
    assert not (tmp_path / "none.sf2").exists()


def test_bad_input_raises_with_the_errors_number():
    cases = [(b"no module", None, 1), (b"IMPM" + bytes(200), None, 7),
             (open(os.path.join(EXAMPLES, "example.it"), "rb").read(), "[other]\n", 203)]
    for data, config, number in cases:
        with pytest.raises(kelvano.Error) as raised:
            kelvano.convert(data, config)
        assert raised.value.number == number
        assert raised.value.text
    with pytest.raises(kelvano.Error) as raised:
        kelvano.convert(b"Extended Module: a song")
    assert "FastTracker 2" in raised.value.reason
    with pytest.raises(FileNotFoundError):
        kelvano.convert("/nonexistent/song.it")


def test_warnings_go_to_a_list_or_each_through_pythons_warnings():
    data = open(os.path.join(EXAMPLES, "example.it"), "rb").read()
    config = "[channels]\nchannel=70,1\nchannel=70,1\n"
    lines = []
    kelvano.convert(data, config, warnings=lines)
    assert lines == ['kelvano.ini:%d: "channel=70,1": tracker channel must be 1 to 64 and MIDI channel 1 to 16; '
                     'line ignored' % n for n in (2, 3)]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("default")
        kelvano.convert(data, config)
        kelvano.convert(data, config)
    assert [str(w.message)[:14] for w in caught] == ["kelvano.ini:2:", "kelvano.ini:3:"] * 2
    assert all(w.category is kelvano.KelvanoWarning for w in caught)


def convert_in_worker(path):
    return kelvano.convert(path, "[channels]\n[sound]\noverlaps=retrigger\n[midi]\nformat=1\n")


def test_threads_and_processes_at_once_give_the_same_bytes():
    path = modules()[-1]
    alone = convert_in_worker(path)
    made = [None] * 4
    threads = [threading.Thread(target=lambda i=i: made.__setitem__(i, convert_in_worker(path))) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert made == [alone] * 4
    with concurrent.futures.ProcessPoolExecutor(max_workers=3) as pool:
        assert list(pool.map(convert_in_worker, [path] * 3)) == [alone] * 3


def test_songs_and_the_version():
    songs = kelvano.songs(os.path.join(EXAMPLES, "example.it"))
    assert len(songs) >= 1 and songs[0].first_entry == 0 and songs[0].seconds > 0
    version = subprocess.run([INSTRUMENTS, "--version"], capture_output=True, text=True).stdout.split()[-1]
    assert kelvano.__version__ == version == kelvano.library_version()


def test_a_folder_converts_with_its_failures_said(tmp_path, capsys):
    music = tmp_path / "music"
    (music / "sub").mkdir(parents=True)
    example = open(os.path.join(EXAMPLES, "example.it"), "rb").read()
    (music / "one.it").write_bytes(example)
    (music / "sub" / "two.it").write_bytes(example)
    (music / "broken.it").write_bytes(b"IMPM" + bytes(200))  # no order, no pattern: no data
    (music / "gone.it").symlink_to(tmp_path / "nowhere.it")  # cannot be read
    (music / "notes.txt").write_text("not a module")
    out = tmp_path / "out"
    report = tmp_path / "report.json"
    status = command.main(["convert", str(music), "--out", str(out), "--report", str(report), "--jobs", "2"])
    assert status == 1
    assert sorted(os.path.relpath(os.path.join(d, f), out) for d, _, fs in os.walk(out) for f in fs) == \
        ["one.mid", os.path.join("sub", "two.mid")]
    rows = {os.path.basename(row["module"]): row for row in json.loads(report.read_text())}
    assert sorted(rows) == ["broken.it", "gone.it", "one.it", "two.it"]
    assert rows["broken.it"]["status"] == "failed" and rows["broken.it"]["error"].startswith("error 7: No data")
    assert rows["gone.it"]["status"] == "failed" and rows["gone.it"]["error"] == "cannot be read"
    assert rows["one.it"]["status"] == "converted" and rows["one.it"]["notes"] > 0 and rows["one.it"]["length"] > 0
    printed = capsys.readouterr()
    assert printed.out.startswith("2 converted, 2 failed, 0 kept, ")
    assert "broken.it: error 7" in printed.err
    # Outputs there already are kept unless asked; a CSV report says so.
    (out / "one.mid").write_bytes(b"mine")
    assert command.main(["convert", str(music / "one.it"), "--out", str(out), "--report", str(tmp_path / "r.csv")]) == 0
    assert (out / "one.mid").read_bytes() == b"mine"
    assert [row["status"] for row in csv.DictReader(open(tmp_path / "r.csv"))] == ["kept"]
    assert command.main(["convert", str(music / "one.it"), "--out", str(out), "--force"]) == 0
    assert (out / "one.mid").read_bytes() == kelvano.convert(example, name="one.it")


def protracker_module(notes):
    """A ProTracker module of four channels and one pattern: `notes` as (row, channel, period, sample) on
    sample 1, 2000 bytes of a square wave."""
    header = b"kelvano test".ljust(20, b"\0")
    sample = b"square".ljust(22, b"\0") + (1000).to_bytes(2, "big") + bytes([0, 64]) + (0).to_bytes(2, "big") + \
        (1).to_bytes(2, "big")
    header += sample + bytes(30) * 30 + bytes([1, 127]) + bytes(128) + b"M.K."
    pattern = bytearray(1024)
    for row, channel, period, number in notes:
        at = (row * 4 + channel) * 4
        pattern[at:at + 4] = bytes([(number & 0xF0) | period >> 8, period & 0xFF, (number & 0x0F) << 4, 0])
    return header + bytes(pattern) + (b"\x40" * 8 + b"\xc0" * 8) * 125


def test_a_folder_converts_the_formats_that_its_configuration_asks_for(tmp_path, capsys):
    music = tmp_path / "music"
    music.mkdir()
    (music / "one.it").write_bytes(open(os.path.join(EXAMPLES, "example.it"), "rb").read())
    (music / "tune.mod").write_bytes(protracker_module([(0, 0, 428, 1), (8, 1, 320, 1)]))
    assert kelvano.format_of((music / "tune.mod").read_bytes()[:1084]) == "mod"
    assert not kelvano.is_module((music / "tune.mod").read_bytes()[:1084])
    config = tmp_path / "kelvano.ini"
    cases = [("[channels]\n", ["one.mid"]),
             ("[channels]\n[input]\nformats=xm, MOD\n", ["one.mid", "tune.mid"])]
    for text, outputs in cases:
        config.write_text(text)
        out = tmp_path / ("out%d" % len(outputs))
        assert command.main(["convert", str(music), "--out", str(out), "--config", str(config)]) == 0
        assert sorted(os.listdir(out)) == outputs
    # Its own printed sections name each module's format.
    assert command.main(["convert", str(music), "--out", str(tmp_path / "suggested"), "--suggest"]) == 0
    assert sorted(os.listdir(tmp_path / "suggested")) == ["one.mid", "tune.mid"]
    assert mido.MidiFile(str(tmp_path / "suggested" / "tune.mid")).length > 0


def test_two_modules_of_one_output_name_get_names_of_their_own(tmp_path):
    example = open(os.path.join(EXAMPLES, "example.it"), "rb").read()
    for folder in ("a", "b"):
        (tmp_path / folder).mkdir()
        (tmp_path / folder / "song.it").write_bytes(example)
    out = tmp_path / "out"
    assert command.main(["convert", str(tmp_path / "a" / "song.it"), str(tmp_path / "b" / "song.it"),
                         "--out", str(out), "--suggest"]) == 0
    assert sorted(os.listdir(out)) == ["song.mid", "song~2.mid"]
    assert not [name for name in os.listdir(out) if name.startswith(".kelvano-")]


def test_the_command_line_as_a_user_runs_it(tmp_path):
    run = subprocess.run([sys.executable, "-m", "kelvano", "convert", os.path.join(EXAMPLES, "example.it"),
                          "--out", str(tmp_path)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("1 converted, 0 failed, 0 kept, ")
    assert (tmp_path / "example.mid").exists()

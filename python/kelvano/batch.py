"""A folder of modules converted in one command: every module found into an
output folder, in a pool of processes, with a summary and a report."""
import concurrent.futures
import csv
import json
import os
import struct
import sys
import tempfile
import time
from typing import Dict, List, NamedTuple, Optional

import kelvano

HEAD = 1084  # the bytes that tell a module's format


class Job(NamedTuple):
    source: str  # the module's path
    output: str  # the MIDI file's path
    name: str  # the module's file name, for the sections named after it


class Outcome(NamedTuple):
    module: str
    output: str
    status: str  # "converted", "failed" or "kept"
    error: str
    warnings: List[str]
    seconds: float
    notes: int
    tracks: int
    length: float


ALL_FORMATS = frozenset(("it", "mod", "s3m", "xm"))


def formats_asked(config: str) -> frozenset:
    """Impulse Tracker, and the formats that a formats= line of an [input]
    section of the configuration names (any section of that name, for any
    module: the conversion then tells a module its section does not cover)."""
    asked, within = {"it"}, False
    for line in config.splitlines():
        line = line.strip()
        if line.startswith("["):
            within = line[1:].split("]")[0].split(" ")[0].strip().lower() == "input"
        elif within and "=" in line and not line.startswith(";"):
            key, value = line.split("=", 1)
            if key.strip().lower() == "formats":
                asked |= {word.strip().lower() for word in value.split(",")} & ALL_FORMATS
    return frozenset(asked)


def _looks_like_module(path: str, formats: frozenset) -> Optional[bool]:
    """True for a module of one of `formats`, False for any other file, None
    for one that cannot be read (a failure of its own)."""
    try:
        with open(path, "rb") as f:
            return kelvano.format_of(f.read(HEAD)) in formats
    except OSError:
        return None


def find_jobs(sources: List[str], out: str, formats: frozenset = frozenset(("it",))):
    """The modules of `formats` under `sources` (files, or folders walked
    whole) and the output each gets: its folder below its source kept, its
    full name with .mid; two that would share one output get one of their own
    each. Files that cannot be read come back apart, as failures."""
    found, unreadable = [], []
    for source in sources:
        if os.path.isdir(source):
            for folder, folders, files in os.walk(source):
                folders.sort()
                for name in sorted(files):
                    path = os.path.join(folder, name)
                    found.append((path, os.path.relpath(path, source)))
        else:
            found.append((source, os.path.basename(source)))
    jobs, taken = [], set()
    for path, relative in found:
        told = _looks_like_module(path, formats)
        if told is None:
            unreadable.append(path)
            continue
        if not told:
            continue
        stem = os.path.splitext(relative)[0]
        output = os.path.join(out, stem + ".mid")
        number = 2
        while output.lower() in taken:
            output = os.path.join(out, "%s~%d.mid" % (stem, number))
            number += 1
        taken.add(output.lower())
        jobs.append(Job(path, output, os.path.basename(path)))
    return jobs, unreadable


def midi_facts(data: bytes):
    """The note-ons, tracks and length in seconds of a Standard MIDI File."""
    if len(data) < 14 or data[:4] != b"MThd":
        return 0, 0, 0.0
    tracks, division = struct.unpack(">HH", data[10:14])
    at, notes, longest = 14, 0, 0.0
    tempo_map = [(0, 500000)]  # (tick, microseconds a quarter) of the first track
    track_ends = []
    for index in range(tracks):
        if data[at:at + 4] != b"MTrk":
            break
        length = struct.unpack(">I", data[at + 4:at + 8])[0]
        body, at = data[at + 8:at + 8 + length], at + 8 + length
        tick, i, status = 0, 0, 0
        while i < len(body):
            delta = 0
            while i < len(body):
                byte = body[i]
                i += 1
                delta = delta << 7 | (byte & 0x7F)
                if byte < 0x80:
                    break
            tick += delta
            if i >= len(body):
                break
            if body[i] >= 0x80:
                status = body[i]
                i += 1
            if status == 0xFF:
                kind, size = body[i], body[i + 1]
                i += 2
                if kind == 0x51 and index == 0:
                    tempo_map.append((tick, int.from_bytes(body[i:i + 3], "big")))
                i += size
            elif status in (0xF0, 0xF7):
                i += body[i] + 1
            else:
                width = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
                if status & 0xF0 == 0x90 and i + 1 < len(body) and body[i + 1] > 0:
                    notes += 1
                i += width
        track_ends.append(tick)
    end = max(track_ends) if track_ends else 0
    seconds, last_tick, micros = 0.0, 0, 500000
    for tick, tempo in sorted(tempo_map):
        if tick > end:
            break
        seconds += (tick - last_tick) * micros / 1e6 / division
        last_tick, micros = tick, tempo
    longest = seconds + (end - last_tick) * micros / 1e6 / division
    return notes, tracks, longest


def _write_whole(path: str, data: bytes):
    """Writes `data` to `path` through a file beside it that takes its name
    only when complete: nothing is ever left half written."""
    folder = os.path.dirname(path) or "."
    os.makedirs(folder, exist_ok=True)
    handle, temporary = tempfile.mkstemp(prefix=".kelvano-", dir=folder)
    try:
        with os.fdopen(handle, "wb") as f:
            f.write(data)
        os.chmod(temporary, 0o666 & ~_umask())
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


def convert_one(job: Job, config: str, with_suggestion: bool, force: bool) -> Outcome:
    """One module's conversion, as a worker runs it."""
    start = time.monotonic()
    if not force and os.path.exists(job.output):
        return Outcome(job.source, job.output, "kept", "", [], 0.0, 0, 0, 0.0)
    lines: List[str] = []
    try:
        text = config
        if with_suggestion:
            text = config.rstrip("\n") + "\n" + kelvano.suggest(job.source, name=job.name)
        data = kelvano.convert(job.source, text, job.name, warnings=lines)
        _write_whole(job.output, data)
    except kelvano.Error as error:
        return Outcome(job.source, job.output, "failed", "error %d: %s%s" % (
            error.number, error.text, ": " + error.reason if error.reason else ""), lines,
            time.monotonic() - start, 0, 0, 0.0)
    except OSError as error:
        return Outcome(job.source, job.output, "failed", str(error), lines, time.monotonic() - start, 0, 0, 0.0)
    notes, tracks, length = midi_facts(data)
    return Outcome(job.source, job.output, "converted", "", lines, time.monotonic() - start, notes, tracks, length)


def _progress(total: int):
    """A progress bar where the output is a terminal: tqdm's where it is
    installed, else a line of its own; nothing elsewhere."""
    if not sys.stderr.isatty():
        return lambda: None, lambda: None
    try:
        from tqdm import tqdm
        bar = tqdm(total=total, unit="module", file=sys.stderr)
        return lambda: bar.update(1), bar.close
    except ImportError:
        done = [0]

        def step():
            done[0] += 1
            sys.stderr.write("\r%d of %d modules" % (done[0], total))
            sys.stderr.flush()

        return step, lambda: sys.stderr.write("\n")


def write_report(path: str, outcomes: List[Outcome]):
    rows = [outcome._asdict() for outcome in outcomes]
    if path.endswith(".json"):
        with open(path, "w") as f:
            json.dump(rows, f, indent=1)
        return
    with open(path, "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=list(Outcome._fields))
        writer.writeheader()
        for row in rows:
            row["warnings"] = "\n".join(row["warnings"])
            writer.writerow(row)


def run(sources: List[str], out: str, config: str, with_suggestion: bool, jobs: int, force: bool,
        report: Optional[str]) -> int:
    start = time.monotonic()
    # The printed sections of --suggest ask for each module's own format.
    found, unreadable = find_jobs(sources, out, ALL_FORMATS if with_suggestion else formats_asked(config))
    outcomes: List[Outcome] = [Outcome(path, "", "failed", "cannot be read", [], 0.0, 0, 0, 0.0) for path in unreadable]
    step, close = _progress(len(found))
    with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, jobs)) as pool:
        futures: Dict[concurrent.futures.Future, Job] = {
            pool.submit(convert_one, job, config, with_suggestion, force): job for job in found}
        for future in concurrent.futures.as_completed(futures):
            outcomes.append(future.result())
            step()
    close()
    outcomes.sort(key=lambda outcome: outcome.module)
    for outcome in outcomes:
        for line in outcome.warnings:
            print(line, file=sys.stderr)
        if outcome.status == "failed":
            print("kelvano: %s: %s" % (outcome.module, outcome.error), file=sys.stderr)
    if report:
        write_report(report, outcomes)
    count = {status: sum(1 for o in outcomes if o.status == status) for status in ("converted", "failed", "kept")}
    print("%d converted, %d failed, %d kept, %.2f s" % (count["converted"], count["failed"], count["kept"],
                                                       time.monotonic() - start))
    return 1 if count["failed"] else 0

"""kelvano: Impulse Tracker modules to Standard MIDI Files.

Converts a module into the bytes of a MIDI file as the kelvano program does,
with the settings of a kelvano.ini text; suggests the sections that play a
module as it sounds (what kelvano-instruments prints); lists a module's songs.
It calls libkelvano through its C interface: every call stands alone, and
threads and processes may call it at once.
"""
import os
import threading
import warnings as _warnings
from typing import List, NamedTuple, Optional, Union

from . import _library

__version__ = "1.0.0"
__all__ = ["convert", "suggest", "songs", "is_module", "Error", "KelvanoWarning", "Song", "__version__"]

Module = Union[bytes, bytearray, memoryview, str, "os.PathLike[str]"]

_DEFAULT_CONFIG = "[channels]\n"
_lock = threading.Lock()
_lib = None


def _library_handle():
    global _lib
    with _lock:
        if _lib is None:
            _lib = _library.load()
    return _lib


class Error(Exception):
    """A conversion that failed: `number` is kelvano's error number (1: not an
    IT file, 7: no data, 200 to 203: kelvano.ini's faults), `text` its message
    and `reason` why, where that is known."""

    def __init__(self, number: int, text: str, reason: str = ""):
        super().__init__("kelvano error %d: %s%s" % (number, text, ": " + reason if reason else ""))
        self.number = number
        self.text = text
        self.reason = reason


class KelvanoWarning(UserWarning):
    """A line kelvano writes on standard error: a slip in kelvano.ini, a
    module cut short, a module with further songs."""


class Song(NamedTuple):
    """A song of a module: its first order entry (-1: pattern 0 played
    alone), the rows it reaches and how long it plays."""
    first_entry: int
    rows: int
    seconds: float


def _module_bytes(module: Module):
    """The module's bytes, and the name its path gives it (None for bytes)."""
    if isinstance(module, (bytes, bytearray, memoryview)):
        return bytes(module), None
    path = os.fspath(module)
    with open(path, "rb") as f:
        return f.read(), os.path.basename(path)


class _Result:
    """A library result, freed when the block ends."""

    def __init__(self, lib, handle):
        if not handle:
            raise MemoryError("libkelvano ran out of memory")
        self.lib, self.handle = lib, handle

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.lib.kelvano_result_free(self.handle)

    def warnings(self) -> List[str]:
        count = self.lib.kelvano_result_warning_count(self.handle)
        return [self.lib.kelvano_result_warning(self.handle, i).decode("utf-8", "replace") for i in range(count)]

    def bytes(self) -> bytes:
        import ctypes
        size = ctypes.c_size_t(0)
        data = self.lib.kelvano_result_bytes(self.handle, ctypes.byref(size))
        return ctypes.string_at(data, size.value) if size.value else b""

    def raise_failure(self):
        if self.lib.kelvano_result_ok(self.handle):
            return
        raise Error(self.lib.kelvano_result_error(self.handle),
                    self.lib.kelvano_result_error_text(self.handle).decode("utf-8", "replace"),
                    self.lib.kelvano_result_error_reason(self.handle).decode("utf-8", "replace"))


def _tell(lines: List[str], warnings: Optional[list]):
    if warnings is not None:
        warnings.extend(lines)
        return
    for line in lines:
        # Each line a warning of its own: a fresh registry, so that a line
        # that repeats an earlier one is not filtered out as its repeat.
        _warnings.warn_explicit(line, KelvanoWarning, "kelvano", 0, registry={})


def convert(module: Module, config: Optional[str] = None, name: Optional[str] = None, *,
            warnings: Optional[list] = None) -> bytes:
    """The MIDI file kelvano makes of `module` (its bytes, or a path) with the
    kelvano.ini text `config` (default: a [channels] section alone); `name`
    is the module's name for the sections named after it (default: the path's
    file name). The lines kelvano writes on standard error go to `warnings`
    where a list is given, else each through Python's warnings. Raises Error."""
    data, own_name = _module_bytes(module)
    lib = _library_handle()
    chosen = name if name is not None else own_name
    with _Result(lib, lib.kelvano_convert(data, len(data), (config if config is not None else _DEFAULT_CONFIG).encode(),
                                          chosen.encode() if chosen is not None else None)) as result:
        lines = result.warnings()
        try:
            result.raise_failure()
        finally:
            _tell(lines, warnings)
        return result.bytes()


def suggest(module: Module, named: bool = False, soundfont: Optional[str] = None, name: Optional[str] = None) -> str:
    """What kelvano-instruments prints for `module`: its kelvano.ini sections,
    plain or (with `named`) headed by the module's name (`name`, default the
    path's file name). With `soundfont` (a path), a SoundFont 2 file of the
    module's own samples is written there (whole, or not at all) and the plain
    sections returned are those that play with it, as kelvano-instruments
    --soundfont prints them. Raises Error for a file that is no module kelvano
    reads."""
    data, own_name = _module_bytes(module)
    lib = _library_handle()
    if soundfont is not None:
        path = os.fspath(soundfont)
        with _Result(lib, lib.kelvano_suggest_soundfont(data, len(data), path.encode())) as result:
            result.raise_failure()
            _write_whole(path, result.bytes())
            return lib.kelvano_result_text(result.handle).decode("utf-8", "replace")
    chosen = name if name is not None else own_name
    with _Result(lib, lib.kelvano_suggest(data, len(data), (chosen or "").encode(), 1 if named else 0)) as result:
        lines = result.warnings()
        result.raise_failure()
        _tell(lines, None)
        return result.bytes().decode("utf-8", "replace")


def _write_whole(path: str, data: bytes) -> None:
    """Writes `data` to a new file beside `path` (with the modes the umask
    leaves), then moves it onto `path`: the file is whole, or not there."""
    import secrets
    folder = os.path.dirname(os.path.abspath(path))
    temporary = os.path.join(folder, ".kelvano-" + secrets.token_hex(8))
    handle = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_CLOEXEC", 0), 0o666)
    try:
        with os.fdopen(handle, "wb") as out:
            out.write(data)
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise


def songs(module: Module) -> List[Song]:
    """The module's songs, each with its first order entry, rows and seconds."""
    data, _ = _module_bytes(module)
    lib = _library_handle()
    with _Result(lib, lib.kelvano_songs(data, len(data))) as result:
        result.raise_failure()
        found = []
        song = _library.Song()
        import ctypes
        while lib.kelvano_result_song(result.handle, len(found), ctypes.byref(song)):
            found.append(Song(song.first_entry, song.rows, song.seconds))
        return found


def is_module(head: bytes) -> bool:
    """True where the first bytes of a file (1084 are enough) are a module
    that kelvano converts, told by what they hold, not by a file's name."""
    return format_of(head) == "it"


def format_of(head: bytes) -> Optional[str]:
    """The tracker format of a module whose first bytes (1084 are enough) are
    given: "it", "xm", "s3m" or "mod", told by what they hold; None for any
    other file. kelvano converts the three others where kelvano.ini's [input]
    section asks for them."""
    told = _library_handle().kelvano_format(head, len(head))
    return told.decode() if told else None


def library_version() -> str:
    """The version of the libkelvano loaded."""
    return _library_handle().kelvano_version().decode()

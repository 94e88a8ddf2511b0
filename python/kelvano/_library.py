"""Finds and loads libkelvano, and declares its C interface (kelvano.h) for ctypes."""
import ctypes
import ctypes.util
import os

SONAME = "libkelvano.so.1"


class _Song(ctypes.Structure):
    _fields_ = [("first_entry", ctypes.c_int), ("rows", ctypes.c_long), ("seconds", ctypes.c_double)]


def _candidates():
    named = os.environ.get("KELVANO_LIBRARY")
    if named:
        return [named]
    here = os.path.dirname(os.path.abspath(__file__))
    found = []
    # Installed with the library under one prefix: <prefix>/lib/python3.../site-packages/kelvano.
    for up in range(2, 6):
        prefix = os.path.normpath(os.path.join(here, *[".."] * up))
        for libdir in ("lib", "lib64", os.path.join("lib", "x86_64-linux-gnu")):
            found.append(os.path.join(prefix, libdir, SONAME))
    found = [path for path in found if os.path.exists(path)]
    found.append(SONAME)
    system = ctypes.util.find_library("kelvano")
    if system:
        found.append(system)
    return found


def _declare(lib):
    result = ctypes.c_void_p
    data = ctypes.POINTER(ctypes.c_uint8)
    lib.kelvano_version.restype = ctypes.c_char_p
    lib.kelvano_version.argtypes = []
    lib.kelvano_convert.restype = result
    lib.kelvano_convert.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_char_p]
    lib.kelvano_suggest.restype = result
    lib.kelvano_suggest.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_int]
    lib.kelvano_suggest_soundfont.restype = result
    lib.kelvano_suggest_soundfont.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p]
    lib.kelvano_result_text.restype = ctypes.c_char_p
    lib.kelvano_result_text.argtypes = [result]
    lib.kelvano_songs.restype = result
    lib.kelvano_songs.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    lib.kelvano_format.restype = ctypes.c_char_p
    lib.kelvano_format.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    for name in ("kelvano_result_ok", "kelvano_result_error"):
        getattr(lib, name).restype = ctypes.c_int
        getattr(lib, name).argtypes = [result]
    for name in ("kelvano_result_error_text", "kelvano_result_error_reason"):
        getattr(lib, name).restype = ctypes.c_char_p
        getattr(lib, name).argtypes = [result]
    lib.kelvano_result_bytes.restype = data
    lib.kelvano_result_bytes.argtypes = [result, ctypes.POINTER(ctypes.c_size_t)]
    lib.kelvano_result_warning_count.restype = ctypes.c_size_t
    lib.kelvano_result_warning_count.argtypes = [result]
    lib.kelvano_result_warning.restype = ctypes.c_char_p
    lib.kelvano_result_warning.argtypes = [result, ctypes.c_size_t]
    lib.kelvano_result_song_count.restype = ctypes.c_size_t
    lib.kelvano_result_song_count.argtypes = [result]
    lib.kelvano_result_song.restype = ctypes.c_int
    lib.kelvano_result_song.argtypes = [result, ctypes.c_size_t, ctypes.POINTER(_Song)]
    lib.kelvano_result_free.restype = None
    lib.kelvano_result_free.argtypes = [result]
    return lib


def load():
    """The library, loaded once per process; OSError naming where it was looked for."""
    tried = []
    for path in _candidates():
        try:
            return _declare(ctypes.CDLL(path))
        except OSError as error:
            tried.append("%s (%s)" % (path, error))
    raise OSError("libkelvano not found; looked at: " + "; ".join(tried) +
                  " (KELVANO_LIBRARY may name it)")


Song = _Song

/* kelvano: Impulse Tracker modules to Standard MIDI Files, as a library.
 *
 * The C interface of libkelvano, for programs and for other languages'
 * bindings. Every call takes what it works on and gives a result of its own:
 * the library keeps no state between calls, writes to no console and touches
 * no file, so calls may run at once in several threads.
 *
 * A result holds bytes (a MIDI file, or the text of kelvano.ini sections), the
 * lines kelvano would print on standard error (warnings), and on failure the
 * error's number and text. A call returns NULL only where memory ran out;
 * every result is freed with kelvano_result_free.
 */
#ifndef KELVANO_H
#define KELVANO_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define KELVANO_API __attribute__((visibility("default")))
#else
#define KELVANO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kelvano_result kelvano_result;

/* The library's version, as "1.0.0". */
KELVANO_API const char* kelvano_version(void);

/* Converts the module of `size` bytes at `module` into a MIDI file, as
 * kelvano does with the kelvano.ini text `config` (NULL: "[channels]\n" alone)
 * for a module named `name` (its path or file name, for the sections named
 * after a module; NULL or "": none). The result's bytes are the MIDI file. */
KELVANO_API kelvano_result* kelvano_convert(const uint8_t* module, size_t size, const char* config,
                                            const char* name);

/* The sections kelvano-instruments prints for the module: plain ones, or,
 * with `named` not 0, sections headed by `name` (a file name, or a path as
 * typed). The result's bytes are the text. */
KELVANO_API kelvano_result* kelvano_suggest(const uint8_t* module, size_t size, const char* name, int named);

/* What kelvano-instruments --soundfont makes for the module: the result's
 * bytes are a SoundFont 2 file of its own samples, its text
 * (kelvano_result_text) the plain sections that play with it, naming the
 * file `soundfont` (as it will be saved). */
KELVANO_API kelvano_result* kelvano_suggest_soundfont(const uint8_t* module, size_t size, const char* soundfont);

/* The tracker format the first `size` bytes of a file hold (1084 bytes are
 * enough), told by content: "it", "xm", "s3m" or "mod"; NULL for none.
 * kelvano converts "it". */
KELVANO_API const char* kelvano_format(const uint8_t* head, size_t size);

/* The module's songs: read them with kelvano_result_song_count and
 * kelvano_result_song. */
KELVANO_API kelvano_result* kelvano_songs(const uint8_t* module, size_t size);

/* 1 where the call succeeded, 0 where it failed. */
KELVANO_API int kelvano_result_ok(const kelvano_result* result);
/* The error's number, as kelvano's messages number them (1: not an IT file,
 * 7: no data, 200 to 203: kelvano.ini's faults); -1 where the call succeeded. */
KELVANO_API int kelvano_result_error(const kelvano_result* result);
/* The error's text ("This is not a IT file format"), and why where that is
 * known ("" where not); both "" where the call succeeded. */
KELVANO_API const char* kelvano_result_error_text(const kelvano_result* result);
KELVANO_API const char* kelvano_result_error_reason(const kelvano_result* result);

/* The result's bytes and their number (none where the call failed). */
KELVANO_API const uint8_t* kelvano_result_bytes(const kelvano_result* result, size_t* size);
/* The result's text beside its bytes ("" where it has none). */
KELVANO_API const char* kelvano_result_text(const kelvano_result* result);

/* The warning lines, each without its line feed. */
KELVANO_API size_t kelvano_result_warning_count(const kelvano_result* result);
KELVANO_API const char* kelvano_result_warning(const kelvano_result* result, size_t index);

/* A song of kelvano_songs: its first order entry (-1: pattern 0 played
 * alone), the rows it reaches, and how long it plays. */
typedef struct kelvano_song {
  int first_entry;
  long rows;
  double seconds;
} kelvano_song;
KELVANO_API size_t kelvano_result_song_count(const kelvano_result* result);
/* 1 and the song in `song` for an index below the count; 0 otherwise. */
KELVANO_API int kelvano_result_song(const kelvano_result* result, size_t index, kelvano_song* song);

KELVANO_API void kelvano_result_free(kelvano_result* result);

#ifdef __cplusplus
}
#endif

#endif

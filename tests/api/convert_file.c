/* A C program that links libkelvano: converts a module file into a MIDI file
 * through the C interface alone, prints the warnings and the songs, and on
 * failure the error's number and text.
 *   convert_file <module> <output.mid> [kelvano.ini] */
#include <stdio.h>
#include <stdlib.h>

#include "kelvano.h"

/* Returns the whole file in a malloc'd buffer that the caller frees, with its length in size, or
   NULL when the file can't be opened. */
static unsigned char* read_file(const char* path, size_t* size) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return NULL;
  size_t room = 1 << 16, used = 0;
  unsigned char* bytes = malloc(room);
  size_t got;
  while (bytes != NULL && (got = fread(bytes + used, 1, room - used, file)) > 0) {
    used += got;
    /* Doubling as soon as the buffer is full keeps room - used above zero; a request for 0 bytes
       would return 0 and end the loop as if the file were done. */
    if (used == room) bytes = realloc(bytes, room *= 2);
  }
  fclose(file);
  *size = used;
  return bytes;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: convert_file <module> <output.mid> [kelvano.ini]\n");
    return 2;
  }
  size_t size = 0, config_size = 0;
  unsigned char* module = read_file(argv[1], &size);
  /* A configuration file that can't be opened leaves NULL here, the same as no third argument. */
  unsigned char* config = argc > 3 ? read_file(argv[3], &config_size) : NULL;
  if (module == NULL) return 2;
  if (config != NULL) {
    /* The configuration goes to the library as a C string without a length, so it needs one more
       byte for the closing zero. */
    config = realloc(config, config_size + 1);
    config[config_size] = 0;
  }
  kelvano_result* result = kelvano_convert(module, size, (const char*)config, argv[1]);
  if (result == NULL) return 3;
  for (size_t i = 0; i < kelvano_result_warning_count(result); ++i) printf("warning: %s\n", kelvano_result_warning(result, i));
  int status = 0;
  if (kelvano_result_ok(result)) {
    size_t length = 0;
    const uint8_t* midi = kelvano_result_bytes(result, &length);
    FILE* out = fopen(argv[2], "wb");
    /* A short write counts as a failure like a failed open: both give status 4. */
    if (out == NULL || fwrite(midi, 1, length, out) != length) status = 4;
    if (out != NULL) fclose(out);
  } else {
    printf("error %d: %s\n", kelvano_result_error(result), kelvano_result_error_text(result));
    status = 1;
  }
  kelvano_result_free(result);
  kelvano_result* songs = kelvano_songs(module, size);
  kelvano_song song;
  /* The loop needs no count: kelvano_result_song returns 0 for the first index past the last song. */
  for (size_t i = 0; songs != NULL && kelvano_result_song(songs, i, &song); ++i)
    printf("song %zu: entry %d, %ld rows, %.3f s\n", i + 1, song.first_entry, song.rows, song.seconds);
  kelvano_result_free(songs);
  printf("kelvano %s\n", kelvano_version());
  free(module);
  free(config);
  return status;
}

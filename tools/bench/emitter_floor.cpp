// The bare emitter: what a conversion cannot do without, and nothing else.
// Reads the whole module in 64 KiB blocks, as kelvano reads its patterns, then
// writes the given number of 4-byte channel events at one tick each through
// kelvano's own 128 KiB output buffer, with the file's prologue and end:
//   emitter_floor <module> <output> <events>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "midi/track_body.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: emitter_floor <module> <output> <events>\n");
    return 1;
  }
  const int in = ::open(argv[1], O_RDONLY);
  const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return 1;
  std::vector<unsigned char> block(1 << 16);
  while (::read(in, block.data(), block.size()) > 0) {
  }
  kelvano::TrackWriter track;
  kelvano::attach_file(track.sink, out);
  kelvano::write_file_prologue(track);
  const long long events = std::atoll(argv[3]);
  for (long long i = 0; i < events; ++i)
    kelvano::put_channel_event(track, static_cast<uint64_t>(i / 8), static_cast<uint8_t>(0x90 + (i & 15)),
                               static_cast<uint8_t>(i & 0x7F), 127);
  kelvano::finish_midi_output(track, static_cast<uint64_t>(events / 8));
  return ::close(out) == 0 && ::close(in) == 0 ? 0 : 1;
}

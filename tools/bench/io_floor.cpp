// The I/O a conversion cannot avoid, and nothing else: reads the whole module
// in 64 KiB blocks and writes a file of the MIDI file's size in 128 KiB blocks,
// as kelvano does. io_floor <module> <output> <bytes to write>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: io_floor <module> <output> <bytes>\n");
    return 1;
  }
  const int in = ::open(argv[1], O_RDONLY);
  const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return 1;
  std::vector<char> block(1 << 16);
  while (::read(in, block.data(), block.size()) > 0) {
  }
  std::vector<char> buffer(1 << 17, 'm');
  for (long long left = std::atoll(argv[3]); left > 0;) {
    const ssize_t wrote = ::write(out, buffer.data(), left < static_cast<long long>(buffer.size()) ? left : buffer.size());
    if (wrote <= 0) return 1;
    left -= wrote;
  }
  return ::close(out) == 0 && ::close(in) == 0 ? 0 : 1;
}

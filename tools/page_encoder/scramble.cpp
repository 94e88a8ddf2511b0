/*
 * Turns a text into a C array declaration, three scrambled bytes for each character, and writes it
 * to a file. The text is read whole and checked for length before the output is opened, so an
 * unreadable or overlong text leaves an existing store untouched.
 */
#include <cstdio>
#include <memory>
#include <random>

#include "driver/driver.h"
#include "scramble.h"

namespace kelvano {

namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

struct Triple {
  uint8_t x, y, z;
};

// x + e - f, then the two noise bytes that make 3x + y - z give the character
// back; a draw that would put a zero byte in the store is drawn again, since
// a zero byte ends the store.
Triple scramble_byte(uint8_t ch, std::minstd_rand& generator) {
  for (;;) {
    const int e = static_cast<int>(generator() % 40);
    const int f = static_cast<int>(generator() % 20);
    // With ch = 65, e = 10 and f = 5, x is 60, y is -50 stored as 206, and z is 65; 3 * 60 + 206 -
    // 65 = 321, which is 65 modulo 256.
    const auto x = static_cast<uint8_t>(ch - e + f);
    const auto y = static_cast<uint8_t>(e - x);
    const auto z = static_cast<uint8_t>(f + x);
    if (x != 0 && y != 0 && z != 0) return {x, y, z};
  }
}

}  // namespace

std::string scramble_text(std::string_view text, const std::function<uint32_t()>& clock_seconds) {
  std::string out = "unsigned char msg[" + std::to_string(3 * (text.size() + 1)) + "]={";
  for (char c : text) {
    // The draws depend on the clock value alone, so a fixed clock gives repeatable output.
    std::minstd_rand generator(clock_seconds());
    const Triple t = scramble_byte(static_cast<uint8_t>(c), generator);
    char triple[32];
    std::snprintf(triple, sizeof triple, "0x%X,0x%X,0x%X, ", unsigned{t.x}, unsigned{t.y}, unsigned{t.z});
    out += triple;
  }
  return out + "};";
}

bool write_scrambled_array(std::string_view text, const std::string& output_name,
                           const std::function<uint32_t()>& clock_seconds) {
  const std::string declaration = scramble_text(text, clock_seconds);
  std::unique_ptr<FILE, FileCloser> output(std::fopen(output_name.c_str(), "wb+"));
  if (!output) return false;
  const bool wrote = std::fwrite(declaration.data(), 1, declaration.size(), output.get()) == declaration.size();
  // Released so that the file is closed just once and here, where a failure to flush the last
  // bytes still counts. The close stands first, so it runs even after a short write.
  return std::fclose(output.release()) == 0 && wrote;
}

EncodeResult scramble_text_file(const std::string& text_name, const std::string& output_name,
                                const std::function<uint32_t()>& clock_seconds) {
  std::unique_ptr<FILE, FileCloser> input(std::fopen(text_name.c_str(), "rb"));
  if (!input) return EncodeResult::CANNOT_READ;
  std::string text;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, input.get())) > 0) text.append(chunk, got);
  // fread returns 0 at the end and on an error alike; only this tells them apart.
  if (std::ferror(input.get())) return EncodeResult::CANNOT_READ;
  if (text.size() > PAGE_BUFFER_SIZE) return EncodeResult::TOO_LONG;
  return write_scrambled_array(text, output_name, clock_seconds) ? EncodeResult::DONE : EncodeResult::CANNOT_WRITE;
}

}  // namespace kelvano

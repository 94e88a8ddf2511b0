// Encodes a help page's text file into its scrambled store:
//   page_encoder <text file> <store file>
// The store is a C declaration that src/driver/pages.cpp includes; the text's
// last byte is never shown.
#include <cstdio>
#include <ctime>

#include "driver/driver.h"
#include "scramble.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: page_encoder <text file> <store file>\n");
    return 1;
  }
  const auto now = [] { return static_cast<uint32_t>(std::time(nullptr)); };
  switch (kelvano::scramble_text_file(argv[1], argv[2], now)) {
    case kelvano::EncodeResult::DONE:
      return 0;
    case kelvano::EncodeResult::CANNOT_READ:
      std::fprintf(stderr, "page_encoder: cannot read %s\n", argv[1]);
      return 1;
    case kelvano::EncodeResult::CANNOT_WRITE:
      std::fprintf(stderr, "page_encoder: cannot write %s\n", argv[2]);
      return 1;
    case kelvano::EncodeResult::TOO_LONG:
      std::fprintf(stderr, "page_encoder: %s is longer than a page (%zu characters shown at most)\n", argv[1],
                   kelvano::PAGE_BUFFER_SIZE - 1);
      return 1;
  }
  return 1;
}

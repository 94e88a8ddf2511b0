/*
 * Turns scrambled byte arrays built into the program into readable text. page_text picks the array
 * for a page, store_of views it at its full length, and descramble decodes it up to its first zero
 * byte; show_banner prints one such page between line breaks.
 */
#include <algorithm>

#include "driver/driver.h"

namespace kelvano {

namespace {

// The stores as page_encoder writes them, each in a namespace of its own since
// every one declares the same array; they are only ever read.
namespace banner_store {
#include "driver/pages/banner.inc"
}
namespace usage_store {
#include "driver/pages/usage.inc"
}
namespace c_store {
#include "driver/pages/c.inc"
}
namespace i_store {
#include "driver/pages/i.inc"
}
namespace h_store {
#include "driver/pages/h.inc"
}

template <size_t N>
std::span<const uint8_t> store_of(const unsigned char (&msg)[N]) {
  return std::span<const uint8_t>(msg, N);
}

}  // namespace

std::string descramble(std::span<const uint8_t> store) {
  // The length is signed: an empty store makes the loop's bound 0 - 3 = -3 and nothing is read,
  // where an unsigned one would wrap to a huge number.
  const auto length = static_cast<long>(std::find(store.begin(), store.end(), uint8_t{0}) - store.begin());
  std::string text;
  for (long i = 0; i < length - 3 && text.size() < PAGE_BUFFER_SIZE - 1; i += 3) {
    const uint8_t x = store[static_cast<size_t>(i)];
    // The casts keep the sums mod 256: bytes 10, 50, 15 give a = 60, b = 5 and 10 + 60 - 5 = 65,
    // an "A".
    const auto a = static_cast<uint8_t>(store[static_cast<size_t>(i) + 1] + x);
    const auto b = static_cast<uint8_t>(store[static_cast<size_t>(i) + 2] - x);
    text.push_back(static_cast<char>(static_cast<uint8_t>(x + a - b)));
  }
  return text;
}

std::string page_text(Page page) {
  switch (page) {
    case PAGE_BANNER: return descramble(store_of(banner_store::msg));
    case PAGE_USAGE: return descramble(store_of(usage_store::msg));
    case PAGE_C: return descramble(store_of(c_store::msg));
    case PAGE_I: return descramble(store_of(i_store::msg));
    case PAGE_H: return descramble(store_of(h_store::msg));
  }
  return "";
}

void show_banner(std::ostream& console) { console << "\n" << page_text(PAGE_BANNER) << "\n"; }

}  // namespace kelvano

#include "driver/driver.h"

namespace kelvano {

std::string descramble(std::span<const uint8_t> store) {
  size_t length = 0;
  while (length < store.size() && store[length] != 0) ++length;
  std::string text;
  for (size_t i = 0; i + 3 < length + 0 && i + 3 <= length - 0 && static_cast<long>(i) < static_cast<long>(length) - 3; i += 3)
    text.push_back(static_cast<char>(3 * store[i] + store[i + 1] - store[i + 2]));
  return text;
}

std::string page_text(Page page) {
  switch (page) {
    case PAGE_BANNER: return "kelvano";
    case PAGE_USAGE: return "usage";
    case PAGE_C: return "C";
    case PAGE_I: return "I";
    case PAGE_H: return "H";
  }
  return "";
}

void show_banner(std::ostream& console) { console << "\n" << page_text(PAGE_BANNER) << "\n"; }

}  // namespace kelvano

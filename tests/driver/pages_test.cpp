/*
 * Checks the scrambled help pages from both ends: what descramble makes of a store, and what
 * scramble_text writes for one. The encoder's output is C source text, so store_from_declaration
 * first parses it back into bytes that descramble can take. The page texts compiled into the
 * program are compared with the text files in PAGES_DIR. Clocks are passed in as lambdas returning
 * a fixed number, which makes the encoder's random draws repeatable.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "driver/driver.h"
#include "scramble.h"
#include "support/process.h"

namespace kelvano {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes a declaration written by the encoder holds, with the three zero
// bytes its declared size adds.
Bytes store_from_declaration(const std::string& declaration) {
  const size_t open = declaration.find('[');
  const size_t size = std::stoul(declaration.substr(open + 1));
  Bytes bytes;
  for (size_t at = declaration.find("0x"); at != std::string::npos; at = declaration.find("0x", at + 2))
    bytes.push_back(static_cast<uint8_t>(std::stoul(declaration.substr(at + 2), nullptr, 16)));
  // The declaration lists three bytes fewer than its bracketed size; C fills the rest with zeros,
  // which the resize below imitates.
  EXPECT_EQ(bytes.size() + 3, size);
  bytes.resize(size, 0);
  return bytes;
}

TEST(Descramble, OneCharacterPerTripleButTheLast) {
  EXPECT_EQ(descramble(Bytes{0x3F, 0xC6, 0x42, 0x3F, 0xC6, 0x42, 0, 0, 0}), "A");
  EXPECT_EQ(descramble(Bytes{0x3F, 0xC6, 0x42, 0, 0, 0}), "");
  EXPECT_EQ(descramble(Bytes{}), "");
  // A zero ends the store: what stands before it still counts.
  EXPECT_EQ(descramble(Bytes{0x3F, 0xC6, 0x42, 0x3F, 0, 0x42, 0x3F, 0xC6, 0x42}), "A");
}

TEST(Pages, StoresDecodeToTheirTextsWithoutTheLastByte) {
  const std::pair<Page, const char*> pages[] = {
      {PAGE_BANNER, "banner"}, {PAGE_USAGE, "usage"}, {PAGE_C, "c"}, {PAGE_I, "i"}, {PAGE_H, "h"}};
  // Lengths in the order of the pages above; a page whose text changes length needs its number
  // here changed too.
  const size_t shown[] = {179, 191, 303, 288, 398};
  for (size_t i = 0; i < 5; ++i) {
    const Bytes file = testing::read_bytes(std::string(PAGES_DIR "/") + pages[i].second + ".txt");
    ASSERT_FALSE(file.empty()) << pages[i].second;
    EXPECT_EQ(page_text(pages[i].first), std::string(file.begin(), file.end() - 1))
        << pages[i].second << ": run page_encoder on the edited text";
    EXPECT_EQ(page_text(pages[i].first).size(), shown[i]) << pages[i].second;
  }
  EXPECT_NE(page_text(PAGE_BANNER).find("kelvano H"), std::string::npos);
}

TEST(Encoder, DeclarationRoundTrips) {
  const std::string text = "abcdefghijklmnopqrstuvwxyz";
  const std::string declaration = scramble_text(text, [] { return 1000u; });
  // 26 characters take 78 bytes, and the three zeros make 81.
  EXPECT_TRUE(declaration.starts_with("unsigned char msg[81]={0x"));
  EXPECT_TRUE(declaration.ends_with(", };"));
  EXPECT_EQ(declaration.find('\n'), std::string::npos);
  const Bytes store = store_from_declaration(declaration);
  // A zero among the data would end the store early, so the three at the end must be the only
  // ones.
  EXPECT_EQ(std::count(store.begin(), store.end(), 0), 3);
  EXPECT_EQ(descramble(store), text.substr(0, 25));

  const std::string later = scramble_text(text, [] { return 2000u; });
  EXPECT_NE(later, declaration);
  EXPECT_EQ(descramble(store_from_declaration(later)), descramble(store));
}

TEST(Encoder, DrawsAgainRatherThanWriteAZeroByte) {
  const uint32_t seed = 77;
  std::minstd_rand generator(seed);
  // Repeats the encoder's first two draws, so the generator, the order of e and f and both moduli
  // must match the encoder's; otherwise the text no longer provokes a zero byte.
  const int e = static_cast<int>(generator() % 40);
  const int f = static_cast<int>(generator() % 20);
  const auto zero_x = static_cast<char>(e - f);  // the first draw makes x 0
  const std::string text = std::string(3, zero_x) + "\n";
  const Bytes store = store_from_declaration(scramble_text(text, [] { return seed; }));
  EXPECT_EQ(std::count(store.begin(), store.end(), 0), 3);
  EXPECT_EQ(descramble(store), text.substr(0, 3));
}

TEST(Encoder, FileFaults) {
  testing::TempDir dir;
  const auto clock = [] { return 5u; };
  testing::write_text(dir / "page.txt", "Hi!\n");
  ::chmod((dir / "page.txt").c_str(), 0444);  // only read, never written
  EXPECT_EQ(scramble_text_file((dir / "page.txt").string(), (dir / "page.inc").string(), clock), EncodeResult::DONE);
  const Bytes declaration = testing::read_bytes(dir / "page.inc");
  // The newline is the fourth and last character, the one that descramble drops.
  EXPECT_EQ(descramble(store_from_declaration(std::string(declaration.begin(), declaration.end()))), "Hi!");
  EXPECT_EQ(scramble_text_file((dir / "none.txt").string(), (dir / "x.inc").string(), clock),
            EncodeResult::CANNOT_READ);
  EXPECT_EQ(scramble_text_file((dir / "page.txt").string(), (dir / "no/x.inc").string(), clock),
            EncodeResult::CANNOT_WRITE);
  // The limit is 1500 bytes: one more is refused, and exactly 1500 still encodes.
  testing::write_text(dir / "long.txt", std::string(1501, 'x'));
  EXPECT_EQ(scramble_text_file((dir / "long.txt").string(), (dir / "x.inc").string(), clock), EncodeResult::TOO_LONG);
  testing::write_text(dir / "full.txt", std::string(1500, 'x'));
  EXPECT_EQ(scramble_text_file((dir / "full.txt").string(), (dir / "x.inc").string(), clock), EncodeResult::DONE);
}

}  // namespace
}  // namespace kelvano

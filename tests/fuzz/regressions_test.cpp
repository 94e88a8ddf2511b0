// Every input that ever made a fuzz target fail, replayed on every test run.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/fuzz_targets.h"
#include "support/process.h"

namespace kelvano::testing {
namespace {

template <typename Target>
size_t replay(const char* folder, Target target) {
  size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(REGRESSIONS_DIR "/") + folder)) {
    if (entry.path().filename() == "README") continue;
    SCOPED_TRACE(entry.path().string());
    const std::vector<uint8_t> bytes = read_bytes(entry.path());
    target(bytes.data(), bytes.size());
    ++replayed;
  }
  return replayed;
}

TEST(FuzzRegressions, ConversionInputs) { EXPECT_GT(replay("convert", fuzz_conversion), 0u); }

// Module inputs of either target, through the companion's target.
TEST(FuzzRegressions, InstrumentsInputs) {
  EXPECT_GT(replay("convert", fuzz_instruments), 0u);
  replay("instruments", fuzz_instruments);
}

TEST(FuzzRegressions, ConfigurationInputs) { EXPECT_GT(replay("config", fuzz_configuration), 0u); }

// The other formats' targets take the conversion's inputs too, each with its mark.
TEST(FuzzRegressions, OtherFormatsInputs) {
  EXPECT_GT(replay("convert", fuzz_mod), 0u);
  EXPECT_GT(replay("convert", fuzz_s3m), 0u);
  EXPECT_GT(replay("convert", fuzz_xm), 0u);
  replay("mod", fuzz_mod);
  replay("s3m", fuzz_s3m);
  replay("xm", fuzz_xm);
}

}  // namespace
}  // namespace kelvano::testing

#include <gtest/gtest.h>

#include <sstream>

#include "config/config.h"
#include "example_song.h"
#include "support/process.h"

namespace kelvano {
namespace {

// The shipped module is what the builder makes, so an edit to the song and
// the file cannot drift apart.
TEST(Example, ShippedModuleIsTheBuildersSong) {
  EXPECT_EQ(testing::read_bytes(EXAMPLES_DIR "/example.it"), itbuild::build_module(itbuild::example_song()))
      << "run: make_example examples/example.it";
}

// The shipped configuration's section holds the line it shows, and nothing in
// it is reported.
TEST(Example, ShippedConfigurationReadsAsItShows) {
  const IniFile file = config_open(EXAMPLES_DIR "/kelvano.ini");
  IniReader reader;
  EXPECT_EQ(ini_next_entry("channels", file, reader), "channel=64,16");
  EXPECT_EQ(ini_next_entry("channels", file, reader), std::nullopt);
  ChannelMap map = default_channel_map();
  std::ostringstream console, warnings;
  apply_channel_section(map, file, console, warnings);
  EXPECT_EQ(warnings.str(), "");
}

}  // namespace
}  // namespace kelvano

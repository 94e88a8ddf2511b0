#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kelvano

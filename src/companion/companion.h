// kelvano-instruments, the program: its arguments and what it prints, for
// the suggestions that the library makes.
#pragma once

#include <ostream>

namespace kelvano {

// The program's run: the sections on `out`, messages on `err`; the exit status.
int run_instruments_tool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace kelvano

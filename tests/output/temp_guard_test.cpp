// The handler that removes a named temporary file takes only the signals
// that would end the run: one the caller ignores (as nohup does) stays ignored.
#include <gtest/gtest.h>

#include <csignal>

#include "output/output.h"

namespace kelvano {
namespace {

void (*disposition(int signal_number))(int) {
  struct sigaction now {};
  ::sigaction(signal_number, nullptr, &now);
  return now.sa_handler;
}

TEST(TempFileGuard, IgnoredSignalsStayIgnoredAndEveryOneComesBack) {
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGHUP, SIG_IGN);
  std::signal(SIGTERM, SIG_DFL);
  TempFileGuard guard;
  guard_temp_file(guard, "/nonexistent/.kelvano-test");
  EXPECT_EQ(disposition(SIGINT), SIG_IGN);
  EXPECT_EQ(disposition(SIGHUP), SIG_IGN);
  EXPECT_NE(disposition(SIGTERM), SIG_DFL);
  EXPECT_NE(disposition(SIGTERM), SIG_IGN);
  release_temp_guard(guard);
  EXPECT_EQ(disposition(SIGINT), SIG_IGN);
  EXPECT_EQ(disposition(SIGHUP), SIG_IGN);
  EXPECT_EQ(disposition(SIGTERM), SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGHUP, SIG_DFL);
}

}  // namespace
}  // namespace kelvano

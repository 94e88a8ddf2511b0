// What another user, another run or a changing module cannot make kelvano
// do: follow a planted link, replace a file it may not read, mix two runs'
// files, or write a file that its two passes disagree on.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/e2e.h"
#include "support/midi_check.h"

namespace kelvano::testing {
namespace {

using Files = std::vector<std::string>;

constexpr uid_t ATTACKER = 60001;
constexpr uid_t VICTIM = 60002;

void become(uid_t uid) {
  if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(125);
}

// Runs `act` in a child process as `uid`; true when it succeeded.
template <typename Act>
bool as_user(uid_t uid, Act act) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    become(uid);
    ::_exit(act() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void give(const std::filesystem::path& path, uid_t uid, mode_t mode) {
  ASSERT_EQ(::chown(path.c_str(), uid, uid), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

struct Attack : E2e {
  std::filesystem::path shared, home;
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two unprivileged users";
    E2e::SetUp();
    give(dir.path, 0, 0755);
    // A folder that anyone may write and only owners clean, as /tmp is; the
    // victim's own folder with a file of the victim's.
    shared = dir / "shared";
    home = dir / "home";
    std::filesystem::create_directory(shared);
    std::filesystem::create_directory(home);
    give(shared, 0, 01777);
    give(home, VICTIM, 0755);
    write_text(home / "precious.mid", "precious");
    give(home / "precious.mid", VICTIM, 0644);
    for (const char* name : {"song.it", "kelvano.ini"}) {
      if (std::string(name) == "song.it") write_module(name, small_song());
      std::filesystem::copy_file(dir / name, shared / name);
      give(shared / name, VICTIM, 0644);
    }
  }
  RunResult run_as(uid_t uid, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {KELVANO_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(shared, argv, [uid] { become(uid); });
  }
  std::string precious() const {
    const std::vector<uint8_t> bytes = read_bytes(home / "precious.mid");
    return std::string(bytes.begin(), bytes.end());
  }
};

// A link that another user planted where the victim converts (in its last
// part, or on the way) is not followed; the victim's own link is.
TEST_F(Attack, LinksOfOthersInSharedFoldersAreNotFollowed) {
  const std::string target = (home / "precious.mid").string();
  ASSERT_TRUE(as_user(ATTACKER, [&] { return ::symlink(target.c_str(), (shared / "song.mid").c_str()) == 0; }));
  ASSERT_TRUE(as_user(ATTACKER, [&] { return ::symlink(home.c_str(), (shared / "way").c_str()) == 0; }));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"song.it"}, {"song.it", "way/precious.mid"}}) {
    const RunResult r = run_as(VICTIM, args);
    EXPECT_EQ(r.status, 1) << args.back();
    EXPECT_TRUE(r.out.ends_with("\nError: Cannot create MIDI file\n")) << r.out;
    EXPECT_NE(r.err.find("is a symbolic link of another user in "), std::string::npos) << r.err;
    EXPECT_EQ(precious(), "precious");
  }
  ASSERT_TRUE(as_user(VICTIM, [&] { return ::symlink(target.c_str(), (shared / "mine.mid").c_str()) == 0; }));
  EXPECT_EQ(run_as(VICTIM, {"song.it", "mine.mid"}).status, 0);
  EXPECT_EQ(midi_complaint(home / "precious.mid"), "");
}

// A file the user may write but not read is not replaced: it could be an IT
// module. Nor is another user's file in a shared folder, which only its owner
// may replace there; both say why.
TEST_F(Attack, FilesThatCannotBeToldOrReplacedStay) {
  write_text(shared / "secret.mid", "secret");
  give(shared / "secret.mid", VICTIM, 0200);
  RunResult r = run_as(VICTIM, {"song.it", "secret.mid"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot be read"), std::string::npos) << r.err;
  write_text(shared / "theirs.mid", "theirs");
  give(shared / "theirs.mid", ATTACKER, 0666);
  r = run_as(VICTIM, {"song.it", "theirs.mid"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("belongs to another user"), std::string::npos) << r.err;
  EXPECT_EQ(read_bytes(shared / "secret.mid"), (std::vector<uint8_t>{'s', 'e', 'c', 'r', 'e', 't'}));
  EXPECT_EQ(read_bytes(shared / "theirs.mid"), (std::vector<uint8_t>{'t', 'h', 'e', 'i', 'r', 's'}));
}

// A folder the victim may not write, with a file in it the victim may: the
// file is written in place.
struct InPlace : Attack {
  std::filesystem::path folder;
  void SetUp() override {
    Attack::SetUp();
    if (IsSkipped()) return;
    folder = dir / "locked";
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(dir / "kelvano.ini", folder / "kelvano.ini");
    write_text(folder / "out.mid", std::string(9000, 'o'));
    give(folder / "out.mid", VICTIM, 0666);
  }
  void lock_folder() { give(folder, 0, 0755); }
  RunResult run_in_place(const std::string& module) {
    return run_program(folder, {KELVANO_BINARY, module, "out.mid"}, [] { become(VICTIM); });
  }
};

// Modules with 1..10 notes a row, each converted on its own, then all ten at
// once into one file: that file is whole, one run's.
TEST_F(InPlace, ParallelRunsLeaveOneRunsWholeFile) {
  std::vector<std::vector<uint8_t>> expected;
  for (int n = 1; n <= 10; ++n) {
    itbuild::ModuleSpec tune = small_song();
    tune.orders.assign(100, 0);
    tune.patterns[0].rows = 64;
    tune.patterns[0].row_cells.assign(64, {});
    for (auto& row : tune.patterns[0].row_cells)
      for (int ch = 0; ch < n; ++ch) row.push_back({.channel = ch, .note = 40 + ch});
    const std::string name = "m" + std::to_string(n) + ".it";
    write_module(name, tune);
    std::filesystem::copy_file(dir / name, folder / name);
    ASSERT_EQ(run(name, "alone.mid").status, 0);
    expected.push_back(read_bytes(dir / "alone.mid"));
  }
  lock_folder();
  for (int trial = 0; trial < 5; ++trial) {
    std::vector<std::thread> runs;
    std::atomic<int> failed{0};
    for (int n = 1; n <= 10; ++n)
      runs.emplace_back([&, n] { failed += run_in_place("m" + std::to_string(n) + ".it").status != 0; });
    for (std::thread& t : runs) t.join();
    EXPECT_EQ(failed, 0);
    const std::vector<uint8_t> result = read_bytes(folder / "out.mid");
    EXPECT_NE(std::find(expected.begin(), expected.end(), result), expected.end()) << "trial " << trial;
  }
}

// A run that cannot have the target to itself waits some seconds, then
// leaves it as it was.
TEST_F(InPlace, AWaitForTheTargetIsBounded) {
  lock_folder();
  std::filesystem::copy_file(dir / "song.it", folder / "song.it");
  const int fd = ::open((folder / "out.mid").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const RunResult r = run_in_place("song.it");
  ::close(fd);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("another run has been writing "), std::string::npos) << r.err;
  EXPECT_EQ(read_bytes(folder / "out.mid"), std::vector<uint8_t>(9000, 'o'));
}

// The module rewritten again and again while it is converted in place, its
// notes starting or only stopping (the same bytes' length, other events): every
// run either fails, leaving the target as it was, or writes a whole file.
TEST_F(InPlace, AModuleThatChangesWhileItIsReadNeverCutsTheTarget) {
  std::vector<uint8_t> versions[2];
  for (int v = 0; v < 2; ++v) {
    itbuild::ModuleSpec tune = small_song();
    tune.orders.assign(200, 0);
    tune.patterns[0].rows = 64;
    tune.patterns[0].row_cells.assign(64, {});
    for (auto& row : tune.patterns[0].row_cells)
      for (int ch = 0; ch < 8; ++ch) row.push_back({.channel = ch, .note = v == 0 ? 40 + ch : 255});
    tune.compress = false;
    versions[v] = itbuild::build_module(tune);
  }
  ASSERT_EQ(versions[0].size(), versions[1].size());
  itbuild::write_file((folder / "moving.it").string(), versions[0]);
  give(folder / "moving.it", VICTIM, 0644);
  lock_folder();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    const int fd = ::open((folder / "moving.it").c_str(), O_WRONLY);
    for (int i = 0; !done; ++i)
      if (::pwrite(fd, versions[i % 2].data(), versions[i % 2].size(), 0) < 0) break;
    ::close(fd);
  });
  int written = 0;
  for (int trial = 0; trial < 20; ++trial) {
    const std::vector<uint8_t> before = read_bytes(folder / "out.mid");
    const RunResult r = run_in_place("moving.it");
    written += r.status == 0;
    if (r.status == 0) EXPECT_EQ(midi_file_problem(read_bytes(folder / "out.mid")), "") << "trial " << trial;
    else EXPECT_EQ(read_bytes(folder / "out.mid"), before) << "trial " << trial << r.err;
  }
  done = true;
  writer.join();
  EXPECT_GT(written, 0);
}

}  // namespace
}  // namespace kelvano::testing

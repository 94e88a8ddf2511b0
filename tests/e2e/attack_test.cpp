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

// Another user's FIFO where the victim's file would go, in a shared folder,
// is not written to (that user would receive the file); the victim's own
// FIFO is written to where something reads it, and given up after 5 s where
// nothing does.
TEST_F(Attack, FifosOfOthersAreNotWrittenAndNoFifoHangsTheRun) {
  ASSERT_TRUE(as_user(ATTACKER, [&] { return ::mkfifo((shared / "song.mid").c_str(), 0666) == 0; }));
  RunResult r = run_as(VICTIM, {"song.it"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("\nError: Cannot create MIDI file\n")) << r.out;
  EXPECT_NE(r.err.find("song.mid is another user's FIFO in a folder that lets only a file's owner replace it"),
            std::string::npos)
      << r.err;
  ASSERT_TRUE(as_user(VICTIM, [&] { return ::mkfifo((shared / "mine.mid").c_str(), 0600) == 0; }));
  const auto start = std::chrono::steady_clock::now();
  r = run_as(VICTIM, {"song.it", "mine.mid"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nothing has read the FIFO mine.mid for 5 s"), std::string::npos) << r.err;
}

// A link loop, or a link the system would not follow, at the name the run
// makes is a failed run with its reason, not an abort.
TEST_F(Attack, LinkLoopsAtTheMadeNameAreAFailedRun) {
  ASSERT_TRUE(as_user(VICTIM, [&] {
    return ::symlink("loop.mid", (shared / "song.mid").c_str()) == 0 &&
           ::symlink("song.mid", (shared / "loop.mid").c_str()) == 0;
  }));
  const RunResult r = run_as(VICTIM, {"song.it"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("\nError: Cannot create MIDI file\n")) << r.out;
  EXPECT_NE(r.err.find("too many symbolic links"), std::string::npos) << r.err;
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

// A run that cannot have the target to itself (another writer holds its
// write lock) waits some seconds, then leaves it as it was and says who holds it.
TEST_F(InPlace, AWaitForTheTargetIsBounded) {
  lock_folder();
  std::filesystem::copy_file(dir / "song.it", folder / "song.it");
  const int fd = ::open((folder / "out.mid").c_str(), O_WRONLY);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  const RunResult r = run_in_place("song.it");
  ::close(fd);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("holds a write lock on out.mid (another run writing it), and has for 5 s"), std::string::npos)
      << r.err;
  EXPECT_EQ(read_bytes(folder / "out.mid"), std::vector<uint8_t>(9000, 'o'));
}

// A user who may only read the target cannot hold the owner's run up: the
// lock of a run in place is one that only a writer can take.
TEST_F(InPlace, AReaderCannotHoldTheOwnerUp) {
  lock_folder();
  std::filesystem::copy_file(dir / "song.it", folder / "song.it");
  give(folder / "out.mid", VICTIM, 0644);
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const std::string target = (folder / "out.mid").string();
  const pid_t reader = ::fork();
  if (reader == 0) {
    become(ATTACKER);
    const int fd = ::open(target.c_str(), O_RDONLY);
    const bool held = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    char byte = held ? 'y' : 'n';
    ::write(ready[1], &byte, 1);
    ::read(done[0], &byte, 1);  // holds the lock until the run is over
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = run_in_place("song.it");
  const auto took = std::chrono::steady_clock::now() - start;
  ::write(done[1], "x", 1);
  ::waitpid(reader, nullptr, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(took, std::chrono::seconds(4));
  EXPECT_EQ(midi_complaint(folder / "out.mid"), "");
}

// The new file's room is reserved without growing the target, and every
// catchable signal waits while it is written: a run stopped at any moment
// leaves the old content whole or the new one whole, never the old one with
// zeros or new bytes behind.
TEST_F(InPlace, ASignalLeavesTheOldOrTheNewFileWhole) {
  itbuild::ModuleSpec tune = small_song();
  tune.orders.assign(255, 0);
  tune.patterns[0].rows = 200;
  tune.patterns[0].row_cells.assign(200, {});
  for (auto& row : tune.patterns[0].row_cells)
    for (int ch = 0; ch < 16; ++ch) row.push_back({.channel = ch, .note = 30 + ch, .volume = 20 + ch});
  write_module("long.it", tune);
  std::filesystem::copy_file(dir / "long.it", folder / "long.it");
  ASSERT_EQ(run("long.it", "whole.mid").status, 0);
  const std::vector<uint8_t> whole = read_bytes(dir / "whole.mid");
  const std::vector<uint8_t> old(9000, 'o');
  lock_folder();
  int olds = 0, news = 0;
  for (int trial = 0; trial < 24; ++trial) {
    itbuild::write_file((folder / "out.mid").string(), old);
    const int signal_number = trial % 3 == 0 ? SIGINT : trial % 3 == 1 ? SIGTERM : SIGHUP;
    const pid_t pid = ::fork();
    if (pid == 0) {
      become(VICTIM);
      ::chdir(folder.c_str());
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(KELVANO_BINARY, KELVANO_BINARY, "long.it", "out.mid", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + 2500 * trial));
    ::kill(pid, signal_number);
    ::waitpid(pid, nullptr, 0);
    const std::vector<uint8_t> left = read_bytes(folder / "out.mid");
    olds += left == old;
    news += left == whole;
    EXPECT_TRUE(left == old || left == whole) << "trial " << trial << ": " << left.size() << " bytes";
  }
  EXPECT_GT(olds + news, 0);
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

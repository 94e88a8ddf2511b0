// The MIDI file is never left broken and never destroys data.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "bench_songs.h"
#include "support/e2e.h"
#include "support/midi_check.h"

namespace kelvano::testing {
namespace {

using Files = std::vector<std::string>;

struct Output : E2e {
  void SetUp() override {
    E2e::SetUp();
    write_module("song.it", small_song());
  }
};

TEST_F(Output, ExistingFileIsKeptWhenTheRunFails) {
  write_text(dir / "keep.mid", "precious");
  itbuild::ModuleSpec empty = small_song();
  empty.orders = {};
  empty.patterns.clear();
  write_module("empty.it", empty);
  EXPECT_EQ(run("empty.it", "keep.mid").status, 1);
  write_text(dir / "bad.it", "not a module");
  EXPECT_EQ(run("bad.it", "keep.mid").status, 1);
  EXPECT_EQ(read_bytes(dir / "keep.mid"), (std::vector<uint8_t>{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
  EXPECT_EQ(names_in(dir.path), (Files{"bad.it", "empty.it", "keep.mid", "kelvano.ini", "song.it"}));
}

TEST_F(Output, TargetsThatCannotBeCreated) {
  std::filesystem::create_directory(dir / "folder");
  for (const char* target : {"", "folder", "missing/out.mid", "/dev/full"}) {
    const RunResult r = run("song.it", target);
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_TRUE(r.out.ends_with("\nError: Cannot create MIDI file\n")) << target;
    // The target is checked before the "Converting" line, except a device that fails on writing.
    EXPECT_EQ(r.out.find("Converting") != std::string::npos, std::string(target) == "/dev/full") << target;
  }
  EXPECT_EQ(names_in(dir.path), (Files{"folder", "kelvano.ini", "song.it"}));
}

TEST_F(Output, OutputNamingTheModuleIsRefused) {
  std::filesystem::create_hard_link(dir / "song.it", dir / "hard.it");
  std::filesystem::create_symlink("song.it", dir / "link.it");
  const std::vector<uint8_t> before = read_bytes(dir / "song.it");
  for (const char* target : {"song.it", "./song.it", "hard.it", "link.it"}) {
    const RunResult r = run("song.it", target);
    EXPECT_EQ(r.out, banner() + "\nError: MIDI file would replace the module\n") << target;
    EXPECT_EQ(r.status, 1);
  }
  write_module("SONG.mid", small_song());  // the generated name is the module
  EXPECT_EQ(run("SONG.mid").status, 1);
  EXPECT_EQ(read_bytes(dir / "song.it"), before);
}

TEST_F(Output, DevicesAndFifosAreWrittenDirectly) {
  EXPECT_EQ(run("song.it", "/dev/null").status, 0);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  std::vector<uint8_t> received;
  std::thread reader([&] { received = read_bytes(dir / "pipe"); });
  const RunResult r = run("song.it", "pipe");
  // Should the run never have opened the FIFO, this releases the waiting reader.
  const int release = ::open((dir / "pipe").c_str(), O_WRONLY | O_NONBLOCK);
  if (release >= 0) ::close(release);
  reader.join();
  EXPECT_EQ(r.status, 0);
  write_text(dir / "copy.mid", std::string(received.begin(), received.end()));
  EXPECT_EQ(midi_complaint(dir / "copy.mid"), "");
  EXPECT_EQ(run("song.it", "file.mid").status, 0);
  EXPECT_EQ(read_bytes(dir / "file.mid"), received);
}

TEST_F(Output, LinksAreFollowedAndModesKept) {
  write_text(dir / "real.mid", "old");
  ::chmod((dir / "real.mid").c_str(), 0600);
  std::filesystem::create_symlink("real.mid", dir / "link.mid");
  std::filesystem::create_symlink("fresh.mid", dir / "dangling.mid");
  EXPECT_EQ(run("song.it", "link.mid").status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.mid"));
  EXPECT_EQ(midi_complaint(dir / "real.mid"), "");
  struct stat info {};
  ::stat((dir / "real.mid").c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  EXPECT_EQ(run("song.it", "dangling.mid").status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.mid"));
  EXPECT_EQ(midi_complaint(dir / "fresh.mid"), "");

  const RunResult r = run_program(dir.path, {KELVANO_BINARY, "song.it", "new.mid"}, [] { ::umask(027); });
  EXPECT_EQ(r.status, 0);
  ::stat((dir / "new.mid").c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(Output, FullDiskLeavesNothingBehind) {
  itbuild::ModuleSpec big = small_song();
  big.orders.assign(200, 0);
  big.patterns[0].rows = 64;
  big.patterns[0].row_cells.assign(64, {});
  for (auto& row : big.patterns[0].row_cells)
    for (int ch = 0; ch < 8; ++ch) row.push_back({.channel = ch, .note = 40 + ch});
  write_module("big.it", big);
  const RunResult r = run_program(dir.path, {KELVANO_BINARY, "big.it", "big.mid"}, [] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100000, 100000};  // far above what is printed
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("\nError: Cannot create MIDI file\n"));
  EXPECT_EQ(names_in(dir.path), (Files{"big.it", "kelvano.ini", "song.it"}));
}

TEST_F(Output, AConsoleThatGoesAwayDoesNotStopTheConversion) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);  // nobody reads what is printed
  const RunResult r = run_program(dir.path, {KELVANO_BINARY, "song.it", "out.mid"}, [&] { ::dup2(pipe_fds[1], 1); });
  ::close(pipe_fds[1]);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(midi_complaint(dir / "out.mid"), "");
  EXPECT_EQ(names_in(dir.path), (Files{"kelvano.ini", "out.mid", "song.it"}));
}

// The run is held up on a full standard output while its temporary file
// exists; a signal then must leave no file behind.
TEST_F(Output, SignalsRemoveTheTemporaryFile) {
  itbuild::ModuleSpec chatty = small_song();
  chatty.message = std::string(60000, 'm');
  chatty.orders.assign(255, 0);
  write_module("chatty.it", chatty);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::chdir(dir.path.c_str());
      ::dup2(pipe_fds[1], 1);
      ::close(pipe_fds[0]);
      ::execl(KELVANO_BINARY, KELVANO_BINARY, "chatty.it", "out.mid", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    bool temp_seen = false;
    for (int i = 0; i < 1000 && !temp_seen; ++i) {
      for (const std::string& name : names_in(dir.path)) temp_seen = temp_seen || name.starts_with(".kelvano-");
      if (!temp_seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(temp_seen);
    ::kill(pid, signal_number);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(pipe_fds[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number;
    EXPECT_EQ(names_in(dir.path), (Files{"chatty.it", "kelvano.ini", "song.it"})) << signal_number;
  }
}

}  // namespace
}  // namespace kelvano::testing

namespace kelvano::testing {
namespace {

// Root ignores permissions: the run drops to an unprivileged user for this.
void become_unprivileged() {
  if (::geteuid() != 0) return;
  if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(125);
}

TEST_F(Output, FolderTheUserMayNotWrite) {
  std::filesystem::permissions(dir.path, std::filesystem::perms(0755));
  const auto folder = dir / "locked";
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(dir / "song.it", folder / "song.it");
  std::filesystem::copy_file(dir / "kelvano.ini", folder / "kelvano.ini");
  write_text(folder / "open.mid", "old");
  std::filesystem::permissions(folder / "open.mid", std::filesystem::perms(0666));
  std::filesystem::permissions(folder, std::filesystem::perms(0555));

  RunResult r = run_program(folder, {KELVANO_BINARY, "song.it", "new.mid"}, become_unprivileged);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("\nError: Cannot create MIDI file\n")) << r.out;
  // No temporary file can be made there, but the existing file may be written: in place.
  r = run_program(folder, {KELVANO_BINARY, "song.it", "open.mid"}, become_unprivileged);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(midi_complaint(folder / "open.mid"), "");
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  EXPECT_EQ(names_in(folder), (Files{"kelvano.ini", "open.mid", "song.it"}));
}

TEST_F(Output, LargestModuleTheFormatAllows) {
  write_module("largest.it", itbuild::bench_song(itbuild::SongSize::LARGEST));
  const RunResult r = run("largest.it", "largest.mid");
  ASSERT_EQ(r.status, 0) << r.out;
  MidiSummary summary;
  EXPECT_EQ(midi_file_problem(read_bytes(dir / "largest.mid"), &summary), "");
  EXPECT_GT(summary.note_ons, 255u * 100u * 64u);
}

}  // namespace
}  // namespace kelvano::testing

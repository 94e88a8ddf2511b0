// The MIDI file is never left broken and never destroys data.
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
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

// 200 entries of 64 rows with eight notes each: a MIDI file of about 0.8 MB.
itbuild::ModuleSpec busy_song() {
  itbuild::ModuleSpec big = small_song();
  big.orders.assign(200, 0);
  big.patterns[0].rows = 64;
  big.patterns[0].row_cells.assign(64, {});
  for (auto& row : big.patterns[0].row_cells)
    for (int ch = 0; ch < 8; ++ch) row.push_back({.channel = ch, .note = 40 + ch});
  return big;
}

TEST_F(Output, FullDiskLeavesNothingBehind) {
  write_module("big.it", busy_song());
  // With SIGXFSZ ignored the write fails; by default the signal ends the run.
  for (const bool ignore_signal : {true, false}) {
    const RunResult r = run_program(dir.path, {KELVANO_BINARY, "big.it", "big.mid"}, [ignore_signal] {
      if (ignore_signal) ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{100000, 100000};  // far above what is printed
      ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    if (ignore_signal) {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.out.ends_with("\nError: Cannot create MIDI file\n"));
    } else {
      EXPECT_EQ(r.status, 128 + SIGXFSZ);
    }
    EXPECT_EQ(names_in(dir.path), (Files{"big.it", "kelvano.ini", "song.it"}));
  }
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

// True once the process holds a file open in `dir` other than `module`: its output.
bool holds_output(pid_t pid, const std::filesystem::path& dir, const std::string& module) {
  const std::string folder = std::filesystem::canonical(dir).string() + "/";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target.starts_with(folder) && target != folder + module) return true;
  }
  return false;
}

// The run is held up on a full standard output while its output is open; no
// signal then may leave a file behind, caught or not (the file has no name
// until it is whole).
TEST_F(Output, SignalsLeaveNoFileBehind) {
  itbuild::ModuleSpec chatty = small_song();
  chatty.message = std::string(60000, 'm');
  chatty.orders.assign(255, 0);
  write_module("chatty.it", chatty);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGKILL, SIGUSR1, SIGALRM, SIGXCPU}) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::chdir(dir.path.c_str());
      ::dup2(pipe_fds[1], 1);
      ::close(pipe_fds[0]);
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::execl(KELVANO_BINARY, KELVANO_BINARY, "chatty.it", "out.mid", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    bool open_seen = false;
    for (int i = 0; i < 1000 && !open_seen; ++i) {
      open_seen = holds_output(pid, dir.path, "chatty.it");
      if (!open_seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(open_seen);
    ::kill(pid, signal_number);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(pipe_fds[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number;
    EXPECT_EQ(names_in(dir.path), (Files{"chatty.it", "kelvano.ini", "song.it"})) << signal_number;
  }
}

TEST_F(Output, AnItFileIsNeverReplaced) {
  write_module("other.it", small_song());
  std::filesystem::create_symlink("other.it", dir / "link.mid");
  const std::vector<uint8_t> before = read_bytes(dir / "other.it");
  for (const char* target : {"other.it", "link.mid"}) {
    const RunResult r = run("song.it", target);
    EXPECT_EQ(r.out, banner() + "\nError: MIDI file would replace an IT file\n") << target;
    EXPECT_EQ(r.status, 1);
  }
  // The module itself is the earlier error.
  EXPECT_TRUE(run("other.it", "other.it").out.ends_with("\nError: MIDI file would replace the module\n"));
  EXPECT_EQ(read_bytes(dir / "other.it"), before);
  EXPECT_EQ(names_in(dir.path), (Files{"kelvano.ini", "link.mid", "other.it", "song.it"}));
}

// /dev/stdout and its kind name the run's own descriptors: the console's are
// refused (the MIDI bytes would mix with its text), others written as they stand.
TEST_F(Output, NamesOfTheConsoleAreRefused) {
  for (const char* target : {"/dev/stdout", "/dev/stderr", "/proc/self/fd/1", "/dev/fd/2"}) {
    const RunResult r = run("song.it", target);
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_EQ(r.out.find("MThd"), std::string::npos) << target;
    EXPECT_TRUE(r.out.ends_with("\nError: Cannot create MIDI file\n")) << target;
    EXPECT_NE(r.err.find(std::string(target) + " is this run's own standard "), std::string::npos) << r.err;
  }
  // Standard output a pipe (kelvano song.it /dev/stdout | cat).
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const RunResult r = run_program(dir.path, {KELVANO_BINARY, "song.it", "/dev/stdout"}, [&] {
    ::dup2(pipe_fds[1], 1);
    ::close(pipe_fds[0]);
  });
  ::close(pipe_fds[1]);
  const std::string piped = read_all_fd(pipe_fds[0]);
  ::close(pipe_fds[0]);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(piped.ends_with("\nError: Cannot create MIDI file\n")) << piped;
  EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
  EXPECT_EQ(names_in(dir.path), (Files{"kelvano.ini", "song.it"}));
}

TEST_F(Output, OtherDescriptorsAreWrittenFromWhereTheyStand) {
  ASSERT_EQ(run("song.it", "plain.mid").status, 0);
  const std::vector<uint8_t> plain = read_bytes(dir / "plain.mid");
  for (const char* target : {"/dev/fd/3", "/proc/self/fd/3"}) {
    write_text(dir / "log", "head:");
    struct stat before {};
    ::stat((dir / "log").c_str(), &before);
    const std::string log = (dir / "log").string();
    const RunResult r = run_program(dir.path, {KELVANO_BINARY, "song.it", target}, [&log] {
      const int fd = ::open(log.c_str(), O_WRONLY);
      ::lseek(fd, 5, SEEK_SET);
      if (fd != 3) {
        ::dup2(fd, 3);
        ::close(fd);
      }
    });
    EXPECT_EQ(r.status, 0) << target << r.out;
    std::vector<uint8_t> expected = {'h', 'e', 'a', 'd', ':'};
    expected.insert(expected.end(), plain.begin(), plain.end());
    EXPECT_EQ(read_bytes(dir / "log"), expected) << target;
    struct stat after {};
    ::stat((dir / "log").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << target;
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

// A folder that holds the module, a configuration and a file "open.mid" of
// 9000 bytes that the user may write.
std::filesystem::path locked_folder(const TempDir& dir, mode_t mode) {
  std::filesystem::permissions(dir.path, std::filesystem::perms(0755));
  const auto folder = dir / "locked";
  std::filesystem::create_directory(folder);
  for (const char* name : {"song.it", "kelvano.ini"}) std::filesystem::copy_file(dir / name, folder / name);
  write_text(folder / "open.mid", std::string(9000, 'o'));
  std::filesystem::permissions(folder / "open.mid", std::filesystem::perms(0666));
  std::filesystem::permissions(folder, std::filesystem::perms(mode));
  return folder;
}

TEST_F(Output, FolderTheUserMayNotWrite) {
  ASSERT_EQ(run("song.it", "plain.mid").status, 0);
  const auto folder = locked_folder(dir, 0555);
  RunResult r = run_program(folder, {KELVANO_BINARY, "song.it", "new.mid"}, become_unprivileged);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("\nError: Cannot create MIDI file\n")) << r.out;
  EXPECT_EQ(r.err, "kelvano: cannot create a file in .: Permission denied\n");
  // No file can be made there, but the existing file may be written: in place,
  // and cut to the new file's size.
  r = run_program(folder, {KELVANO_BINARY, "song.it", "open.mid"}, become_unprivileged);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_bytes(folder / "open.mid"), read_bytes(dir / "plain.mid"));
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  EXPECT_EQ(names_in(folder), (Files{"kelvano.ini", "open.mid", "song.it"}));
}

// Tracks are put together after one pass of the song, and with repeats
// dropped the song's events are sifted after it: a fresh file, a descriptor
// written front to back and a file written in place are the same file, and
// so is a file whose scratch file cannot be made.
TEST_F(Output, AFileOfTracksIsTheSameWhereverItIsWritten) {
  itbuild::ModuleSpec tune = busy_song();
  tune.sample_count = 3;
  for (auto& row : tune.patterns[0].row_cells)
    for (auto& cell : row) cell.instrument = 1 + cell.channel % 3;
  write_module("song.it", tune);
  const RunResult one_track = run("song.it", "one.mid");
  for (const std::string midi : {"format=1\n", "format=1\nrepeats=drop\n", "repeats=drop\n"}) {
    SCOPED_TRACE(midi);
    write_text(dir / "kelvano.ini", "[channels]\n[midi]\n" + midi);
    const RunResult tracks = run("song.it", "plain.mid");
    ASSERT_EQ(tracks.status, 0);
    // The console hears of one pass.
    std::string expected = one_track.out;
    for (size_t at = expected.find("one.mid"); at != std::string::npos; at = expected.find("one.mid", at))
      expected.replace(at, 7, "plain.mid");
    EXPECT_EQ(tracks.out, expected);
    const std::vector<uint8_t> plain = read_bytes(dir / "plain.mid");
    MidiSummary summary;
    ASSERT_EQ(midi_file_problem(plain, &summary), "");
    const bool split = midi.starts_with("format=1");
    EXPECT_EQ(plain[9], split ? 1 : 0);
    EXPECT_EQ(plain[11], split ? 4 : 1);  // the song's track and three samples'
    EXPECT_EQ(summary.note_ons, 200u * 64 * 8);
    const std::string piped = (dir / "piped.mid").string();
    RunResult r = run_program(dir.path, {KELVANO_BINARY, "song.it", "/dev/fd/3"}, [&piped] {
      const int fd = ::open(piped.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd != 3) {
        ::dup2(fd, 3);
        ::close(fd);
      }
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_bytes(dir / "piped.mid"), plain);
    // What is set aside goes to a scratch file of no name while the song is
    // played; where none can be made, it is kept in memory, to the same file.
    std::filesystem::create_directories(dir / "scratch");
    for (const std::string& folder : {(dir / "scratch").string(), (dir / "no such folder").string()}) {
      r = run_program(dir.path, {KELVANO_BINARY, "song.it", "scratched.mid"},
                      [&folder] { ::setenv("TMPDIR", folder.c_str(), 1); });
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(read_bytes(dir / "scratched.mid"), plain) << folder;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir / "scratch"));
    const auto folder = locked_folder(dir, 0555);
    r = run_program(folder, {KELVANO_BINARY, "song.it", "open.mid"}, become_unprivileged);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_bytes(folder / "open.mid"), plain);
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    std::filesystem::remove_all(folder);
  }
}

// The target written in place keeps its old content until the new one is
// complete and has room: a run that fails first, or finds no room, leaves it whole.
TEST_F(Output, InPlaceWritingKeepsTheOldContentUntilTheNewFits) {
  itbuild::ModuleSpec empty = small_song();
  empty.orders = {};
  empty.patterns.clear();
  write_module("empty.it", empty);
  write_module("big.it", busy_song());
  std::filesystem::permissions(dir.path, std::filesystem::perms(0755));
  const auto folder = locked_folder(dir, 0755);
  for (const char* name : {"empty.it", "big.it"}) std::filesystem::copy_file(dir / name, folder / name);
  std::filesystem::permissions(folder, std::filesystem::perms(0555));
  const std::string old_content(9000, 'o');

  RunResult r = run_program(folder, {KELVANO_BINARY, "empty.it", "open.mid"}, become_unprivileged);
  EXPECT_TRUE(r.out.ends_with("\nError: No data in IT file\n")) << r.out;
  r = run_program(folder, {KELVANO_BINARY, "big.it", "open.mid"}, [] {
    become_unprivileged();
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{9500, 9500};  // the new file is larger
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("\nError: Cannot create MIDI file\n")) << r.out;
  EXPECT_NE(r.err.find("no room for the "), std::string::npos) << r.err;
  EXPECT_EQ(read_bytes(folder / "open.mid"), std::vector<uint8_t>(old_content.begin(), old_content.end()));
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
}

TEST_F(Output, AFileTheUserMayNotWriteIsNotReplaced) {
  const auto folder = locked_folder(dir, 0777);
  write_text(folder / "kept.mid", "kept");
  std::filesystem::permissions(folder / "kept.mid", std::filesystem::perms(0444));
  const RunResult r = run_program(folder, {KELVANO_BINARY, "song.it", "kept.mid"}, become_unprivileged);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("\nError: Cannot create MIDI file\n")) << r.out;
  EXPECT_EQ(read_bytes(folder / "kept.mid"), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
}

TEST_F(Output, ReplacedFilesKeepTheirOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  write_text(dir / "owned.mid", "old");
  ASSERT_EQ(::chown((dir / "owned.mid").c_str(), 65534, 65534), 0);
  ::chmod((dir / "owned.mid").c_str(), 0640);
  ASSERT_EQ(run("song.it", "owned.mid").status, 0);
  struct stat info {};
  ::stat((dir / "owned.mid").c_str(), &info);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(midi_complaint(dir / "owned.mid"), "");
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

namespace kelvano::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UNDER_ADDRESS_SANITIZER = true;
#else
constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif

RunResult run_limited(const std::filesystem::path& dir, std::vector<std::string> argv, rlim_t kib) {
  return run_program(dir, argv, [kib] {
    const rlimit limit{kib * 1024, kib * 1024};
    ::setrlimit(RLIMIT_AS, &limit);
    const int fd = ::open("out.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd != 3) {
      ::dup2(fd, 3);
      ::close(fd);
    }
  });
}

// Memory that runs out is a failed run with a word on standard error, not an
// abort: the target gets nothing and nothing is left behind. (Written to a
// descriptor, the module's patterns are first read into memory, 13 MB here.)
TEST_F(Output, MemoryThatRunsOutIsAFailedRun) {
  if (UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space than the limit";
  write_module("largest.it", itbuild::bench_song(itbuild::SongSize::LARGEST));
  rlim_t enough = 4096;  // the least address space that runs kelvano at all
  while (enough < 65536 && run_limited(dir.path, {KELVANO_BINARY, "H"}, enough).status != 0) enough += 256;
  const RunResult r = run_limited(dir.path, {KELVANO_BINARY, "largest.it", "/dev/fd/3"}, enough + 1024);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "kelvano: out of memory\n");
  EXPECT_TRUE(read_bytes(dir / "out.log").empty());
  EXPECT_EQ(names_in(dir.path), (Files{"kelvano.ini", "largest.it", "out.log", "song.it"}));
}

}  // namespace
}  // namespace kelvano::testing

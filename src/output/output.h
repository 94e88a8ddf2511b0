// Where the MIDI file's bytes land: the file made beside its target and
// moved onto it when complete, a device or FIFO written as it stands, an open
// descriptor, or the target written in place. Everything here is about the
// file system's safety (temporary files, links, locks, signals), none about
// MIDI: the writer hands over a descriptor's worth of bytes.
#pragma once

#include <csignal>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>

namespace kelvano {

// The output being made. A regular file is written to an unnamed file
// beside the target (a named ".kelvano-XXXXXX" where the file system cannot
// make one) and takes the target's place only when complete; the destructor
// removes what an error or an early end leaves. Devices and FIFOs are written
// directly; a symbolic link is followed. A name of an open descriptor
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N) writes to that descriptor as it
// stands. Where no file can be made beside an existing writable target, the
// target is written in place, but only after its new size is reserved. Another
// user's FIFO or device in a sticky folder is not written; a FIFO that no one
// reads within 5 s is given up.
// The signals that would end a run while a named temporary file exists, and
// what they did before its handler took them (one that the caller ignores,
// as under nohup, stays ignored and is not taken).
inline constexpr int TEMP_FILE_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
struct TempFileGuard {
  struct sigaction before[std::size(TEMP_FILE_SIGNALS)] = {};
  bool set[std::size(TEMP_FILE_SIGNALS)] = {};
};
// The handler that removes the named temporary file `path` and ends the run
// as the signal would have; released, each signal does what it did before.
void guard_temp_file(TempFileGuard& guard, const std::string& path);
void release_temp_guard(TempFileGuard& guard);

struct MidiOutput {
  std::string destination;  // the file that is created or replaced
  std::string temp_path;    // a named temporary file, while it exists
  int fd = -1;
  bool anonymous = false;      // fd is an unnamed file, linked in at commit
  bool in_place = false;       // fd is the target itself, not truncated yet
  bool measure_first = false;  // the track length must be known before writing
  bool committed = false;
  TempFileGuard guard;
  // Written in place: the signal mask before the write held every signal.
  bool signals_held = false;
  sigset_t held_before{};
  MidiOutput() = default;
  MidiOutput(const MidiOutput&) = delete;
  MidiOutput& operator=(const MidiOutput&) = delete;
  ~MidiOutput();
};

// True when `target` is the file (device, inode) given.
bool is_same_file(const std::string& target, uint64_t device, uint64_t inode);
// Creates the output for `target`; anything that cannot be created throws error 9.
void open_midi_output(MidiOutput& output, const std::string& target);
// Before a one-pass write: reserves `file_size` bytes for a file written in
// place, without growing it, so that the old content stays whole unless the
// new one fits (error 9 otherwise); then holds the catchable signals until
// the write is committed or given up.
void reserve_midi_output(MidiOutput& output, uint64_t file_size);
// Closes the output and moves it onto its destination; failures throw error 9.
void commit_midi_output(MidiOutput& output);

// A file of no name for bytes to be read back later (the tracks of a file of
// tracks, written a buffer at a time in one pass of the song, then copied
// into the file in order). Made on its first append, in $TMPDIR or /tmp, and
// gone when its owner closes it.
struct ScratchFile {
  int fd = -1;
  uint64_t size = 0;    // bytes appended so far
  bool failed = false;  // none could be made or written: nothing more is tried
  ScratchFile() = default;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();
};
// Appends `bytes`; returns where they begin, or nothing where the file cannot
// be made or written (the caller keeps the bytes itself).
std::optional<uint64_t> append_scratch(ScratchFile& scratch, std::span<const uint8_t> bytes);
// Reads back what was appended at `offset`; error 9 where it cannot.
void read_scratch(const ScratchFile& scratch, uint64_t offset, std::span<uint8_t> into);

}  // namespace kelvano

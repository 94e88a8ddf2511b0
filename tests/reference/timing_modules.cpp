/*
 * Builds small songs in four module formats, each written around one group of commands that
 * changes how long rows last or which row comes next. A list per format pairs a name with a tune
 * description, made by short helpers that fill in one sample and the order list. timing_modules()
 * then hands the descriptions to the builder of their format and returns the finished bytes under
 * the same names. The timing test picks a module by its name, so two modules must not share one.
 * Nothing here states an expected result: libopenmpt's course of the same bytes supplies it.
 */
#include "reference/timing_modules.h"

#include "modbuild.h"
#include "s3mbuild.h"
#include "xmbuild.h"

namespace kelvano::testing {

namespace {

using itbuild::CellSpec;
// Effect letters as their places in the alphabet, A being 1 and T 20. The IT and S3M cells share
// them; the MOD and XM cells give their effects as hex digits instead.
enum : int { A = 1, B = 2, C = 3, S = 19, T = 20 };

// The value is the whole parameter byte, so S with 0xE2 is subcommand E with argument 2. Without a
// note the cell carries -1, since 0 is itself a key.
CellSpec cmd(int channel, int command, int value, int note = -1) {
  return {.channel = channel, .note = note, .command = command, .value = value};
}

// One sample and no instruments, so a cell's key can play a sample directly. Callers that need
// another header or order list change the returned spec before pushing it.
itbuild::ModuleSpec song(std::vector<uint8_t> orders, std::vector<itbuild::PatternSpec> patterns) {
  itbuild::ModuleSpec tune;
  tune.orders = std::move(orders);
  tune.patterns = std::move(patterns);
  tune.sample_count = 1;
  tune.instrument_count = 0;
  return tune;
}

std::vector<std::pair<std::string, itbuild::ModuleSpec>> it_modules() {
  std::vector<std::pair<std::string, itbuild::ModuleSpec>> modules;
  // Row 4 sets two speeds at once, 2 on channel 0 and 9 on channel 7, so the order in which
  // channels are read decides the length of the rows after it.
  modules.push_back({"speeds", song({0, 1}, {itbuild::pattern_of(16, {{1, cmd(0, A, 3)}, {4, cmd(0, A, 2)}, {4, cmd(7, A, 9)},
                                                          {8, cmd(2, A, 0)}, {10, cmd(1, A, 1)}}),
                                             itbuild::pattern_of(8, {{0, cmd(3, A, 6, 255)}})})});
  // Row 0 asks for extra ticks on two channels and row 2 for two different row delays, to show how
  // such pairs combine. S00 on row 3 recalls its channel's last S value, the 0x62 of row 0, and
  // row 5 joins extra ticks with a delay.
  modules.push_back({"extra_ticks_and_row_delays",
                     song({0}, {itbuild::pattern_of(12, {{0, cmd(0, S, 0x62)}, {0, cmd(1, S, 0x64)}, {2, cmd(2, S, 0xE2)},
                                             {2, cmd(3, S, 0xE1)}, {3, cmd(0, S, 0x00)}, {5, cmd(1, S, 0x63)},
                                             {5, cmd(4, S, 0xE3)}, {7, cmd(0, S, 0xE0)}, {9, cmd(5, S, 0x6F)}})})});
  // Values from 0x20 set the tempo, lower ones slide it on the ticks after a row's first, and 0x00
  // repeats the channel's last. After row 7 sets 128, the slide by 15 from row 9 needs seven such
  // ticks to reach the floor of 32. The second pattern pushes against both limits: up from 255,
  // then down from 32.
  itbuild::ModuleSpec tempo = song({0, 1}, {itbuild::pattern_of(16, {{0, cmd(0, T, 0x60)}, {1, cmd(0, T, 0x05)}, {2, cmd(0, T, 0x00)},
                                                         {3, cmd(1, T, 0x1F)}, {4, cmd(1, T, 0x00)}, {5, cmd(2, T, 0x02)},
                                                         {5, cmd(3, S, 0xE2)}, {7, cmd(0, T, 0x80)}, {7, cmd(1, S, 0xE1)},
                                                         {9, cmd(0, T, 0x0F)}, {10, cmd(0, T, 0x00)}, {11, cmd(0, T, 0x00)},
                                                         {12, cmd(0, T, 0x00)}}),
                                            itbuild::pattern_of(8, {{0, cmd(0, T, 0xFF)}, {1, cmd(0, T, 0x1F)}, {2, cmd(5, T, 0x20)},
                                                        {3, cmd(5, T, 0x01)}})});
  modules.push_back({"tempo_slides", tempo});
  // The S00 on row 4 recalls the 0xC8 of row 3, a cut and not a delay. Delays and cuts share rows
  // with row delays here, and as delayed notes break a plain count of keys, the timing test
  // compares only the course of these modules.
  modules.push_back({"note_delays_and_cuts",
                     song({0}, {itbuild::pattern_of(8, {{0, cmd(0, S, 0xD3, 60)}, {0, cmd(1, S, 0xC2, 62)}, {1, cmd(0, S, 0xD9, 61)},
                                            {2, cmd(0, S, 0xD0, 63)}, {2, cmd(1, S, 0xE1)}, {3, cmd(0, S, 0xC8, 64)},
                                            {3, cmd(2, S, 0xE2)}, {4, cmd(0, S, 0x00, 65)}})})});
  // The break on row 2 enters the next entry at row 4, past the jump and break on its row 1. Those
  // come into play only if the last pattern's row 6, which names entries 1 and 2 at once, leads
  // back to entry 1.
  modules.push_back({"breaks_and_jumps",
                     song({0, 1, 2, 3}, {itbuild::pattern_of(8, {{2, cmd(0, C, 4)}}), itbuild::pattern_of(8, {{1, cmd(1, B, 3)}, {1, cmd(2, C, 5)}}),
                                         itbuild::pattern_of(8), itbuild::pattern_of(8, {{6, cmd(0, B, 1)}, {6, cmd(4, B, 2)}, {7, cmd(0, C, 40)}})})});
  // Entry 9 does not exist in this list. The second pattern tells a return to the start from
  // simply running on to the next entry.
  modules.push_back({"jump_past_the_end", song({0, 1}, {itbuild::pattern_of(4, {{1, cmd(0, B, 9)}}), itbuild::pattern_of(4)})});
  // With a single entry, the entry after it can only be itself. Rows 3 and 6 lie ahead of the rows
  // that break to them, so neither has been played when it is reached.
  modules.push_back({"break_to_the_same_entry", song({0}, {itbuild::pattern_of(8, {{1, cmd(0, C, 3)}, {5, cmd(0, C, 6)}})})});
  // Rows 1 to 3 play three times, once and then two repeats. The loop in the second pattern has no
  // start mark of its own, though its channel set one in the pattern before.
  modules.push_back({"pattern_loops",
                     song({0, 1}, {itbuild::pattern_of(8, {{1, cmd(0, S, 0xB0)}, {3, cmd(0, S, 0xB2)}, {4, cmd(1, S, 0xB0)},
                                               {6, cmd(1, S, 0xB1)}}),
                                   itbuild::pattern_of(8, {{2, cmd(0, S, 0xB1)}})})});
  // Each channel keeps its own loop: channel 1 plays rows 1 and 2 three times in each of channel
  // 0's two passes, six times in all.
  modules.push_back({"nested_loops",
                     song({0}, {itbuild::pattern_of(8, {{0, cmd(0, S, 0xB0)}, {1, cmd(1, S, 0xB0)}, {2, cmd(1, S, 0xB2)},
                                            {3, cmd(0, S, 0xB1)}})})});
  // The loop on row 3 has no new start mark after the one on row 2 ran out, so it shows where a
  // finished loop leaves the start. Rows 2 and 5 loop and delay at once.
  modules.push_back({"loops_and_row_delays",
                     song({0}, {itbuild::pattern_of(6, {{1, cmd(0, S, 0xB0)}, {2, cmd(0, S, 0xB1)}, {2, cmd(1, S, 0xE1)},
                                            {3, cmd(0, S, 0xB2)}, {4, cmd(2, S, 0xB0)}, {5, cmd(2, S, 0xB3)},
                                            {5, cmd(3, S, 0xE2)}})})});
  // A loop whose count a row delay runs out within one row.
  for (int times : {1, 2, 3}) {
    // SEx plays its row x + 1 times, so delays 1 and 2 give two or three plays. Counts from 1 to 3
    // thus fall below, at and above the number of plays.
    for (int delay : {1, 2}) {
      modules.push_back({"loop_" + std::to_string(times) + "_delay_" + std::to_string(delay),
                         song({0}, {itbuild::pattern_of(6, {{1, cmd(0, S, 0xB0)}, {2, cmd(0, S, 0xB0 + times)},
                                                {2, cmd(1, S, 0xE0 + delay)}})})});
    }
  }
  // The loop command stands on a higher channel than the jump in the first pattern and on a lower
  // one in the second, so precedence by channel order would show.
  modules.push_back({"loops_against_breaks",
                     song({0, 1, 2}, {itbuild::pattern_of(4, {{1, cmd(0, B, 2)}, {1, cmd(1, S, 0xB1)}, {1, cmd(2, C, 2)}}),
                                      itbuild::pattern_of(4, {{2, cmd(1, S, 0xB1)}, {2, cmd(2, B, 2)}}), itbuild::pattern_of(4)})});
  // Entries 0 and 4 are skip markers, 200 names no pattern, and entry 3 asks for a pattern of no
  // rows. The 255 at entry 6 parts the last entry from the rest.
  itbuild::ModuleSpec gaps = song({254, 0, 200, 1, 254, 2, 255, 3}, {itbuild::pattern_of(4), itbuild::pattern_of(0), itbuild::pattern_of(5), itbuild::pattern_of(3)});
  // The list must be stored as it stands: it has its own 255 and ends on an entry that can be
  // played.
  gaps.append_order_end = false;
  modules.push_back({"entries_passed_over", gaps});
  // The jump on row 2 crosses the 255 at entry 2, so entry 3 belongs to the first song's course.
  itbuild::ModuleSpec sub = song({0, 1, 255, 2, 255, 255}, {itbuild::pattern_of(4), itbuild::pattern_of(6, {{2, cmd(0, B, 3)}}), itbuild::pattern_of(4)});
  sub.append_order_end = false;
  modules.push_back({"inner_end_markers", sub});
  // The absent pattern stands between two plays of pattern 0, so the time given to it shifts the
  // start of entry 2.
  itbuild::ModuleSpec missing = song({0, 1, 0}, {itbuild::pattern_of(4), itbuild::pattern_of(4)});
  missing.missing_patterns = {1};
  modules.push_back({"pattern_left_out", missing});
  // The S00 on row 0 and the T00 on row 3 come before their channels have any value to recall,
  // while the S00 on row 2 has 0x62.
  itbuild::ModuleSpec slow = song({0}, {itbuild::pattern_of(6, {{0, cmd(0, S, 0x00)}, {1, cmd(0, S, 0x62)}, {2, cmd(0, S, 0x00)},
                                                    {3, cmd(1, T, 0x00)}})});
  // A speed of 0 gives a row no length, so the player's fallback decides it. At tempo 200 a tick
  // lasts 2.5 / 200 s, or 12.5 ms.
  slow.initial_speed = 0;
  slow.initial_tempo = 200;
  modules.push_back({"memories_and_speed_zero", slow});
  // Three songs: the first jumps into the third part, which is its own; the
  // second plays other speeds and tempos; the third begins behind a 254.
  modules.push_back({"three_songs",
                     song({0, 1, 255, 2, 255, 3, 255, 254, 4},
                          {itbuild::pattern_of(8, {{0, cmd(0, A, 4, 60)}}), itbuild::pattern_of(8, {{7, cmd(1, B, 5)}}),
                           itbuild::pattern_of(16, {{0, cmd(0, A, 3, 62)}, {4, cmd(0, T, 0x90)}, {9, cmd(2, S, 0xE2)}}),
                           itbuild::pattern_of(4, {{1, cmd(0, T, 0x50)}}),
                           itbuild::pattern_of(8, {{0, cmd(0, A, 2)}, {3, cmd(1, S, 0x64)}})})});
  // Song 2 jumps past the list's end: back to its own start, where it ends.
  modules.push_back({"song_two_jumps_past_the_end",
                     song({0, 255, 1, 2}, {itbuild::pattern_of(4, {{0, cmd(0, A, 4, 60)}}),
                                           itbuild::pattern_of(4, {{3, cmd(1, B, 9)}}), itbuild::pattern_of(4)})});
  // Song 2 jumps back into song 1's part: it ends there, as libopenmpt plays it.
  modules.push_back({"song_two_jumps_back",
                     song({0, 1, 255, 2, 3}, {itbuild::pattern_of(4, {{0, cmd(0, A, 4, 60)}}), itbuild::pattern_of(4),
                                              itbuild::pattern_of(8, {{5, cmd(1, B, 1)}}), itbuild::pattern_of(4)})});
  return modules;
}

modbuild::ModTune mod_song(std::vector<uint8_t> orders, std::vector<std::vector<modbuild::ModCell>> patterns,
                           int channels = 4) {
  modbuild::ModTune tune;
  tune.orders = std::move(orders);
  tune.patterns = std::move(patterns);
  tune.channels = channels;
  // The tag is four characters, as in 8CHN, so channel counts other than 4 must have one digit.
  tune.tag = channels == 4 ? "M.K." : std::to_string(channels) + "CHN";
  tune.samples = {{"tone", std::vector<int8_t>(64, 40), 64, 0, 0, 32}};
  return tune;
}

// ProTracker's effects on time and course: F below and from 0x20, B and D
// (in decimal, and on a four-channel module), E6x loops, EEx row delays, EDx
// note delays, ECx cuts.
std::vector<std::pair<std::string, modbuild::ModTune>> mod_modules() {
  using modbuild::ModCell;
  // ProTracker cells store a period, not a key number.
  const uint16_t c5 = modbuild::period_of(60);
  std::vector<std::pair<std::string, modbuild::ModTune>> modules;
  // 0x1F is the highest speed and 0x20 the lowest tempo. Both hold at the start of the second
  // pattern, where a row lasts 31 ticks of 78.125 ms, about 2.42 s.
  modules.push_back({"mod_speed_and_tempo", mod_song({0, 1}, {{{0, 0, c5, 1, 0xF, 0x03}, {8, 1, 0, 0, 0xF, 0x90}, {16, 2, 0, 0, 0xF, 0x1F}},
                                                             {{0, 0, c5, 1, 0xF, 0x20}, {4, 3, 0, 0, 0xF, 0x00}, {8, 0, 0, 0, 0xF, 0xFF}}})});
  modules.push_back({"mod_breaks_and_jumps", mod_song({0, 1, 2}, {{{10, 0, c5, 1, 0xD, 0x12}}, {{3, 1, 0, 0, 0xB, 0x02}, {3, 2, 0, 0, 0xD, 0x05}},
                                                                {{7, 0, 0, 0, 0xB, 0x00}}})});
  // 0x32 read as decimal digits leads to row 32, ahead of the second break on row 40; read as hex
  // it would be row 50, past it. The rows played tell the two apart.
  modules.push_back({"mod_breaks_in_eight_channels", mod_song({0, 1}, {{{10, 5, c5, 1, 0xD, 0x32}}, {{40, 7, 0, 0, 0xD, 0x16}}}, 8)});
  // Rows 2 to 5 play three times, and EE3 makes row 8 last four times its length.
  modules.push_back({"mod_loops_and_row_delays", mod_song({0}, {{{2, 0, c5, 1, 0xE, 0x60}, {5, 0, 0, 0, 0xE, 0x62}, {8, 1, 0, 0, 0xE, 0xE3},
                                                                 {9, 2, c5, 1, 0xE, 0xD4}, {10, 3, c5, 1, 0xE, 0xC2}}})});
  return modules;
}

s3mbuild::S3mTune s3m_song(std::vector<uint8_t> orders, std::vector<std::vector<s3mbuild::S3mCell>> patterns) {
  s3mbuild::S3mTune tune;
  tune.orders = std::move(orders);
  tune.patterns = std::move(patterns);
  tune.samples = {{"tone", std::vector<int8_t>(64, 40)}};
  return tune;
}

// A cell with a note also names instrument 1, else 0 for none. The note holds the octave in its
// high four bits and the semitone in its low four, so 0x40 is the C of octave 4.
s3mbuild::S3mCell s3m_cmd(int row, int channel, int command, int info, int note = -1) {
  return {.row = row, .channel = channel, .note = note, .instrument = note >= 0 ? 1 : 0, .command = command, .info = info};
}

// Scream Tracker's: A and T (sets and slides), B, C (in decimal), the
// markers 254 and 255 of its order list, SBx loops, SEx row delays, SDx note
// delays and SCx cuts, cells of unused channels.
std::vector<std::pair<std::string, s3mbuild::S3mTune>> s3m_modules() {
  std::vector<std::pair<std::string, s3mbuild::S3mTune>> modules;
  modules.push_back({"s3m_speed_and_tempo", s3m_song({0, 1}, {{s3m_cmd(0, 0, A, 3, 0x40), s3m_cmd(4, 1, T, 0x90), s3m_cmd(8, 2, T, 0x14),
                                                               s3m_cmd(9, 2, T, 0x05), s3m_cmd(12, 0, A, 0)},
                                                              {s3m_cmd(0, 3, T, 0x00), s3m_cmd(2, 0, A, 9), s3m_cmd(3, 1, T, 0x40)}})});
  // The break on row 10 has to carry its row 12 over the 254 to entry 2. Jump targets count
  // markers as entries, so B with 3 means the entry that plays pattern 2.
  modules.push_back({"s3m_breaks_jumps_and_markers",
                     s3m_song({0, 254, 1, 2, 255, 2}, {{s3m_cmd(10, 0, C, 0x12, 0x40)}, {s3m_cmd(3, 1, B, 3), s3m_cmd(3, 2, C, 0x05)},
                                                       {s3m_cmd(7, 0, C, 0x00)}})});
  // Channel 9 is outside the channels in use; a player that heeded its A would take row 12 and the
  // rows after it at 2 ticks each.
  modules.push_back({"s3m_loops_delays_and_cuts", s3m_song({0}, {{s3m_cmd(2, 0, S, 0xB0, 0x40), s3m_cmd(5, 0, S, 0xB2), s3m_cmd(8, 1, S, 0xE3),
                                                                  s3m_cmd(9, 2, S, 0xD4, 0x40), s3m_cmd(10, 3, S, 0xC2, 0x40),
                                                                  s3m_cmd(12, 9, A, 2)}})});
  return modules;
}

xmbuild::XmTune xm_song(std::vector<uint8_t> orders, std::vector<xmbuild::XmPattern> patterns) {
  xmbuild::XmTune tune;
  tune.orders = std::move(orders);
  tune.patterns = std::move(patterns);
  xmbuild::XmInstrument tone{"tone", {{"tone", std::vector<int16_t>(64, 40)}}};
  tune.instruments = {tone};
  return tune;
}

// FastTracker 2's: F below and from 0x20, B and D (in decimal) with patterns
// of their own lengths, E6x loops, EEx row delays, EDx note delays, ECx cuts.
std::vector<std::pair<std::string, xmbuild::XmTune>> xm_modules() {
  std::vector<std::pair<std::string, xmbuild::XmTune>> modules;
  // Each pattern starts with its row count. Keys count from 1 at C-0, so 49 is C-4.
  modules.push_back({"xm_speed_and_tempo", xm_song({0, 1}, {{32, {{0, 0, 49, 1, 0, 0xF, 0x03}, {8, 1, 0, 0, 0, 0xF, 0x90}, {16, 2, 0, 0, 0, 0xF, 0x1F}}},
                                                           {16, {{0, 0, 49, 1, 0, 0xF, 0x20}, {8, 0, 0, 0, 0, 0xF, 0xFF}}}})});
  // The row broken to belongs to the pattern entered: row 12 exists among the second pattern's 48
  // rows but would not in the third, which has 12.
  modules.push_back({"xm_breaks_and_jumps", xm_song({0, 1, 2}, {{20, {{10, 0, 49, 1, 0, 0xD, 0x12}}}, {48, {{3, 1, 0, 0, 0, 0xB, 0x02}, {3, 2, 0, 0, 0, 0xD, 0x05}}},
                                                              {12, {{7, 0, 0, 0, 0, 0xB, 0x00}}}})});
  modules.push_back({"xm_loops_and_row_delays", xm_song({0}, {{16, {{2, 0, 49, 1, 0, 0xE, 0x60}, {5, 0, 0, 0, 0, 0xE, 0x62}, {8, 1, 0, 0, 0, 0xE, 0xE3},
                                                                    {9, 2, 49, 1, 0, 0xE, 0xD4}, {10, 3, 49, 1, 0, 0xE, 0xC2}}}})});
  return modules;
}

}  // namespace

// The formats' prefixes keep names distinct across the lists. Every call builds all modules anew,
// and the tests call it both to list the names and to fetch the bytes.
std::vector<std::pair<std::string, std::vector<uint8_t>>> timing_modules() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> modules;
  for (const auto& [name, tune] : it_modules()) modules.push_back({name, itbuild::build_module(tune)});
  for (const auto& [name, tune] : mod_modules()) modules.push_back({name, modbuild::build_mod(tune)});
  for (const auto& [name, tune] : s3m_modules()) modules.push_back({name, s3mbuild::build_s3m(tune)});
  for (const auto& [name, tune] : xm_modules()) modules.push_back({name, xmbuild::build_xm(tune)});
  return modules;
}

}  // namespace kelvano::testing

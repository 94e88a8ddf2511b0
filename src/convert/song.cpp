#include <algorithm>
#include <unordered_set>

#include "bits/bits.h"
#include "convert/conversion.h"
#include "module/commands.h"

namespace kelvano {

namespace {

constexpr int NO_VALUE = -1;

// What each tracker channel's timing commands remember for the whole song.
struct ChannelTiming {
  uint8_t s_memory = 0;  // last nonzero S value, which S00 repeats
  uint8_t t_memory = 0;  // last nonzero T value, which T00 repeats
  uint16_t loop_start = 0;
  uint8_t loop_count = 0;
};

// A cell of the row being played, with what its S and T commands ask for.
struct RowCell {
  const Cell* cell;
  uint8_t command;
  uint8_t value;
  int delay = NO_VALUE;  // SDx: tick of the note within each repeat
  int cut = NO_VALUE;    // SCx: tick of the note-off within the whole row
};

// What the row's timing commands decide, read in tracker-channel order.
struct RowPlan {
  int ticks_per_repeat = 0;
  int repeats = 1;
  int break_entry = NO_VALUE;  // B
  int break_channel = NO_VALUE;
  int break_row = NO_VALUE;    // C
  bool needs_every_tick = false;
  bool has_loops = false;  // an SBx stands on the row
};

// Where playback stands: the entry visited and its pattern's cells by row.
struct Position {
  int entry = 0;
  int row = 0;
  uint16_t rows = 0;
  std::vector<Cell> cells;  // by row, as unpacking gives them
  int gathered_row = -2;      // the row gathered last, and where its cells end
  size_t gathered_end = 0;
};

struct Player {
  Player(Conversion& c, const std::vector<uint8_t>& o, bool p) : conversion(c), orders(o), progress(p) {}
  Conversion& conversion;
  const std::vector<uint8_t>& orders;
  bool progress;
  std::array<ChannelTiming, TRACKER_CHANNELS> timing{};
  int counting_loops = 0;  // channels whose loop_count is not 0
  Position at;
  std::vector<RowCell> row_cells;
  bool in_channel_order = true;       // row_cells already stand by channel
  std::vector<size_t> channel_order;  // otherwise, their indices by channel
  // Rows played with no loop counting, per entry; and, hashed, rows played
  // while loops count (at most one per row played, which the guard bounds).
  std::vector<std::vector<bool>> played_plain;
  std::unordered_set<uint64_t> played_looping;
};

void print_progress(const Player& player, int entry) {
  const Reporter& reporter = player.conversion.reporter;
  if (reporter.progress) reporter.progress(player.orders[static_cast<size_t>(entry)], entry);
}

// Reads the pattern an entry names into the conversion's buffer, once for the
// visit; false when playback passes the entry over (a pattern the module does
// not have, or one without rows).
bool read_entry(Player& player, int entry) {
  Conversion& conversion = player.conversion;
  const uint8_t pattern = player.orders[static_cast<size_t>(entry)];
  if (pattern == ORDER_SKIP || pattern == ORDER_END || pattern >= conversion.info.pattern_count) return false;
  locate_pattern(conversion.module, conversion.info, pattern, conversion.pattern);
  return conversion.pattern.rows > 0;
}

// The entry that playback reaches from `entry`: entries passed over print their
// line as they are passed (but not on the way back to the start after the end
// of the list); the list's end and an inner 255 lead back to the start.
// NO_VALUE when no entry can be played.
int reach_entry(Player& player, int entry) {
  const int count = static_cast<int>(player.orders.size());
  bool wrapped = false;
  for (int steps = 0; steps <= 2 * count + 1; ++steps) {
    if (entry >= count) {
      entry = 0;
      wrapped = true;
    }
    if (count == 0) return NO_VALUE;
    const uint8_t pattern = player.orders[static_cast<size_t>(entry)];
    if (pattern == ORDER_END) {
      int start = entry - 1;
      while (start >= 0 && player.orders[static_cast<size_t>(start)] != ORDER_END) --start;
      entry = start + 1;
      continue;
    }
    if (read_entry(player, entry)) return entry;
    if (player.progress && !wrapped) print_progress(player, entry);
    ++entry;
  }
  return NO_VALUE;
}

void enter_entry(Player& player, int entry, int row) {
  Conversion& conversion = player.conversion;
  Position& at = player.at;
  at.entry = entry;
  at.rows = conversion.pattern.rows;
  at.row = row < at.rows ? row : 0;
  at.cells.clear();
  at.gathered_row = -2;
  if (conversion.pattern.stored) unpack_pattern(conversion.pattern, conversion.info, at.cells);
}

// True when the row has been played before in the same state of loop counts.
bool played_before(Player& player) {
  const Position& at = player.at;
  // FNV-1a over the entry, the row and every nonzero loop count with its channel.
  uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](uint64_t value) { hash = (hash ^ value) * 1099511628211ull; };
  if (player.counting_loops > 0) {
    for (int ch = 0; ch < TRACKER_CHANNELS; ++ch)
      if (player.timing[ch].loop_count != 0) mix(static_cast<uint64_t>(ch) << 8 | player.timing[ch].loop_count);
    mix(static_cast<uint64_t>(at.entry) << 32 | static_cast<uint64_t>(at.row));
    return !player.played_looping.insert(hash).second;
  }
  if (player.played_plain.size() < player.orders.size()) player.played_plain.resize(player.orders.size());
  std::vector<bool>& rows = player.played_plain[static_cast<size_t>(at.entry)];
  if (rows.size() < at.rows) rows.resize(at.rows);
  if (rows[static_cast<size_t>(at.row)]) return true;
  rows[static_cast<size_t>(at.row)] = true;
  return false;
}

// Resolves S00 and T00 from the channels' memories, in the order of the packed data.
void gather_row(Player& player) {
  Position& at = player.at;
  player.row_cells.clear();
  player.in_channel_order = true;
  int last_channel = -1;
  // A pattern's rows can far outnumber its cells, so rows are not indexed: the
  // next row starts where the last ended, any other is searched for.
  const auto by_row = [](const Cell& cell, int row) { return cell.row < row; };
  auto it = at.gathered_row + 1 == at.row ? at.cells.begin() + static_cast<long>(at.gathered_end)
                                          : std::lower_bound(at.cells.begin(), at.cells.end(), at.row, by_row);
  for (; it != at.cells.end() && it->row == at.row; ++it) {
    const Cell& cell = *it;
    RowCell row_cell{&cell, cell.command, cell.value};
    ChannelTiming& memory = player.timing[cell.channel];
    if (cell.command == CMD_S) {
      if (cell.value == 0) row_cell.value = memory.s_memory;
      else memory.s_memory = cell.value;
    } else if (cell.command == CMD_T) {
      if (cell.value == 0) row_cell.value = memory.t_memory;
      else memory.t_memory = cell.value;
    }
    player.row_cells.push_back(row_cell);
    if (cell.channel < last_channel) player.in_channel_order = false;
    last_channel = cell.channel;
  }
  at.gathered_row = at.row;
  at.gathered_end = static_cast<size_t>(it - at.cells.begin());
  // Trackers store a row's cells by channel already; only others need an order.
  if (player.in_channel_order) return;
  player.channel_order.resize(player.row_cells.size());
  for (size_t i = 0; i < player.channel_order.size(); ++i) player.channel_order[i] = i;
  std::stable_sort(player.channel_order.begin(), player.channel_order.end(), [&player](size_t a, size_t b) {
    return player.row_cells[a].cell->channel < player.row_cells[b].cell->channel;
  });
}

// Calls `visit` with the row's cells in tracker-channel order.
template <typename Visit>
void for_each_by_channel(Player& player, Visit visit) {
  if (player.in_channel_order) {
    for (RowCell& rc : player.row_cells) visit(rc);
  } else {
    for (size_t i : player.channel_order) visit(player.row_cells[i]);
  }
}

struct LoopJump {
  int channel = NO_VALUE;  // the channel whose loop asked last to jump back
  int row = 0;             // its loop start when it asked
};

// SBx, evaluated at the first tick of every repeat in tracker-channel order. As
// libopenmpt plays it, the row jumps back when any evaluation asked for it,
// to the loop start as it stood at the last request, even when a later repeat
// ended that loop.
LoopJump run_loops(Player& player, const RowPlan& plan) {
  LoopJump jump;
  if (!plan.has_loops) return jump;
  for (int repeat = 0; repeat < plan.repeats; ++repeat) {
    for_each_by_channel(player, [&](const RowCell& rc) {
      if (rc.command != CMD_S || nibble_of(rc.value, 1) != 0xB) return;
      ChannelTiming& channel = player.timing[rc.cell->channel];
      const int times = nibble_of(rc.value, 0);
      if (times == 0) {
        channel.loop_start = static_cast<uint16_t>(player.at.row);
        return;
      }
      if (channel.loop_count == 0) {
        channel.loop_count = static_cast<uint8_t>(times);
        ++player.counting_loops;
      } else if (--channel.loop_count == 0) {
        --player.counting_loops;
        channel.loop_start = static_cast<uint16_t>(player.at.row + 1);
        return;
      }
      jump = {rc.cell->channel, channel.loop_start};
    });
  }
  return jump;
}

RowPlan plan_row(Player& player) {
  RowPlan plan;
  int s6_ticks = 0;
  int row_delay = NO_VALUE;
  for_each_by_channel(player, [&](RowCell& rc) {
    switch (rc.command) {
      case CMD_A:
        if (rc.value > 0) player.conversion.clock.speed = rc.value;
        break;
      case CMD_B:
        plan.break_entry = rc.value;
        plan.break_channel = rc.cell->channel;
        break;
      case CMD_C:
        plan.break_row = rc.value;
        break;
      case CMD_S: {
        const int x = nibble_of(rc.value, 1), y = nibble_of(rc.value, 0);
        if (x == 0x6) s6_ticks += y;
        if (x == 0xE && row_delay == NO_VALUE) row_delay = y;
        if (x == 0xD) rc.delay = y == 0 ? 1 : y;
        if (x == 0xC) rc.cut = y == 0 ? 1 : y;
        if (x == 0xB) plan.has_loops = true;
        break;
      }
      case CMD_T:
        if (rc.value != 0 && rc.value < 0x20) plan.needs_every_tick = true;  // a slide
        break;
      default:
        break;
    }
    if (rc.delay != NO_VALUE || rc.cut != NO_VALUE) plan.needs_every_tick = true;
  });
  plan.ticks_per_repeat = player.conversion.clock.speed + s6_ticks;
  plan.repeats = row_delay == NO_VALUE ? 1 : row_delay + 1;
  if (plan.repeats > 1) plan.needs_every_tick = true;  // T sets and delayed notes repeat
  return plan;
}

void tempo_at_tick(Conversion& conversion, uint8_t value, int tick_in_repeat, uint64_t at) {
  MixState& mix = conversion.mix;
  if (value >= 0x20) {
    if (tick_in_repeat == 0) mix.current_tempo = write_tempo(conversion.track, at, value);
    return;
  }
  if (value == 0 || tick_in_repeat == 0) return;
  const int step = nibble_of(value, 0);
  const int tempo = nibble_of(value, 1) == 0 ? std::max(mix.current_tempo - step, 32)
                                             : std::min(mix.current_tempo + step, 255);
  if (tempo != mix.current_tempo) mix.current_tempo = write_tempo(conversion.track, at, tempo);
}

// The row's events, tick by tick, and within a tick in the order of the packed data.
void convert_row(Player& player, const RowPlan& plan) {
  Conversion& conversion = player.conversion;
  const int total = plan.ticks_per_repeat * plan.repeats;
  const int last_tick = plan.needs_every_tick ? total : 1;
  const uint64_t start = conversion.clock.now;
  for (int tick = 0; tick < last_tick; ++tick) {
    const int in_repeat = tick % plan.ticks_per_repeat;
    const uint64_t at = start + MIDI_TICKS_PER_TICK * static_cast<uint64_t>(tick);
    for (const RowCell& rc : player.row_cells) {
      const Cell& cell = *rc.cell;
      if (rc.delay != NO_VALUE) {
        if (rc.delay < plan.ticks_per_repeat && in_repeat == rc.delay) dispatch_cell(conversion, cell, at);
      } else if (tick == 0) {
        dispatch_cell(conversion, cell, at);
      }
      if (rc.command == CMD_T) tempo_at_tick(conversion, rc.value, in_repeat, at);
      if (rc.cut == tick && conversion.notes.sounding[cell.channel])
        stop_note(conversion, cell.channel, conversion.map.midi_channel[cell.channel], at);
    }
  }
  conversion.clock.now = start + MIDI_TICKS_PER_TICK * static_cast<uint64_t>(total);
}

struct Next {
  int entry;
  int row;
  bool new_visit;
};

Next next_position(Player& player, const RowPlan& plan) {
  const Position& at = player.at;
  const LoopJump loop = run_loops(player, plan);
  const bool break_wins = plan.break_entry != NO_VALUE && (loop.channel == NO_VALUE || plan.break_channel > loop.channel);
  if (loop.channel != NO_VALUE && !break_wins) {
    if (loop.row < at.rows) return {at.entry, loop.row, false};
    return {at.entry + 1, 0, true};
  }
  if (break_wins) {
    const int entry = plan.break_entry >= static_cast<int>(player.orders.size()) ? 0 : plan.break_entry;
    return {entry, plan.break_row == NO_VALUE ? 0 : plan.break_row, true};
  }
  if (plan.break_row != NO_VALUE) return {at.entry + 1, plan.break_row, true};
  if (at.row + 1 < at.rows) return {at.entry, at.row + 1, false};
  return {at.entry + 1, 0, true};
}

}  // namespace

void play_song(Conversion& conversion, const std::vector<uint8_t>& orders, bool progress) {
  Player player(conversion, orders, progress);
  int entry = reach_entry(player, 0);
  if (entry == NO_VALUE) return;
  enter_entry(player, entry, 0);
  bool new_visit = true;
  for (long played = 0; played < conversion.max_rows; ++played) {
    if (played_before(player)) return;
    if (new_visit && progress) print_progress(player, player.at.entry);
    if (conversion.on_row)
      conversion.on_row(player.at.entry, orders[static_cast<size_t>(player.at.entry)], player.at.row, conversion.clock.now);
    gather_row(player);
    const RowPlan plan = plan_row(player);
    convert_row(player, plan);
    const Next next = next_position(player, plan);
    new_visit = next.new_visit;
    if (!next.new_visit) {
      player.at.row = next.row;
      continue;
    }
    entry = reach_entry(player, next.entry);
    if (entry == NO_VALUE) return;
    enter_entry(player, entry, next.row);
  }
}

void convert_song(Conversion& conversion) {
  if (conversion.reporter.summary) conversion.reporter.summary(conversion.info);
  play_song(conversion, playback_orders(conversion.info), true);
}

void convert_pattern(Conversion& conversion, int number) {
  play_song(conversion, {static_cast<uint8_t>(number)}, false);
}

void finish_song(Conversion& conversion) {
  const uint64_t end = conversion.clock.now;
  TrackWriter& track = conversion.track;
  for (int ch = 0; ch < TRACKER_CHANNELS; ++ch)
    if (conversion.notes.sounding[ch]) stop_note(conversion, ch, conversion.map.midi_channel[ch], end);
  finish_midi_output(track, end);
}

void write_song(const ModuleData& module, const ModuleInfo& info, const ChannelMap& map, TrackWriter& track,
                const Reporter& reporter, const RowListener& on_row, long max_rows) {
  Conversion conversion(module, info, map, track, reporter);
  conversion.on_row = on_row;
  conversion.max_rows = max_rows;
  conversion.mix.current_tempo = write_track_start(track, info.song_name, info.message, info.initial_tempo);
  setup_channels(conversion);
  if (order_list_empty(info)) convert_pattern(conversion, 0);
  else convert_song(conversion);
  finish_song(conversion);
}

}  // namespace kelvano

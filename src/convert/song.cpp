#include <algorithm>
#include <unordered_set>

#include "bits/bits.h"
#include "convert/conversion.h"
#include "convert/row.h"
#include "module/commands.h"

namespace kelvano {

namespace {

// What each tracker channel's timing commands remember for the whole song.
struct ChannelTiming {
  uint8_t s_memory = 0;  // last nonzero S value, which S00 repeats
  uint8_t t_memory = 0;  // last nonzero T value, which T00 repeats
  uint16_t loop_start = 0;
  uint8_t loop_count = 0;
};

// Where playback stands: the entry visited and its pattern's cells by row.
struct Position {
  int entry = 0;
  int row = 0;
  uint16_t rows = 0;
  std::vector<Cell> cells;     // by row, as unpacking gives them (the spans say how many)
  std::vector<RowSpan> spans;  // the rows that have cells
  size_t next_span = 0;        // the first span not before the row played last
  // What the cells were decoded from.
  bool has_decoded = false;
  PatternData decoded;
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
  std::vector<RowCell> later_cells;  // scratch for convert_row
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
  return pattern_plays(conversion.module, conversion.info, player.orders[static_cast<size_t>(entry)],
                       conversion.pattern);
}

// The entry that playback reaches from `entry`: entries passed over print their
// line as they are passed (but not on the way back to the start after the end
// of the list); the list's end and an inner 255 lead back to the start.
// NO_VALUE when no entry can be played.
int reach_entry(Player& player, int entry) {
  const int count = static_cast<int>(player.orders.size());
  const std::optional<int>& song_start = player.conversion.song_start;
  bool wrapped = false;
  for (int steps = 0; steps <= 2 * count + 1; ++steps) {
    if (entry >= count) {
      entry = song_start.value_or(0);
      wrapped = true;
    }
    if (count == 0) return NO_VALUE;
    const uint8_t pattern = player.orders[static_cast<size_t>(entry)];
    if (pattern == ORDER_END) {
      if (song_start) {
        entry = *song_start;
        continue;
      }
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
  conversion.played.reached[static_cast<size_t>(entry)] = true;
  at.rows = conversion.pattern.rows;
  at.row = row < at.rows ? row : 0;
  at.next_span = 0;
  // Decoding is a function of the packed bytes and the rows alone: a visit that
  // read the same ones as the last (a pattern played over and over) keeps its cells.
  PatternData& pattern = conversion.pattern;
  const std::span<const uint8_t> packed = pattern.packed(), before = at.decoded.packed();
  if (at.has_decoded && at.decoded.rows == pattern.rows && std::equal(packed.begin(), packed.end(), before.begin(), before.end()))
    return;
  const size_t count = pattern.stored ? unpack_pattern(pattern, conversion.info, at.cells) : 0;
  index_rows(at.cells, count, at.spans);
  // The buffers change places: no copy, and the next visit reads into the older one.
  at.has_decoded = true;
  std::swap(at.decoded, pattern);
}

// The span of the row to play, or nothing for a row without cells. Rows are
// played forward mostly; a jump back searches.
const RowSpan* span_of_row(Position& at) {
  const auto row = static_cast<uint16_t>(at.row);
  if (at.next_span > 0 && at.spans[at.next_span - 1].row >= row) {
    at.next_span = static_cast<size_t>(
        std::lower_bound(at.spans.begin(), at.spans.end(), row, [](const RowSpan& s, uint16_t r) { return s.row < r; }) -
        at.spans.begin());
  }
  while (at.next_span < at.spans.size() && at.spans[at.next_span].row < row) ++at.next_span;
  if (at.next_span == at.spans.size() || at.spans[at.next_span].row != row) return nullptr;
  return &at.spans[at.next_span++];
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

// The indices of the row's kept cells by tracker channel, stable. Not
// flattened into the gathering: the sort's code is large and rarely run.
[[gnu::noinline]] void order_by_channel(Player& player) {
  player.channel_order.resize(player.row_cells.size());
  for (size_t i = 0; i < player.channel_order.size(); ++i) player.channel_order[i] = i;
  std::stable_sort(player.channel_order.begin(), player.channel_order.end(), [&player](size_t a, size_t b) {
    return player.row_cells[a].cell->channel < player.row_cells[b].cell->channel;
  });
}

// Resolves S00 and T00 from the channels' memories and converts the row's
// first tick, in the order of the packed data; keeps the cells with commands
// of time or course, which the plan and the later ticks read.
[[gnu::flatten]] void gather_row(Player& player, const RowSpan& span) {
  Position& at = player.at;
  Conversion& conversion = player.conversion;
  player.row_cells.clear();
  player.in_channel_order = true;
  int last_channel = -1;
  // Through pointers taken once: the conversion's stores could otherwise be
  // the vector's, and its start would be reloaded for every cell.
  const Cell* const row_end = at.cells.data() + span.end;
  for (const Cell* next = at.cells.data() + span.begin; next != row_end; ++next) {
    const Cell& cell = *next;
    RowCell rc;
    rc.cell = &cell;
    rc.command = cell.command;
    rc.value = cell.value;
    ChannelTiming& memory = player.timing[cell.channel];
    if (cell.command == CMD_S) {
      if (rc.value == 0) rc.value = memory.s_memory;
      else memory.s_memory = rc.value;
      const int x = nibble_of(rc.value, 1), y = nibble_of(rc.value, 0);
      if (x == 0xD) rc.delay = y == 0 ? 1 : y;
      if (x == 0xC) rc.cut = y == 0 ? 1 : y;
    } else if (cell.command == CMD_T) {
      if (rc.value == 0) rc.value = memory.t_memory;
      else memory.t_memory = rc.value;
    }
    convert_first_tick(conversion, rc, conversion.clock.now);
    if (!acts_on_time_or_course(cell.command)) continue;
    player.row_cells.push_back(rc);
    if (cell.channel < last_channel) player.in_channel_order = false;
    last_channel = cell.channel;
  }
  // Trackers store a row's cells by channel already; only others need an order.
  if (!player.in_channel_order) order_by_channel(player);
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
    // A jump past the list's end leads back to the song's start, as its end does.
    const int past_end = player.conversion.song_start.value_or(0);
    const int entry = plan.break_entry >= static_cast<int>(player.orders.size()) ? past_end : plan.break_entry;
    return {entry, plan.break_row == NO_VALUE ? 0 : plan.break_row, true};
  }
  if (plan.break_row != NO_VALUE) return {at.entry + 1, plan.break_row, true};
  if (at.row + 1 < at.rows) return {at.entry, at.row + 1, false};
  return {at.entry + 1, 0, true};
}

// A plain row is one pass over its cells at its first tick; any other takes
// its plan, its ticks and its loops.
Next play_row(Player& player) {
  Conversion& conversion = player.conversion;
  const RowSpan* span = span_of_row(player.at);
  if (span == nullptr || span->plain) {
    if (span != nullptr)
      convert_plain_row(conversion, std::span(player.at.cells).subspan(span->begin, span->end - span->begin),
                        conversion.clock.now);
    conversion.clock.now += MIDI_TICKS_PER_TICK * static_cast<uint64_t>(conversion.clock.speed);
    return next_position(player, RowPlan{});
  }
  gather_row(player, *span);
  const RowPlan plan = plan_row(player);
  convert_row(conversion, player.row_cells, plan, player.later_cells);
  return next_position(player, plan);
}

}  // namespace

void play_song(Conversion& conversion, const std::vector<uint8_t>& orders, bool progress) {
  Player player(conversion, orders, progress);
  conversion.played.reached.assign(orders.size(), false);
  int entry = reach_entry(player, conversion.song_start.value_or(0));
  if (entry == NO_VALUE) return;
  conversion.played.first_entry = entry;
  enter_entry(player, entry, 0);
  bool new_visit = true;
  for (long played = 0; played < conversion.max_rows; ++played) {
    if (played_before(player)) return;
    if (new_visit && progress) print_progress(player, player.at.entry);
    if (conversion.on_row)
      conversion.on_row(player.at.entry, orders[static_cast<size_t>(player.at.entry)], player.at.row, conversion.clock.now);
    const Next next = play_row(player);
    ++conversion.played.rows;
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
  // Pattern 0 alone is no entry of the module's order list.
  conversion.played.reached.assign(playback_orders(conversion.info).size(), false);
  conversion.played.first_entry = NO_ENTRY;
}

void finish_song(Conversion& conversion) {
  const uint64_t end = conversion.clock.now;
  TrackWriter& track = conversion.track;
  for (int ch = 0; ch < TRACKER_CHANNELS; ++ch)
    if (conversion.notes.sounding[ch]) stop_note(conversion, ch, conversion.map.midi_channel[ch], end);
  finish_midi_output(track, end);
}

SongPlayed write_song(const ModuleData& module, const ModuleInfo& info, const ChannelMap& map, TrackWriter& track,
                      const Reporter& reporter, const RowListener& on_row, long max_rows, const SongOptions& options) {
  Conversion conversion(module, info, map, track, reporter);
  conversion.on_row = on_row;
  conversion.max_rows = max_rows;
  if (options.instruments != nullptr && options.instruments->any) conversion.instruments = options.instruments;
  conversion.song_start = options.first_entry;
  conversion.mix.current_tempo = write_track_start(track, info.song_name, info.message, info.initial_tempo);
  setup_channels(conversion);
  setup_instruments(conversion);
  if (!options.first_entry && order_list_empty(info)) convert_pattern(conversion, 0);
  else convert_song(conversion);
  finish_song(conversion);
  return std::move(conversion.played);
}

}  // namespace kelvano

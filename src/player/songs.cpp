#include "player/songs.h"

#include <array>
#include <unordered_map>
#include <unordered_set>

#include "base/bits.h"
#include "base/format.h"
#include "player/entries.h"
#include "player/row_bits.h"
#include "player/schedule.h"

namespace kelvano {

namespace {

constexpr uint32_t FLOW_COMMANDS = uint32_t{1} << EFFECT_POSITION_JUMP | uint32_t{1} << EFFECT_PATTERN_BREAK | uint32_t{1} << EFFECT_EXTENDED;
constexpr uint32_t LEAVING_COMMANDS = uint32_t{1} << EFFECT_POSITION_JUMP | uint32_t{1} << EFFECT_PATTERN_BREAK;

// What a path through the song remembers that decides where rows lead: the
// channels' loop starts, and the extended values that a value 0 repeats.
struct PathState {
  std::array<uint16_t, TRACKER_CHANNELS> loop_start{};
  std::array<uint8_t, TRACKER_CHANNELS> s_memory{};
  bool operator==(const PathState&) const = default;
};

// A way on that the walk takes later: where it leads, with the state it has
// there (kept once among the states of all such ways).
struct Pending {
  uint16_t entry;
  uint16_t row;
  bool new_visit;
  uint32_t state;
};

// A pattern loop asked for on a row: by `channel`, back to `row`.
struct LoopAsk {
  int channel;
  int row;
};

struct Walk {
  explicit Walk(const Song& walked) : module(walked) {}
  const Song& module;
  SongOrders orders;
  EntryCells at;
  // Rows reached, and rows that a way waits to take, a bit each per entry of
  // the playback list. Songs never share an entry, so one map serves all.
  std::vector<RowBits> reached_rows;
  std::vector<RowBits> waiting_rows;
  std::unordered_set<uint32_t> waiting_visits;  // (entry, row) of ways into other entries
  std::vector<Pending> pending;
  std::vector<PathState> states;  // each state a pending way has, once
  std::unordered_map<uint64_t, std::vector<uint32_t>> states_by_hash;
  std::vector<int> passed;  // entries passed over, which the walk does not tell
  const std::vector<bool>* earlier = nullptr;
  Subsong song;
  int song_index = 0;
  const SongRowListener* on_row = nullptr;
};

RowBits& rows_of(std::vector<RowBits>& maps, const Walk& walk) {
  RowBits& rows = maps[static_cast<size_t>(walk.at.entry)];
  make_room_for_rows(rows, walk.at.rows);
  return rows;
}

bool was_reached(Walk& walk, int row) { return row_bit(rows_of(walk.reached_rows, walk), row); }

// Marks the rows from `from` up to `limit` reached, up to the first that was
// reached before; returns where the marking stopped.
int reach_run(Walk& walk, int from, int limit) {
  const int stop = set_clear_run(rows_of(walk.reached_rows, walk), from, limit);
  walk.song.rows += stop - from;
  return stop;
}

uint32_t state_index(Walk& walk, const PathState& state) {
  uint64_t hash = 14695981039346656037ull;
  for (uint16_t start : state.loop_start) hash = (hash ^ start) * 1099511628211ull;
  for (uint8_t memory : state.s_memory) hash = (hash ^ memory) * 1099511628211ull;
  std::vector<uint32_t>& same = walk.states_by_hash[hash];
  for (uint32_t index : same)
    if (walk.states[index] == state) return index;
  same.push_back(static_cast<uint32_t>(walk.states.size()));
  walk.states.push_back(state);
  return same.back();
}

// A way that the walk takes later, unless it leads to a row reached already
// or that another way waits for: each row is taken once, with the state it is
// first reached with.
void wait_for(Walk& walk, const Next& way, const PathState& state) {
  if (!way.new_visit) {
    if (was_reached(walk, way.row)) return;
    RowBits& waiting = rows_of(walk.waiting_rows, walk);
    if (row_bit(waiting, way.row)) return;
    set_row_bit(waiting, way.row);
  } else if (!walk.waiting_visits.insert(static_cast<uint32_t>(way.entry) << 16 | static_cast<uint32_t>(way.row)).second) {
    return;
  }
  walk.pending.push_back({static_cast<uint16_t>(way.entry), static_cast<uint16_t>(way.row), way.new_visit,
                          state_index(walk, state)});
}

// The entry the walk comes to from `entry`, entered at `row`; false where no
// entry can be played or where it is an earlier song's.
bool enter(Walk& walk, int entry, int row, int& row_out) {
  walk.passed.clear();
  const int reached = reach_entry(walk.module, walk.orders, entry, walk.at, walk.passed);
  if (reached == NO_VALUE) return false;
  if (walk.earlier != nullptr && static_cast<size_t>(reached) < walk.earlier->size() &&
      (*walk.earlier)[static_cast<size_t>(reached)])
    return false;
  row_out = enter_entry(walk.module, walk.at, reached, row);
  walk.song.reached[static_cast<size_t>(reached)] = true;
  return true;
}

void tell_rows(Walk& walk, size_t first_span, int from, int limit) {
  if (walk.on_row == nullptr || !*walk.on_row) return;
  const RowOfCells* spans = walk.at.pattern.rows.data();
  for (size_t s = first_span; s < walk.at.pattern.row_count && spans[s].row < limit; ++s)
    if (spans[s].row >= from)
      (*walk.on_row)(walk.song_index, walk.at.entry, walk.orders.orders[static_cast<size_t>(walk.at.entry)],
                     spans[s].row, cells_of(walk.at, spans[s]));
}

// True when a pass from `from` on in the entry comes back to `row` (a loop
// that completes): no row before it breaks or jumps away.
bool loop_completes(const Walk& walk, int from, int row) {
  const RowOfCells* spans = walk.at.pattern.rows.data();
  for (size_t s = 0; s < walk.at.pattern.row_count; ++s)
    if (spans[s].row >= from && spans[s].row < row && (spans[s].commands & LEAVING_COMMANDS) != 0) return false;
  return true;
}

// The row's breaks, jumps and loops, read in tracker-channel order as
// playback reads them; an extended effect of value 0 repeats the channel's last.
RowPlan read_flow(std::span<const Cell> cells, int row, PathState& state, std::vector<LoopAsk>& asks) {
  std::array<const Cell*, TRACKER_CHANNELS> by_channel{};
  for (const Cell& cell : cells)
    if (cell.effect < 32 && (FLOW_COMMANDS >> cell.effect & 1) != 0) by_channel[cell.channel] = &cell;
  RowPlan plan;
  asks.clear();
  for (int ch = 0; ch < TRACKER_CHANNELS; ++ch) {
    const Cell* cell = by_channel[ch];
    if (cell == nullptr) continue;
    if (cell->effect != EFFECT_EXTENDED) {
      plan_course(cell->effect, cell->value, ch, plan);
    } else {
      const uint8_t value = remembered(cell->value, state.s_memory[static_cast<size_t>(ch)]);
      if (nibble_of(value, 1) != EXTENDED_PATTERN_LOOP) continue;
      if (nibble_of(value, 0) == 0) state.loop_start[ch] = static_cast<uint16_t>(row);
      else asks.push_back({ch, state.loop_start[ch]});
    }
  }
  return plan;
}

// From a row not reached yet: it and the rows after it that cannot change the
// way on, up to the next that can, which is read and taken too. Returns where
// the walk goes on.
Next step(Walk& walk, int row, PathState& state, std::vector<LoopAsk>& asks) {
  const RowOfCells* spans = walk.at.pattern.rows.data();
  const size_t count = walk.at.pattern.row_count;
  size_t span = 0;
  while (span < count && spans[span].row < row) ++span;
  size_t flow = span;
  while (flow < count && (spans[flow].commands & FLOW_COMMANDS) == 0) ++flow;
  const int run_limit = flow < count ? spans[flow].row : walk.at.rows;
  const int stop = reach_run(walk, row, run_limit);
  tell_rows(walk, span, row, stop);
  if (stop < run_limit) return {walk.at.entry, stop, false};  // reached before: this way ends there
  if (stop == walk.at.rows) return {walk.at.entry + 1, 0, true};
  reach_run(walk, stop, stop + 1);
  tell_rows(walk, flow, stop, stop + 1);
  const RowPlan plan = read_flow(cells_of(walk.at, spans[flow]), stop, state, asks);
  const Next on = next_position(walk.at, stop, plan, LoopJump{}, walk.orders);
  const bool break_wins = plan.break_entry != NO_VALUE && !asks.empty() && plan.break_channel > asks.back().channel;
  if (asks.empty() || break_wins) return on;
  // The loop's way back is taken first (the highest channel's, as playback
  // takes it); the other channels' starts wait, and so does the way on with
  // the loops ended, where the way back comes round to this row again.
  PathState ended = state;
  for (const LoopAsk& ask : asks) ended.loop_start[ask.channel] = static_cast<uint16_t>(stop + 1);
  if (loop_completes(walk, asks.back().row, stop)) wait_for(walk, on, ended);
  for (size_t i = 0; i + 1 < asks.size(); ++i)
    if (asks[i].row < walk.at.rows) wait_for(walk, {walk.at.entry, asks[i].row, false}, state);
  return next_position(walk.at, stop, plan, LoopJump{asks.back().channel, asks.back().row}, walk.orders);
}

// Takes the next way that waits; false when none is left.
bool resume(Walk& walk, PathState& state, int& row) {
  while (!walk.pending.empty()) {
    const Pending way = walk.pending.back();
    walk.pending.pop_back();
    state = walk.states[way.state];
    if (!way.new_visit && way.entry == walk.at.entry) {
      row = way.row;
      return true;
    }
    // The way leads back into an entry that the walk has left: read it again.
    if (enter(walk, way.entry, way.row, row)) return true;
  }
  return false;
}

// Walks one song from its first entry: each row once, loops taken back once
// and left where they complete, breaks and jumps followed.
void walk_song(Walk& walk, int first_entry) {
  PathState state;
  int row = 0;
  if (!enter(walk, first_entry, 0, row)) return;
  walk.song.first_entry = walk.at.entry;
  std::vector<LoopAsk> asks;
  for (;;) {
    if (!was_reached(walk, row)) {
      const Next next = step(walk, row, state, asks);
      if (!next.new_visit) {
        row = next.row;
        continue;
      }
      if (enter(walk, next.entry, next.row, row)) continue;
    }
    if (!resume(walk, state, row)) return;
  }
}

}  // namespace

std::optional<int> next_song_start(const Song& module, const std::vector<bool>& reached) {
  const std::vector<uint8_t> orders = playback_orders(module);
  size_t part_begin = 0;
  while (part_begin < orders.size()) {
    size_t part_end = part_begin;
    while (part_end < orders.size() && orders[part_end] != ORDER_END) ++part_end;
    bool part_reached = false;
    for (size_t i = part_begin; i < part_end; ++i) part_reached = part_reached || (i < reached.size() && reached[i]);
    if (!part_reached)
      for (size_t i = part_begin; i < part_end; ++i)
        if (pattern_plays(module, orders[i])) return static_cast<int>(i);
    part_begin = part_end + 1;
  }
  return std::nullopt;
}

std::vector<Subsong> find_songs(const Song& module, const SongRowListener& on_row) {
  std::vector<Subsong> songs;
  const std::vector<uint8_t> orders = playback_orders(module);
  std::vector<bool> reached(orders.size(), false);
  Walk walk(module);
  walk.on_row = &on_row;
  std::optional<int> start;
  for (;;) {
    walk.song = Subsong{};
    walk.song_index = static_cast<int>(songs.size());
    const bool alone = songs.empty() && order_list_empty(module);
    walk.orders.orders = alone ? std::vector<uint8_t>{0} : orders;
    walk.orders.start = start;
    walk.song.reached.assign(walk.orders.orders.size(), false);
    // The rows of one entry list serve every song but pattern 0 alone, which is a list of its own.
    if (songs.empty() || (songs.size() == 1 && songs.front().first_entry == NO_ENTRY)) {
      walk.reached_rows.assign(walk.orders.orders.size(), {});
      walk.waiting_rows.assign(walk.orders.orders.size(), {});
    }
    walk.earlier = start ? &reached : nullptr;
    walk_song(walk, start.value_or(0));
    if (alone) {
      // Pattern 0 alone is no entry of the module's order list.
      walk.song.first_entry = NO_ENTRY;
      walk.song.reached.assign(orders.size(), false);
    }
    for (size_t i = 0; i < orders.size(); ++i) reached[i] = reached[i] || walk.song.reached[i];
    songs.push_back(std::move(walk.song));
    start = next_song_start(module, reached);
    if (!start) return songs;
  }
}

SongToPlay song_to_play(const std::vector<Subsong>& songs, int number) {
  SongToPlay song;
  if (number <= 1 || number > static_cast<int>(songs.size())) return song;
  song.first_entry = songs[static_cast<size_t>(number - 1)].first_entry;
  song.earlier.assign(songs.front().reached.size(), false);
  for (int i = 0; i + 1 < number; ++i)
    for (size_t e = 0; e < song.earlier.size(); ++e)
      song.earlier[e] = song.earlier[e] || songs[static_cast<size_t>(i)].reached[e];
  return song;
}

}  // namespace kelvano

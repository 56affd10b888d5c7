#include "library/tree/library_tree.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fenwyr_core/unicode.hpp"
#include "haldora/i18n.hpp"
#include "library/labels.hpp"

namespace haldora::library::tree {

namespace {

template <class Messages>
void lower_signals(const Messages& messages, LoweredNames& names) {
  names.signals.reserve(messages.size());
  names.joined.reserve(messages.size());
  for (const auto& message : messages) {
    auto& signals = names.signals.emplace_back();
    auto& joined = names.joined.emplace_back();
    signals.reserve(message.Items.size());
    for (const auto& signal : message.Items) {
      signals.push_back(fenwyr_core::unicode::to_lower(signal.Name));
      joined += signals.back();
      joined += '\n';
    }
  }
}

// An A2L database has no messages: its one joined text holds every item
// name, each ended by a line feed, so that one pass of the search finds
// every match among hundreds of thousands of items.
LoweredNames lower_names(const LibraryDatabase& database) {
  LoweredNames names;
  if (const auto* can = database.can()) {
    lower_signals(can->Messages, names);
  } else if (const auto* lin = database.lin()) {
    lower_signals(lin->Messages, names);
  } else if (const auto* a2l = database.a2l_entry()) {
    const std::size_t count = a2l_item_count(*a2l);
    std::string& joined = names.joined.emplace_back();
    for (std::size_t i = 0; i < count; ++i) {
      joined += fenwyr_core::unicode::to_lower(a2l_item(*a2l, i)->Name);
      joined += '\n';
    }
  }
  return names;
}

std::shared_ptr<const void> database_of(const LibraryEntry& entry) {
  return std::visit([](const auto& held) { return std::shared_ptr<const void>(held); }, entry.database.value);
}

// A filter that one search over joined names can take: not empty (found in
// every name) and without a line feed (which could match across two names).
bool joinable(const std::string& filter) { return !filter.empty() && filter.find('\n') == std::string::npos; }

#if defined(__SSE2__)
// The sum of the sixteen byte lanes.
std::size_t lane_sum(__m128i lanes) {
  const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
}

// From the block at `at`, sixteen bytes at a time while a block starts
// before `blocks_end`: the first block where the needle's first and last
// letters agree somewhere (`candidates`, one bit a place), or where the
// blocks end (`candidates` 0). The line feeds of the blocks passed over
// are added to `line`. No call in the loop, so the vectors stay in
// registers.
std::size_t next_candidate_block(const char* data, std::size_t at, std::size_t blocks_end, std::string_view needle,
                                 std::size_t& line, unsigned& candidates) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i first = _mm_set1_epi8(needle.front());
  const __m128i last = _mm_set1_epi8(needle.back());
  const std::size_t tail = needle.size() - 1;
  // Line feeds are summed per byte lane (each block adds 0 or 1 to a lane)
  // and folded before a lane can overflow.
  __m128i lanes = zero;
  int blocks = 0;
  std::size_t feeds_seen = 0;
  candidates = 0;
  for (; at + 16 <= blocks_end; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i at_last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + tail));
    const auto found = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(block, first), _mm_cmpeq_epi8(at_last, last))));
    if (found != 0) {
      candidates = found;
      break;
    }
    lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(block, feed));
    if (++blocks == 255) {
      feeds_seen += lane_sum(lanes);
      lanes = zero;
      blocks = 0;
    }
  }
  line += feeds_seen + lane_sum(lanes);
  return at;
}
#endif

// Calls `found(line)` once, in order, for every line of `text` (names each
// ended by a line feed) that holds `needle`, joinable. One pass: sixteen
// places at a time are tested for the needle's first and last letters
// (only where both agree are the letters between compared, so names that
// share a prefix with the filter cost no more than any other text), and
// the line feeds are counted on the way.
template <class Found>
void joined_matches(std::string_view text, std::string_view needle, Found&& found) {
  const std::size_t n = needle.size();
  if (text.size() < n) return;
  const char* const data = text.data();
  const std::size_t last_start = text.size() - n;  // the last place a match can start
  std::size_t line = 0;                             // line feeds before `at`
  std::size_t reported = SIZE_MAX;
  const auto report = [&](std::size_t at_line) {
    if (at_line == reported) return;
    reported = at_line;
    found(at_line);
  };
  const auto matches_at = [&](std::size_t at) {
    return data[at] == needle.front() && data[at + n - 1] == needle.back() &&
           (n <= 2 || std::memcmp(data + at + 1, needle.data() + 1, n - 2) == 0);
  };
  std::size_t at = 0;
#if defined(__SSE2__)
  const std::size_t blocks_end = last_start + 1;  // a block starting before may load up to the text's end
  while (true) {
    unsigned candidates = 0;
    at = next_candidate_block(data, at, blocks_end, needle, line, candidates);
    if (candidates == 0) break;
    const auto feed_bits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)), _mm_set1_epi8('\n'))));
    while (candidates != 0) {
      const int bit = std::countr_zero(candidates);
      if (n <= 2 || std::memcmp(data + at + static_cast<std::size_t>(bit) + 1, needle.data() + 1, n - 2) == 0) {
        report(line + static_cast<std::size_t>(std::popcount(feed_bits & ((1u << bit) - 1u))));
      }
      candidates &= candidates - 1;
    }
    line += static_cast<std::size_t>(std::popcount(feed_bits));
    at += 16;
  }
#endif
  for (; at <= last_start; ++at) {
    if (data[at] == '\n') {
      ++line;
    } else if (matches_at(at)) {
      report(line);
    }
  }
}

// Calls `found(index)` once, in order, for every line of `joined` (names
// each ended by a line feed) that holds `filter`.
template <class Found>
void matching_lines(const std::string& joined, const std::string& filter, Found&& found) {
  if (joinable(filter)) {
    joined_matches(joined, filter, found);
    return;
  }
  const char* at = joined.data();
  const char* const end = at + joined.size();
  for (std::size_t index = 0; at < end; ++index) {
    const void* feed = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    const char* stop = feed == nullptr ? end : static_cast<const char*>(feed);
    if (std::string_view(at, static_cast<std::size_t>(stop - at)).find(filter) != std::string_view::npos) found(index);
    at = stop + 1;
  }
}

// Appends the rows of one message (or LIN frame) and its signals; `names`
// holds the database's lower-cased names, needed only under a filter.
void message_rows(const LibraryTreeState& state, std::uint64_t d, std::uint64_t m, std::size_t signal_count,
                  const LoweredNames* names, std::vector<NodeKey>& out) {
  if (!state.filter) {
    out.push_back({d, m, {}});
    if (!state.expanded.contains({d, m, {}})) return;
    for (std::uint64_t s = 0; s < signal_count; ++s) out.push_back({d, m, s});
    return;
  }
  const std::string& filter = *state.filter;
  if (m >= names->signals.size() || m >= names->joined.size()) return;
  // One pass over the message's joined names finds its matching signals.
  const std::size_t at = out.size();
  matching_lines(names->joined[m], filter, [&](std::size_t s) {
    if (s < signal_count) out.push_back({d, m, s});
  });
  if (out.size() != at) out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), NodeKey{d, m, {}});
}

// The visible rows; `names_of(d)` gives the lower-cased names of entry d
// and is asked only under a filter.
template <class NamesOf>
std::vector<NodeKey> build_rows(const LibraryTreeState& state, std::span<const LibraryEntry> entries,
                                const NamesOf& names_of) {
  std::vector<NodeKey> rows;
  std::vector<NodeKey> children;
  for (std::uint64_t d = 0; d < entries.size(); ++d) {
    children.clear();
    const LibraryDatabase& database = entries[d].database;
    const LoweredNames* names = state.filter ? &names_of(d) : nullptr;
    if (const auto* can = database.can()) {
      for (std::uint64_t m = 0; m < can->Messages.size(); ++m) {
        message_rows(state, d, m, can->Messages[m].Items.size(), names, children);
      }
    } else if (const auto* lin = database.lin()) {
      for (std::uint64_t m = 0; m < lin->Messages.size(); ++m) {
        message_rows(state, d, m, lin->Messages[m].Items.size(), names, children);
      }
    } else if (const auto* a2l = database.a2l_entry()) {
      const std::size_t count = a2l_item_count(*a2l);
      if (names == nullptr) {
        for (std::uint64_t i = 0; i < count; ++i) children.push_back({d, i, {}});
      } else if (!names->joined.empty()) {
        matching_lines(names->joined.front(), *state.filter, [&](std::size_t i) {
          if (i < count) children.push_back({d, i, {}});
        });
      }
    }
    if (state.filter && children.empty()) continue;
    rows.push_back({d, {}, {}});
    if (state.filter || state.expanded.contains({d, {}, {}})) rows.insert(rows.end(), children.begin(), children.end());
  }
  return rows;
}

}  // namespace

TreeColumnsMode columns_for(TreeColumnsMode mode, float width) {
  if (mode != TreeColumnsMode::Auto) return mode;
  return width >= kDetailedFromWidth ? TreeColumnsMode::Detailed : TreeColumnsMode::Compact;
}

bool reset_on_changed_paths(LibraryTreeState& state, std::span<const LibraryEntry> entries) {
  const bool same = std::ranges::equal(entries, state.known_paths,
                                       [](const LibraryEntry& e, const std::string& p) { return e.path.native() == p; });
  if (same) return false;
  state.selected.clear();
  state.selection_order.clear();
  state.expanded.clear();
  state.anchor.reset();
  state.known_paths.clear();
  for (const LibraryEntry& entry : entries) state.known_paths.push_back(entry.path.native());
  return true;
}

std::vector<NodeKey> visible_rows(const LibraryTreeState& state, std::span<const LibraryEntry> entries) {
  LoweredNames names;
  return build_rows(state, entries, [&](std::uint64_t d) -> const LoweredNames& {
    names = lower_names(entries[d].database);
    return names;
  });
}

const std::vector<NodeKey>& cached_rows(LibraryTreeState& state, std::span<const LibraryEntry> entries) {
  TreeRowsCache& cache = state.cache;
  bool same = cache.databases.size() == entries.size();
  for (std::size_t d = 0; same && d < entries.size(); ++d) same = cache.databases[d] == database_of(entries[d]);
  if (!same) {
    cache.databases.clear();
    cache.names.assign(entries.size(), nullptr);
    for (const LibraryEntry& entry : entries) cache.databases.push_back(database_of(entry));
    cache.valid = false;
  }
  if (cache.valid && cache.filter == state.filter && (state.filter || cache.expanded == state.expanded)) {
    return cache.rows;
  }
  cache.rows = build_rows(state, entries, [&](std::uint64_t d) -> const LoweredNames& {
    if (!cache.names[d]) cache.names[d] = std::make_shared<const LoweredNames>(lower_names(entries[d].database));
    return *cache.names[d];
  });
  cache.filter = state.filter;
  cache.expanded = state.expanded;
  cache.valid = true;
  return cache.rows;
}

void select_only(LibraryTreeState& state, const NodeKey& key) {
  state.selected = {key};
  state.selection_order = {key};
  state.anchor = key;
}

void click_row(LibraryTreeState& state, std::span<const NodeKey> rows, std::size_t row, bool ctrl, bool shift) {
  if (row >= rows.size()) return;
  const NodeKey key = rows[row];
  if (shift && state.anchor) {
    const auto found = std::ranges::find(rows, *state.anchor);
    if (found != rows.end()) {
      const auto a = static_cast<std::size_t>(found - rows.begin());
      if (!ctrl) {
        state.selected.clear();
        state.selection_order.clear();
      }
      const auto add = [&state](const NodeKey& k) {
        if (state.selected.insert(k).second) state.selection_order.push_back(k);
      };
      if (a <= row) {
        for (std::size_t i = a; i <= row; ++i) add(rows[i]);
      } else {
        for (std::size_t i = a + 1; i-- > row;) add(rows[i]);
      }
      return;
    }
  }
  if (ctrl) {
    if (state.selected.erase(key) != 0) {
      std::erase(state.selection_order, key);
    } else {
      state.selected.insert(key);
      state.selection_order.push_back(key);
    }
    state.anchor = key;
    return;
  }
  select_only(state, key);
}

void click_empty(LibraryTreeState& state) {
  state.selected.clear();
  state.selection_order.clear();
}

void toggle_expanded(LibraryTreeState& state, const NodeKey& key) {
  if (state.expanded.erase(key) == 0) state.expanded.insert(key);
}

std::vector<LibraryDragItem> start_drag(LibraryTreeState& state, std::span<const LibraryEntry> entries,
                                        const NodeKey& key) {
  const bool selected = state.selected.contains(key);
  std::vector<NodeKey> keys;
  if (selected) {
    keys.assign(state.selected.begin(), state.selected.end());
  } else {
    keys.push_back(key);
  }
  std::vector<LibraryDragItem> items;
  for (const NodeKey& k : keys) {
    if (k.database >= entries.size()) continue;
    const LibraryEntry& entry = entries[k.database];
    if (entry.kind() == DatabaseKind::A2l) continue;
    if (!k.message) {
      items.emplace_back(DragDatabase{entry.path, static_cast<std::uint8_t>(entry.kind())});
      continue;
    }
    const auto label = message_label(entry.kind(), entry.database, *k.message);
    if (!label) continue;
    if (!k.signal) {
      items.emplace_back(DragMessage{entry.path, label->first});
      continue;
    }
    const auto names = message_signal_names(entry.kind(), entry.database, *k.message);
    if (*k.signal >= names.size()) continue;
    items.emplace_back(DragSignal{names[*k.signal], entry.path, label->first});
  }
  if (!items.empty() && !selected) select_only(state, key);
  return items;
}

std::string drag_label(std::span<const LibraryDragItem> items, std::span<const LibraryEntry> entries) {
  if (items.size() != 1) return fmt::format(fmt::runtime(std::string(i18n::tr("{} items"))), items.size());
  const auto entry_of = [&entries](const std::filesystem::path& path) -> const LibraryEntry* {
    const auto it = std::ranges::find_if(entries, [&path](const LibraryEntry& e) { return e.path == path; });
    return it == entries.end() ? nullptr : &*it;
  };
  return std::visit(
      [&](const auto& item) -> std::string {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, DragDatabase>) {
          const LibraryEntry* entry = entry_of(item.path);
          return entry != nullptr ? database_display_name(entry->path) : path_text(item.path);
        } else if constexpr (std::is_same_v<T, DragMessage>) {
          if (const LibraryEntry* entry = entry_of(item.path)) {
            for (std::size_t m = 0;; ++m) {
              const auto label = message_label(entry->kind(), entry->database, m);
              if (!label) break;
              if (label->first == item.identifier) return label->second;
            }
          }
          return fmt::format("0x{:X}", item.identifier);
        } else {
          return item.name;
        }
      },
      items.front());
}

std::string drag_icon(const LibraryDragItem& first) {
  static constexpr const char* kNumbers[] = {"00", "01", "02"};
  return std::string("FenwyrApps.Forms.FormDbcLibrary/imageList1.ImageStream/") + kNumbers[first.index()];
}

}  // namespace haldora::library::tree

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

// Appends one name as a line of the joined text.
void add_line(LoweredNames& names, std::string lowered) {
  std::replace(lowered.begin(), lowered.end(), '\n', '\0');
  names.line_starts.push_back(names.joined.size());
  names.joined += lowered;
  names.joined += '\n';
}

template <class Messages>
void lower_signals(const Messages& messages, LoweredNames& names) {
  names.first_line.reserve(messages.size() + 1);
  for (const auto& message : messages) {
    names.first_line.push_back(names.line_starts.size());
    for (const auto& signal : message.Items) add_line(names, fenwyr_core::unicode::to_lower(signal.Name));
  }
  names.first_line.push_back(names.line_starts.size());
}

// A database's names as one text: an A2L database's hundreds of thousands
// of items, like a DBC's signals, are searched in one pass.
LoweredNames lower_names(const LibraryDatabase& database) {
  LoweredNames names;
  if (const auto* can = database.can()) {
    lower_signals(can->Messages, names);
  } else if (const auto* lin = database.lin()) {
    lower_signals(lin->Messages, names);
  } else if (const auto* a2l = database.a2l_entry()) {
    const std::size_t count = a2l_item_count(*a2l);
    names.line_starts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) add_line(names, fenwyr_core::unicode::to_lower(a2l_item(*a2l, i)->Name));
  }
  return names;
}

std::shared_ptr<const void> database_of(const LibraryEntry& entry) {
  return std::visit([](const auto& held) { return std::shared_ptr<const void>(held); }, entry.database.value);
}


#if defined(__SSE2__)
// From the block at `at`, sixteen bytes at a time while a block starts
// before `blocks_end`: the first block where the needle's first and last
// letters agree somewhere (`candidates`, one bit a place), or where the
// blocks end (`candidates` 0). Nothing but the two comparisons per block:
// the line of a match is looked up only when there is one.
std::size_t next_candidate_block(const char* data, std::size_t at, std::size_t blocks_end, std::string_view needle,
                                 unsigned& candidates) {
  const __m128i first = _mm_set1_epi8(needle.front());
  const __m128i last = _mm_set1_epi8(needle.back());
  const std::size_t tail = needle.size() - 1;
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
  }
  return at;
}
#endif

// Calls `matched(place)` in order for places of `text` where `needle`
// starts; it answers where the search goes on (past the place), so that a
// line once matched is not searched further. Sixteen places at a time are
// tested for the needle's first and last letters; only where both agree are
// the letters between compared.
template <class Matched>
void find_places(std::string_view text, std::string_view needle, Matched&& matched) {
  const std::size_t n = needle.size();
  if (n == 0 || text.size() < n) return;
  const char* const data = text.data();
  const std::size_t last_start = text.size() - n;  // the last place a match can start
  const auto rest_matches = [&](std::size_t at) {
    return n <= 2 || std::memcmp(data + at + 1, needle.data() + 1, n - 2) == 0;
  };
  std::size_t at = 0;
#if defined(__SSE2__)
  const std::size_t blocks_end = last_start + 1;  // a block starting before may load up to the text's end
  while (true) {
    unsigned candidates = 0;
    at = next_candidate_block(data, at, blocks_end, needle, candidates);
    if (candidates == 0) break;
    std::size_t next = at + 16;
    while (candidates != 0) {
      const auto bit = static_cast<std::size_t>(std::countr_zero(candidates));
      candidates &= candidates - 1;
      if (!rest_matches(at + bit)) continue;
      const std::size_t resume = matched(at + bit);
      if (resume >= at + 16) {
        next = resume;
        break;
      }
      candidates &= ~((1u << (resume - at)) - 1u);
    }
    at = next;
  }
#endif
  while (at <= last_start) {
    if (data[at] == needle.front() && data[at + n - 1] == needle.back() && rest_matches(at)) {
      at = std::max(matched(at), at + 1);
    } else {
      ++at;
    }
  }
}

// Calls `found(line)` once, in order, for every line of the names that
// holds `filter` (the empty filter is in every name).
template <class Found>
void matching_lines(const LoweredNames& names, const std::string& filter, Found&& found) {
  const std::string& text = names.joined;
  const std::vector<std::size_t>& starts = names.line_starts;
  if (filter.empty()) {
    for (std::size_t line = 0; line < starts.size(); ++line) found(line);
    return;
  }
  // A line feed of the filter is sought where the names hold theirs, so the
  // search never runs from one name into the next.
  std::string needle = filter;
  std::replace(needle.begin(), needle.end(), '\n', '\0');
  std::size_t line = 0;  // no match lies before this line
  find_places(text, needle, [&](std::size_t place) {
    line = static_cast<std::size_t>(std::upper_bound(starts.begin() + static_cast<std::ptrdiff_t>(line), starts.end(),
                                                     place) -
                                    starts.begin()) -
           1;
    found(line);
    ++line;
    return line < starts.size() ? starts[line] : text.size();
  });
}

// Appends the rows of one message (or LIN frame) and, when it is expanded,
// its signals: the tree without a filter.
void message_rows(const LibraryTreeState& state, std::uint64_t d, std::uint64_t m, std::size_t signal_count,
                  std::vector<NodeKey>& out) {
  out.push_back({d, m, {}});
  if (!state.expanded.contains({d, m, {}})) return;
  for (std::uint64_t s = 0; s < signal_count; ++s) out.push_back({d, m, s});
}

// Appends, under the filter, every message with a matching signal followed
// by those signals; `names` holds the database's lower-cased names.
template <class Messages>
void filtered_message_rows(const std::string& filter, std::uint64_t d, const Messages& messages,
                           const LoweredNames& names, std::vector<NodeKey>& out) {
  const std::vector<std::size_t>& first = names.first_line;
  if (first.size() != messages.size() + 1) return;
  std::size_t m = 0;
  matching_lines(names, filter, [&](std::size_t line) {
    while (m + 1 < first.size() && first[m + 1] <= line) ++m;
    if (m >= messages.size()) return;
    const std::size_t s = line - first[m];
    if (s >= messages[m].Items.size()) return;
    if (out.empty() || out.back().message != m) out.push_back({d, m, {}});
    out.push_back({d, m, s});
  });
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
      if (names != nullptr) {
        filtered_message_rows(*state.filter, d, can->Messages, *names, children);
      } else {
        for (std::uint64_t m = 0; m < can->Messages.size(); ++m) {
          message_rows(state, d, m, can->Messages[m].Items.size(), children);
        }
      }
    } else if (const auto* lin = database.lin()) {
      if (names != nullptr) {
        filtered_message_rows(*state.filter, d, lin->Messages, *names, children);
      } else {
        for (std::uint64_t m = 0; m < lin->Messages.size(); ++m) {
          message_rows(state, d, m, lin->Messages[m].Items.size(), children);
        }
      }
    } else if (const auto* a2l = database.a2l_entry()) {
      const std::size_t count = a2l_item_count(*a2l);
      if (names == nullptr) {
        for (std::uint64_t i = 0; i < count; ++i) children.push_back({d, i, {}});
      } else {
        matching_lines(*names, *state.filter, [&](std::size_t i) {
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

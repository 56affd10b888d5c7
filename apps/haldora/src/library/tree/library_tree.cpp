#include "library/tree/library_tree.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "fenwyr_core/unicode.hpp"
#include "haldora/i18n.hpp"
#include "library/labels.hpp"

namespace haldora::library::tree {

namespace {

bool contains(const std::string& lowered, const std::string& filter) {
  return lowered.find(filter) != std::string::npos;
}

// The filter as a skipping search over a message's joined signal names:
// string::find stops at every match of the filter's first letter, and
// signal names that share a prefix make that a stop at nearly every name.
// Made once per rebuild of the rows.
class JoinedSearch {
 public:
  explicit JoinedSearch(const std::string& filter) : filter_(filter), searcher_(filter_.cbegin(), filter_.cend()) {}
  bool found_in(const std::string& joined) const {
    return std::search(joined.cbegin(), joined.cend(), searcher_) != joined.cend();
  }

 private:
  std::string filter_;
  std::boyer_moore_horspool_searcher<std::string::const_iterator> searcher_;
};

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

LoweredNames lower_names(const LibraryDatabase& database) {
  LoweredNames names;
  if (const auto* can = database.can()) {
    lower_signals(can->Messages, names);
  } else if (const auto* lin = database.lin()) {
    lower_signals(lin->Messages, names);
  } else if (const auto* a2l = database.a2l_entry()) {
    const std::size_t count = a2l_item_count(*a2l);
    names.items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) names.items.push_back(fenwyr_core::unicode::to_lower(a2l_item(*a2l, i)->Name));
  }
  return names;
}

std::shared_ptr<const void> database_of(const LibraryEntry& entry) {
  return std::visit([](const auto& held) { return std::shared_ptr<const void>(held); }, entry.database.value);
}

// Appends the rows of one message (or LIN frame) and its signals; `names`
// holds the database's lower-cased names, needed only under a filter.
void message_rows(const LibraryTreeState& state, std::uint64_t d, std::uint64_t m, std::size_t signal_count,
                  const LoweredNames* names, const JoinedSearch* joined, std::vector<NodeKey>& out) {
  if (!state.filter) {
    out.push_back({d, m, {}});
    if (!state.expanded.contains({d, m, {}})) return;
    for (std::uint64_t s = 0; s < signal_count; ++s) out.push_back({d, m, s});
    return;
  }
  const std::string& filter = *state.filter;
  if (joined != nullptr && !joined->found_in(names->joined[m])) return;
  const std::vector<std::string>& lowered = names->signals[m];
  const std::size_t at = out.size();
  for (std::uint64_t s = 0; s < signal_count && s < lowered.size(); ++s) {
    if (contains(lowered[s], filter)) out.push_back({d, m, s});
  }
  if (out.size() != at) out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), NodeKey{d, m, {}});
}

// The visible rows; `names_of(d)` gives the lower-cased names of entry d
// and is asked only under a filter.
template <class NamesOf>
std::vector<NodeKey> build_rows(const LibraryTreeState& state, std::span<const LibraryEntry> entries,
                                const NamesOf& names_of) {
  std::vector<NodeKey> rows;
  std::vector<NodeKey> children;
  // A filter holding a line feed could match across two joined names, so
  // such a filter skips the joined test. An empty filter is found anywhere.
  std::optional<JoinedSearch> search;
  if (state.filter && !state.filter->empty() && state.filter->find('\n') == std::string::npos) search.emplace(*state.filter);
  const JoinedSearch* joined = search ? &*search : nullptr;
  for (std::uint64_t d = 0; d < entries.size(); ++d) {
    children.clear();
    const LibraryDatabase& database = entries[d].database;
    const LoweredNames* names = state.filter ? &names_of(d) : nullptr;
    if (const auto* can = database.can()) {
      for (std::uint64_t m = 0; m < can->Messages.size(); ++m) {
        message_rows(state, d, m, can->Messages[m].Items.size(), names, joined, children);
      }
    } else if (const auto* lin = database.lin()) {
      for (std::uint64_t m = 0; m < lin->Messages.size(); ++m) {
        message_rows(state, d, m, lin->Messages[m].Items.size(), names, joined, children);
      }
    } else if (const auto* a2l = database.a2l_entry()) {
      const std::size_t count = a2l_item_count(*a2l);
      for (std::uint64_t i = 0; i < count; ++i) {
        if (names == nullptr || contains(names->items[i], *state.filter)) children.push_back({d, i, {}});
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

/*
 * Builds the row that the tree draws for one node key, working only from the arguments and keeping
 * nothing between calls. node_row looks up the key's entry, takes cells and icon from the signal
 * table, then lets the depth of the key decide the rest. Database rows alone receive a label with
 * counts and possibly the marked icon. Whether a row can open comes from the parsed database,
 * while open, selected and marked come from the caller's sets.
 */
#include "library/tree/node_row.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <numeric>

#include "bus_editor/widgets/signal_table.hpp"
#include "library/labels.hpp"

namespace haldora::library::tree {

namespace {

template <class Messages>
std::size_t signal_sum(const Messages& messages) {
  return std::accumulate(messages.begin(), messages.end(), std::size_t{0},
                         [](std::size_t sum, const auto& message) { return sum + message.Items.size(); });
}

// An index past the end yields false rather than an out-of-range read, and an entry that is
// neither CAN nor LIN cannot open at this level.
bool message_can_open(const LibraryEntry& entry, std::uint64_t message) {
  if (const auto* can = entry.database.can()) return message < can->Messages.size() && !can->Messages[message].Items.empty();
  if (const auto* lin = entry.database.lin()) return message < lin->Messages.size() && !lin->Messages[message].Items.empty();
  return false;
}

// Runs for each database row drawn, so the empty set and the exact text are tried first; the scan
// that builds a path from every held string is reached only on a miss.
bool is_marked(const std::set<std::string>& marked, const std::filesystem::path& path) {
  if (marked.empty()) return false;
  if (marked.contains(path.native())) return true;
  // Component by component: "a//b.dbc" and "a/b.dbc" are the same path.
  return std::ranges::any_of(marked, [&path](const std::string& held) { return std::filesystem::path(held) == path; });
}

std::string marked_icon(DatabaseKind kind) {
  const std::string prefix = bus_editor::widgets::kRowIconPrefix;
  switch (kind) {
    case DatabaseKind::Ldf:
      return prefix + "06";
    case DatabaseKind::A2l:
      return prefix + "10";
    default:
      return prefix + "04";
  }
}

}  // namespace

const char* kind_tag(DatabaseKind kind) {
  switch (kind) {
    case DatabaseKind::Dbc:
      return "DBC";
    case DatabaseKind::Ldf:
      return "LDF";
    case DatabaseKind::A2l:
      return "A2L";
    // Every kind without its own case is tagged ARXML, so a new kind needs a case above.
    default:
      return "ARXML";
  }
}

std::string database_label(const LibraryEntry& entry) {
  std::string label = fmt::format("[{}] {}\n", kind_tag(entry.kind()), path_text(entry.path));
  if (const auto* can = entry.database.can()) {
    fmt::format_to(std::back_inserter(label), "{} messages, {} signals", can->Messages.size(), signal_sum(can->Messages));
  } else if (const auto* lin = entry.database.lin()) {
    fmt::format_to(std::back_inserter(label), "{} frames, {} signals, {} schedule tables", lin->Messages.size(),
                   signal_sum(lin->Messages), lin->Tables.size());
  } else if (const auto* a2l = entry.database.a2l_entry()) {
    // The module is optional; without one all three counts read 0.
    const auto* module = a2l->Module ? &*a2l->Module : nullptr;
    fmt::format_to(std::back_inserter(label), "{} measurements, {} characteristics, {} compu methods",
                   module ? module->Measurements.size() : 0, module ? module->Characteristics.size() : 0,
                   module ? module->CompuMethods.size() : 0);
  }
  if (!entry.warnings.empty()) fmt::format_to(std::back_inserter(label), "\n{} warnings", entry.warnings.size());
  return label;
}

bool database_can_open(const LibraryEntry& entry) {
  if (const auto* can = entry.database.can()) return !can->Messages.empty();
  if (const auto* lin = entry.database.lin()) return !lin->Messages.empty();
  if (const auto* a2l = entry.database.a2l_entry()) return a2l_item_count(*a2l) != 0;
  return false;
}

LibraryNodeRow node_row(std::span<const NodeKey> nodes, std::size_t index, std::span<const LibraryEntry> entries,
                        std::size_t column_count, const std::set<NodeKey>& open, const std::set<NodeKey>& selected,
                        const std::set<std::string>& marked, bool expand_all) {
  const NodeKey& key = nodes[index];
  const LibraryEntry& entry = entries[key.database];
  auto built = bus_editor::widgets::signal_table(entry, key);
  // Only surplus cells are cut: with 3 columns, 5 cells become 3, while 2 cells stay 2.
  if (built.cells.size() > column_count) built.cells.resize(column_count);
  LibraryNodeRow row;
  row.cells = std::move(built.cells);
  row.icon = built.icon.value_or(std::string());
  row.open = expand_all || open.contains(key);
  row.selected = selected.contains(key);
  // The signal is tested first because a signal's key carries its message too; the other order
  // would put signals at level 1.
  if (key.signal) {
    row.level = 2;
  } else if (key.message) {
    row.level = 1;
    row.can_open = message_can_open(entry, *key.message);
  } else {
    // Has to follow the assignment from the signal table, whose icon it replaces.
    if (is_marked(marked, entry.path)) row.icon = marked_icon(entry.kind());
    row.can_open = database_can_open(entry);
    row.label = database_label(entry);
  }
  return row;
}

}  // namespace haldora::library::tree

// The database library tree: names, rows and drawing.

#include "library/tree/tree.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fenwyr_core/unicode.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"

namespace haldora::library::tree {

namespace wf = editors::winforms;
using dbc::model::DbcDatabase;

namespace {

// The same folding as the find filter's, so that a typed name matches.
std::string lower(std::string_view text) { return fenwyr_core::unicode::to_lower(text); }

// A database is recognised by where its message array lives, its length and the serialized file
// name, so the comparison made in every frame does not have to walk the messages.
DatabaseKey key_of(const DbcDatabase& database) {
  return {database.Messages.data(), database.Messages.size(), database.FileNameSerialized};
}

// The vectors run parallel to Messages and Items: index m, and s within it, means the same message
// and signal here as in the database. visible_rows relies on this.
DatabaseNames build_names(const DbcDatabase& database) {
  DatabaseNames names;
  names.messages.reserve(database.Messages.size());
  names.signals.reserve(database.Messages.size());
  for (std::size_t m = 0; m < database.Messages.size(); ++m) {
    const auto& message = database.Messages[m];
    names.messages.push_back(lower(message.Name));
    auto& signals = names.signals.emplace_back();
    auto& joined = names.joined_signals.emplace_back();
    signals.reserve(message.Items.size());
    for (const auto& signal : message.Items) {
      signals.push_back(lower(signal.Name));
      joined += signals.back();
      // The line feed keeps a one-line filter from matching across two names: "ab" and "cd" become
      // "ab\ncd\n", in which "bc" is not found.
      joined += '\n';
    }
    // try_emplace leaves an existing entry alone, so with a repeated identifier the earlier
    // message stays in the index.
    names.message_by_id.try_emplace(message.CANID, m);
  }
  return names;
}

// glibc's memmem skips ahead by hashed pairs of letters; names share long
// prefixes ("signal_..."), where a search from every first-letter hit is
// several times slower.
bool contains(const std::string& name, const std::string& filter) {
  return memmem(name.data(), name.size(), filter.data(), filter.size()) != nullptr;
}

}  // namespace

// Keys are compared position by position, so adding, removing or reordering a single database
// rebuilds the names of them all. The returned reference points into the state and its contents
// change at the next rebuild.
const std::vector<DatabaseNames>& names_of(TreeState& state, std::span<const DbcDatabase> databases) {
  bool same = state.keys.size() == databases.size();
  for (std::size_t d = 0; same && d < databases.size(); ++d) same = state.keys[d] == key_of(databases[d]);
  if (same) return state.names;
  state.keys.clear();
  state.names.clear();
  for (const auto& database : databases) {
    state.keys.push_back(key_of(database));
    state.names.push_back(build_names(database));
  }
  // The kept rows hold indices into the previous list, so they must be given up together with the
  // names.
  state.rows_valid = false;
  return state.names;
}

// names_of has to run first, because it clears rows_valid when the databases change. A new filter
// is noticed by comparison, but a change to expanded is not: whoever makes one must clear
// rows_valid, as show_tree does.
const std::vector<TreeRow>& visible_rows(TreeState& state, std::span<const DbcDatabase> databases) {
  const auto& names = names_of(state, databases);
  if (state.rows_valid && state.rows_filter == state.filter) return state.rows;
  state.rows.clear();
  const bool filtering = state.filter && !state.filter->empty();
  const std::string filter = filtering ? *state.filter : std::string();
  const bool one_line = filter.find('\n') == std::string::npos;
  std::vector<std::size_t> shown_signals;
  std::vector<TreeRow> message_rows;
  for (std::size_t d = 0; d < databases.size(); ++d) {
    const auto& database = databases[d];
    const bool db_open = filtering || state.expanded.contains({d, kNoMessage});
    message_rows.clear();
    bool any = false;
    for (std::size_t m = 0; m < database.Messages.size(); ++m) {
      const auto& message = database.Messages[m];
      shown_signals.clear();
      const bool message_matches = !filtering || contains(names[d].messages[m], filter);
      // One search over the joined names rejects a message without visiting its signals; a message
      // that passes is still checked signal by signal to learn which ones matched.
      if (!message_matches && one_line && !contains(names[d].joined_signals[m], filter)) continue;
      for (std::size_t s = 0; s < message.Items.size(); ++s) {
        // With the filter "speed", a message "speed_info" keeps all its signals, while "engine"
        // with the signals "speed" and "torque" keeps only "speed".
        if (message_matches || contains(names[d].signals[m][s], filter)) shown_signals.push_back(s);
      }
      if (!message_matches && shown_signals.empty()) continue;
      any = true;
      // Reached only without a filter, since filtering opens every database. A closed database
      // needs no message rows, so the rest of its messages can be skipped.
      if (!db_open) break;
      // A message shown only for its signals is opened so that the hits are visible; one that
      // matches by its own name keeps the expansion the user chose.
      const bool open = filtering ? (!message_matches || state.expanded.contains({d, m}))
                                  : state.expanded.contains({d, m});
      message_rows.push_back({{d, m, std::nullopt}, 1, !message.Items.empty(), open});
      if (!open) continue;
      for (std::size_t s : shown_signals) message_rows.push_back({{d, m, s}, 2, false, false});
    }
    // The database row is decided after its messages, which is why they wait in message_rows. Only
    // message and signal names count as hits; the file name is not searched.
    if (filtering && !any) continue;
    state.rows.push_back({{d, std::nullopt, std::nullopt}, 0, !database.Messages.empty(), db_open});
    if (db_open) state.rows.insert(state.rows.end(), message_rows.begin(), message_rows.end());
  }
  state.rows_filter = state.filter;
  state.rows_valid = true;
  return state.rows;
}

// Each index is checked before use, so a node that no longer fits the databases gives an empty
// text.
std::string node_label(std::span<const DbcDatabase> databases, const NodeRef& node) {
  if (node.database >= databases.size()) return {};
  const auto& database = databases[node.database];
  if (!node.message) return database.FileName;
  if (*node.message >= database.Messages.size()) return {};
  const auto& message = database.Messages[*node.message];
  if (!node.signal) return fmt::format("{} (0x{:X})", message.Name, message.CANID);
  if (*node.signal >= message.Items.size()) return {};
  return message.Items[*node.signal].Name;
}

// Refreshing the names first keeps the index in step with the databases it is used on. The result
// points into the caller's databases, and is null for an unknown database or identifier.
const dbc::model::DbcMessage* find_message(TreeState& state, std::span<const DbcDatabase> databases,
                                           std::size_t database, std::uint32_t can_id) {
  const auto& names = names_of(state, databases);
  if (database >= names.size()) return nullptr;
  const auto it = names[database].message_by_id.find(can_id);
  return it == names[database].message_by_id.end() ? nullptr : &databases[database].Messages[it->second];
}

bool show_tree(TreeState& state, gui::DrawArea& area, ImGuiID identity, std::span<const DbcDatabase> databases) {
  const auto& rows = visible_rows(state, databases);
  const ImRect rect = area.rect();
  const float content = static_cast<float>(rows.size()) * kRowHeight;
  const float max_scroll = std::max(0.0f, content - rect.GetHeight());
  if (ImGui::IsMouseHoveringRect(rect.Min, rect.Max) && ImGui::GetIO().MouseWheel != 0.0f) {
    // One wheel step moves three rows, 54 pixels; a positive value scrolls towards the top.
    state.scroll -= ImGui::GetIO().MouseWheel * kRowHeight * 3.0f;
  }
  // Clamped in every frame, not just after the wheel, because a filter or a collapsed node can
  // shorten the list under the old position.
  state.scroll = std::clamp(state.scroll, 0.0f, max_scroll);

  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const gui::ClipScope clip(area, rect);
  const float top = rect.Min.y - state.scroll;
  // The first row at least partly in view: a scroll of 40 gives floor(40 / 18) = 2, and row 2
  // starts 4 pixels above the rectangle, where the clip cuts it.
  const auto first = static_cast<std::size_t>(std::max(0.0f, std::floor(state.scroll / kRowHeight)));
  bool picked = false;
  // A click on a box is noted here and applied after the loop, so all rows of this frame show the
  // same expansion; the new rows appear at the next call.
  std::optional<std::pair<std::size_t, std::size_t>> toggle;
  for (std::size_t r = first; r < rows.size(); ++r) {
    const float y = row_top(top, r);
    if (y >= rect.Max.y) break;
    const TreeRow& row = rows[r];
    const float x = rect.Min.x + 2.0f + static_cast<float>(row.depth) * kIndent;
    const ImRect box(x, y, x + kIndent, y + kRowHeight);
    const ImRect label(box.Max.x, y, rect.Max.x, y + kRowHeight);
    // Packs the node into one number: database 1, message 2, signal 3 gives 0x10000200003. An
    // absent index becomes 0xFFFFF, so a database row does not share its number with its message
    // 0; numbers stay distinct while message and signal indices are below 0xFFFFF.
    const std::uint64_t salt = (static_cast<std::uint64_t>(row.node.database) << 40) ^
                               (static_cast<std::uint64_t>(row.node.message.value_or(0xFFFFF)) << 20) ^
                               row.node.signal.value_or(0xFFFFF);
    const bool selected = std::find(state.selection.begin(), state.selection.end(), row.node) != state.selection.end();
    if (selected) wf::fill_rect(area, label, wf::rgb(0xCCE8FF), 0.0f);
    if (row.expandable) {
      const ImVec2 c = box.GetCenter();
      const ImU32 grey = wf::rgb(0x606060);
      if (row.expanded) {
        area.painter().AddTriangleFilled({c.x - 4, c.y - 2}, {c.x + 4, c.y - 2}, {c.x, c.y + 3}, grey);
      } else {
        area.painter().AddTriangleFilled({c.x - 2, c.y - 4}, {c.x + 3, c.y}, {c.x - 2, c.y + 4}, grey);
      }
      // Box and label share the salt, so the box changes the seed to get an identity of its own.
      const auto response = gui::interact(area, box, ImHashData(&salt, sizeof salt, identity ^ 0x7u), gui::Sense::Click);
      if (response.clicked) toggle = {row.node.database, row.node.message.value_or(kNoMessage)};
    }
    wf::paint_text_aligned(area, ImRect(label.Min.x + 2.0f, label.Min.y, label.Max.x, label.Max.y),
                           node_label(databases, row.node), font, wf::rgb(0x000000),
                           wf::alignment(wf::kAlignStart, wf::kAlignCentre));
    const auto response = gui::interact(area, label, ImHashData(&salt, sizeof salt, identity), gui::Sense::Click);
    if (response.clicked) {
      state.selection = {row.node};
      picked = true;
    }
  }
  if (toggle) {
    // erase returns how many keys it removed: 1 means the node was open and is now closed, 0 means
    // it was closed and gets inserted.
    if (!state.expanded.erase(*toggle)) state.expanded.insert(*toggle);
    state.rows_valid = false;
  }
  return picked;
}

}  // namespace haldora::library::tree

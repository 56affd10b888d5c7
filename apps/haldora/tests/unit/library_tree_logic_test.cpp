// The database library tree's rows, selection, reset and drags.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "library/tree/library_tree.hpp"

namespace library_tree_logic_test {

using namespace haldora::library::tree;
using haldora::library::LibraryDatabase;
using haldora::library::LibraryEntry;
namespace m = dbc::model;

m::DbcMessage message(std::string name, std::uint32_t id, std::vector<std::string> signals,
                      m::DbcMsgType type = m::DbcMsgType::Standard) {
  m::DbcMessage msg;
  msg.Name = std::move(name);
  msg.CANID = id;
  msg.MsgType = type;
  for (auto& s : signals) {
    m::DbcSignal signal;
    signal.Name = std::move(s);
    msg.Items.push_back(signal);
  }
  return msg;
}

LibraryEntry dbc(std::string path, std::vector<m::DbcMessage> messages) {
  m::DbcDatabase db;
  db.Messages = std::move(messages);
  return {LibraryDatabase::dbc(std::move(db)), std::move(path), {}};
}

LibraryEntry a2l(std::string path, std::vector<std::string> names) {
  grobuf::records::A2lEntry entry;
  entry.Module.emplace();
  for (auto& n : names) {
    grobuf::records::A2lItem item;
    item.Name = std::move(n);
    entry.Module->Measurements.push_back(item);
  }
  return {LibraryDatabase::a2l(std::move(entry)), std::move(path), {}};
}

std::vector<LibraryEntry> library() {
  return {dbc("/d/engine.dbc", {message("Engine", 0x100, {"EngineRPM", "Torque"}), message("rpmInfo", 0x101, {"Load"}),
                                message("Diag", 0x123, {"Code"}, m::DbcMsgType::Extended)}),
          a2l("/d/ecu.a2l", {"nEngRPM", "Kp"})};
}

NodeKey k(std::uint64_t d, std::optional<std::uint64_t> msg = {}, std::optional<std::uint64_t> sig = {}) {
  return {d, msg, sig};
}

TEST(LibraryTree, FilterShowsMatchingSignalsExpandedAndIgnoresMessageNames) {
  const auto entries = library();
  LibraryTreeState state;
  reset_on_changed_paths(state, entries);
  EXPECT_EQ(visible_rows(state, entries), (std::vector<NodeKey>{k(0), k(1)}));

  struct Case {
    std::string filter;
    std::vector<NodeKey> rows;
  };
  const std::vector<Case> cases = {
      {"rpm", {k(0), k(0, 0), k(0, 0, 0), k(1), k(1, 0)}},  // EngineRPM, nEngRPM; message rpmInfo not tested
      {"load", {k(0), k(0, 1), k(0, 1, 0)}},
      {"info", {}},  // a message name alone shows nothing
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    state.filter = c.filter;
    EXPECT_EQ(visible_rows(state, entries), c.rows) << c.filter;
  }
  // Clearing the filter brings back the expansion from before.
  state.expanded = {k(0), k(0, 2)};
  state.filter.reset();
  EXPECT_EQ(visible_rows(state, entries), (std::vector<NodeKey>{k(0), k(0, 0), k(0, 1), k(0, 2), k(0, 2, 0), k(1)}));
}

// The rows a plain name-by-name search gives under `filter`: entry 0 a DBC
// of `messages`, entry 1 an A2L of `items`.
std::vector<NodeKey> name_by_name(const std::vector<m::DbcMessage>& messages, const std::vector<std::string>& items,
                                  const std::string& filter) {
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::vector<NodeKey> expected;
  std::vector<NodeKey> children;
  for (std::uint64_t mi = 0; mi < messages.size(); ++mi) {
    const std::size_t at = children.size();
    for (std::uint64_t si = 0; si < messages[mi].Items.size(); ++si) {
      if (lower(messages[mi].Items[si].Name).find(filter) != std::string::npos) children.push_back(k(0, mi, si));
    }
    if (children.size() != at) children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), k(0, mi));
  }
  if (!children.empty()) expected.push_back(k(0));
  expected.insert(expected.end(), children.begin(), children.end());
  children.clear();
  for (std::uint64_t i = 0; i < items.size(); ++i) {
    if (lower(items[i]).find(filter) != std::string::npos) children.push_back(k(1, i));
  }
  if (!children.empty()) expected.push_back(k(1));
  expected.insert(expected.end(), children.begin(), children.end());
  return expected;
}

// Filters against a plain name-by-name search, over names long enough for
// the wide search steps, matches at a name's start and end, several in one
// message, and filters that would span two neighbouring names.
TEST(LibraryTree, FilterFindsWhatANameByNameSearchFinds) {
  std::vector<m::DbcMessage> messages;
  std::vector<std::string> items;
  for (int i = 0; i < 40; ++i) {
    std::vector<std::string> signals;
    for (int s = 0; s < i % 5; ++s) signals.push_back("Sig_" + std::to_string(i * 7 + s) + std::string(i % 23, 'x') + "_End");
    messages.push_back(message("M" + std::to_string(i), 0x100 + static_cast<std::uint32_t>(i), signals));
    items.push_back(std::string(i % 37, 'q') + "Item_" + std::to_string(i) + (i % 3 == 0 ? "_end" : ""));
  }
  const std::vector<LibraryEntry> entries = {dbc("/d/wide.dbc", messages), a2l("/d/wide.a2l", items)};
  for (const std::string filter :
       {"sig_", "_end", "end\nsig", "x_end", "xxxxxxxxxxxxxxxxxxxx", "item_3", "q", "_1", "end\n", "", "zz"}) {
    const std::vector<NodeKey> expected = name_by_name(messages, items, filter);
    LibraryTreeState state;
    state.filter = filter;
    EXPECT_EQ(visible_rows(state, entries), expected) << filter;
    EXPECT_EQ(cached_rows(state, entries), expected) << filter;
  }
}

// Short names packed many to a search step, a name matched more than once,
// messages without signals between matching ones, a match in the very last
// name, and names holding a line feed: each name is still one row.
TEST(LibraryTree, FilterFindsEveryNameOncePackedOrSplitByLineFeeds) {
  std::vector<m::DbcMessage> messages;
  for (int i = 0; i < 30; ++i) {
    std::vector<std::string> signals;
    if (i % 4 != 1) {
      for (int s = 0; s < 1 + i % 6; ++s) signals.push_back(s % 2 == 0 ? "ab" : (s % 3 == 0 ? "xabab" : "ba"));
    }
    if (i == 7) signals.push_back("line\nfeed ab");
    messages.push_back(message("M" + std::to_string(i), 0x200 + static_cast<std::uint32_t>(i), signals));
  }
  messages.push_back(message("Last", 0x300, {"last_zq"}));
  const std::vector<std::string> items = {"ab", "a", "abab", "b\nab", "zq"};
  const std::vector<LibraryEntry> entries = {dbc("/d/short.dbc", messages), a2l("/d/short.a2l", items)};
  for (const std::string filter : {"ab", "a", "b", "aba", "bab", "feed", "line", "\nfeed", "zq", "ba", "abx"}) {
    const std::vector<NodeKey> expected = name_by_name(messages, items, filter);
    LibraryTreeState state;
    state.filter = filter;
    EXPECT_EQ(visible_rows(state, entries), expected) << filter;
    EXPECT_EQ(cached_rows(state, entries), expected) << filter;
  }
}

TEST(LibraryTree, ResetsOnAPathChangeOnly) {
  auto entries = library();
  LibraryTreeState state;
  EXPECT_TRUE(reset_on_changed_paths(state, entries));
  state.expanded = {k(0)};
  select_only(state, k(0, 1));
  state.filter.emplace(1, 'x');
  // Same paths, other contents: kept.
  entries[0] = dbc("/d/engine.dbc", {message("Other", 1, {})});
  EXPECT_FALSE(reset_on_changed_paths(state, entries));
  EXPECT_EQ(state.selected, std::set<NodeKey>{k(0, 1)});
  // Reordered, then one appended: each resets, the filter stays.
  std::swap(entries[0], entries[1]);
  EXPECT_TRUE(reset_on_changed_paths(state, entries));
  EXPECT_TRUE(state.selected.empty() && state.expanded.empty() && state.selection_order.empty());
  EXPECT_FALSE(state.anchor);
  EXPECT_EQ(state.filter, "x");
  entries.push_back(a2l("/d/more.a2l", {}));
  EXPECT_TRUE(reset_on_changed_paths(state, entries));
  entries.clear();
  EXPECT_TRUE(reset_on_changed_paths(state, entries));
  EXPECT_FALSE(reset_on_changed_paths(state, entries));
}

TEST(LibraryTree, CtrlAndShiftRangesKeepTheAnchor) {
  const std::vector<NodeKey> rows = {k(0), k(0, 0), k(0, 1), k(0, 2), k(1)};
  LibraryTreeState state;
  click_row(state, rows, 3, false, false);
  click_row(state, rows, 1, false, true);  // backward range, anchor kept
  EXPECT_EQ(state.selection_order, (std::vector<NodeKey>{k(0, 2), k(0, 1), k(0, 0)}));
  EXPECT_EQ(state.anchor, k(0, 2));
  click_row(state, rows, 4, true, true);  // Ctrl+Shift adds
  EXPECT_EQ(state.selection_order, (std::vector<NodeKey>{k(0, 2), k(0, 1), k(0, 0), k(1)}));
  click_row(state, rows, 4, false, true);  // Shift alone replaces
  EXPECT_EQ(state.selection_order, (std::vector<NodeKey>{k(0, 2), k(1)}));
  EXPECT_EQ(state.anchor, k(0, 2));
  click_row(state, rows, 0, true, false);  // Ctrl toggles in, moves the anchor
  click_row(state, rows, 4, true, false);  // and out
  EXPECT_EQ(state.selection_order, (std::vector<NodeKey>{k(0, 2), k(0)}));
  EXPECT_EQ(state.anchor, k(1));

  // An anchor filtered out of the rows: Shift acts as a plain click.
  state.anchor = k(7);
  click_row(state, rows, 2, false, true);
  EXPECT_EQ(state.selection_order, std::vector<NodeKey>{k(0, 1)});
  EXPECT_EQ(state.anchor, k(0, 1));
  click_empty(state);
  EXPECT_TRUE(state.selected.empty());
  EXPECT_EQ(state.anchor, k(0, 1));
}

TEST(LibraryTree, DragsSkipA2lAndLabelTheirPreview) {
  const auto entries = library();
  LibraryTreeState state;
  // A2L rows give no payload and leave the selection alone.
  select_only(state, k(0));
  EXPECT_TRUE(start_drag(state, entries, k(1)).empty());
  EXPECT_TRUE(start_drag(state, entries, k(1, 0)).empty());
  EXPECT_EQ(state.selected, std::set<NodeKey>{k(0)});

  // An unselected row drags alone and becomes the selection.
  auto items = start_drag(state, entries, k(0, 2));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], LibraryDragItem(DragMessage{"/d/engine.dbc", 0x80000123u}));
  EXPECT_EQ(state.selected, std::set<NodeKey>{k(0, 2)});
  EXPECT_EQ(drag_label(items, entries), "[0x00000123] Diag");
  EXPECT_EQ(drag_icon(items[0]), "FenwyrApps.Forms.FormDbcLibrary/imageList1.ImageStream/01");

  // A selected row drags the selection in key order, A2L left out.
  state.selected = {k(1, 0), k(0, 0, 1), k(0), k(0, 0)};
  items = start_drag(state, entries, k(0, 0));
  EXPECT_EQ(items, (std::vector<LibraryDragItem>{DragDatabase{"/d/engine.dbc"}, DragMessage{"/d/engine.dbc", 0x100},
                                                 DragSignal{"Torque", "/d/engine.dbc", 0x100}}));
  EXPECT_EQ(drag_label(items, entries), "3 items");
  EXPECT_EQ(drag_label(std::vector<LibraryDragItem>{DragDatabase{"/d/engine.dbc"}}, entries), "engine");
  EXPECT_EQ(drag_label(std::vector<LibraryDragItem>{DragMessage{"/gone.dbc", 0x1AB}}, entries), "0x1AB");
}

TEST(LibraryTree, AutoColumnsSwitchAt640) {
  EXPECT_EQ(columns_for(TreeColumnsMode::Auto, 640.0f), TreeColumnsMode::Detailed);
  EXPECT_EQ(columns_for(TreeColumnsMode::Auto, 639.5f), TreeColumnsMode::Compact);
  EXPECT_EQ(columns_for(TreeColumnsMode::Auto, std::nanf("")), TreeColumnsMode::Compact);
  EXPECT_EQ(columns_for(TreeColumnsMode::Detailed, 10.0f), TreeColumnsMode::Detailed);
}

}  // namespace library_tree_logic_test

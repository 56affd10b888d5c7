/*
 * Runs the combo box entry points through one set of behaviour tests and then checks the finer
 * points of single ones. A small class hierarchy hides the value type of each entry point, so the
 * parameterised tests need only draw it and ask which item is selected. Whether a list is open is
 * read from the draw data: its border has a colour of its own, and its extent tells place, width
 * and number of rows. Rows are clicked at points worked out from the box and the fixed row height.
 */
#include "haldora/editors/winforms/combo_box.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "haldora/editors/winforms/painting.hpp"
#include "ui_fixture.hpp"

namespace {

namespace wf = haldora::editors::winforms;
using haldora::gui::DrawArea;
using testkit::gui::vertices_of;

const ImRect kBox{{40.0f, 40.0f}, {160.0f, 61.0f}};
const ImVec2 kOnBox{60.0f, 50.0f};
const ImVec2 kAway{700.0f, 550.0f};
constexpr ImU32 kListBorder = wf::rgb(0x7A7A7A);
// The expected list heights and the click points both rest on this value, so a different form font
// would shift them together.
constexpr float kRow = 13.0f;  // the stand-in form font is 11 high

// The centre of row `i` of the list open under kBox.
ImVec2 on_row(int i) { return {70.0f, kBox.Max.y + 1.0f + kRow * static_cast<float>(i) + kRow / 2}; }

// The outer edge of the list: its 1-pixel outline lies inside it, on pixel
// centres.
testkit::gui::ColourVertices list_frame(ImDrawData& data) {
  auto v = vertices_of(data, kListBorder);
  // An outline vertex at 40.5 is moved out to 40, and one at 101.5 to 102. For a closed list the
  // count is 0 and the edges carry no meaning.
  v.min = {std::floor(v.min.x), std::floor(v.min.y)};
  v.max = {std::ceil(v.max.x), std::ceil(v.max.y)};
  return v;
}

// One entry point bound to a selection of its own value type, over three
// items.
struct Member {
  // Bound objects are deleted through a pointer to Member, so the destructor has to be virtual.
  virtual ~Member() = default;
  virtual bool draw(DrawArea& area) = 0;
  // The position of the selected item among the three; -1 for none.
  virtual int selected() const = 0;
};

template <class V>
struct Bound : Member {
  V selection{};
  std::vector<wf::ComboItem<V>> items;
  // Receives the object itself, so the lambda can pass the selection by reference and the entry
  // point can write to it.
  std::function<bool(Bound&, DrawArea&)> call;
  bool draw(DrawArea& area) override { return call(*this, area); }
  int selected() const override {
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Compares values and not positions; with optional values an empty selection matches the
      // empty item.
      if (items[i].value == selection) return static_cast<int>(i);
    }
    return -1;
  }
};

template <class V>
std::unique_ptr<Member> bound(std::vector<V> values, std::function<bool(Bound<V>&, DrawArea&)> call) {
  auto m = std::make_unique<Bound<V>>();
  static const char* kTexts[] = {"Alpha", "Beta", "Gamma"};
  for (std::size_t i = 0; i < values.size(); ++i) m->items.push_back({values[i], kTexts[i]});
  m->selection = values[0];
  m->call = std::move(call);
  return m;
}

std::string speed_text(std::uint64_t v) { return std::to_string(v / 1000) + " kbit/s"; }

// For the entry points that take the form's name and the rectangle together as one argument.
const wf::ControlPlace kPlace{"FormSDCard", kBox};

struct MemberCase {
  const char* name;
  // A factory instead of a finished object: each test builds its own member and starts with the
  // first item selected.
  std::function<std::unique_ptr<Member>()> make;
};

const MemberCase kMembers[] = {
    {"u8",
     [] {
       return bound<std::uint8_t>(
           {10, 20, 30}, [](auto& m, DrawArea& a) { return wf::combo_box_u8(a, kBox, "dlc", m.selection, m.items); });
     }},
    {"u8_b",
     [] {
       return bound<std::uint8_t>(
           {10, 20, 30}, [](auto& m, DrawArea& a) { return wf::combo_box_u8_b(a, kBox, "k", m.selection, m.items); });
     }},
    {"imu_face",
     [] {
       return bound<std::uint8_t>({1, 3, 5}, [](auto& m, DrawArea& a) {
         return wf::combo_box_imu_face(a, kBox, "imu_axes_x", m.selection, m.items);
       });
     }},
    {"index",
     [] {
       return bound<std::uint64_t>({100, 200, 300}, [](auto& m, DrawArea& a) {
         return wf::combo_box_index(a, kBox, "k", m.selection, m.items);
       });
     }},
    {"str_list",
     [] {
       // This entry point stores the position in the list and not a separate value, so the values
       // have to be 0, 1 and 2.
       return bound<std::uint64_t>({0, 1, 2}, [](auto& m, DrawArea& a) {
         const std::string_view texts[] = {"Alpha", "Beta", "Gamma"};
         return wf::combo_box_str_list(a, kBox, "settings-language", m.selection, texts);
       });
     }},
    {"can_fd_speed",
     [] {
       // The rows' texts come from speed_text here. The member's own items aren't drawn and serve
       // only to find the selected position.
       return bound<std::uint64_t>({1000000, 2000000, 4000000}, [](auto& m, DrawArea& a) {
         const std::uint64_t values[] = {1000000, 2000000, 4000000};
         return wf::combo_box_can_fd_speed(a, kBox, "can-fd-speed", m.selection, values, speed_text);
       });
     }},
    {"imu_model",
     [] {
       return bound<std::uint8_t>({0, 1, 2}, [](auto& m, DrawArea& a) {
         // This box takes no rectangle and places itself at the cursor. Moving the cursor to the
         // corner of kBox puts its 120 × 21 exactly over kBox, so the shared click points fit it
         // too.
         a.set_cursor(kBox.Min);
         return wf::combo_box_imu_model(a, "imu_project_model", m.selection, m.items);
       });
     }},
    {"string_items",
     [] {
       return bound<std::uint8_t>({7, 8, 9}, [](auto& m, DrawArea& a) {
         return wf::combo_box_string_items(a, kBox, "FormTrigger", "cbType", m.selection, m.items);
       });
     }},
    {"keyed_u8",
     [] {
       return bound<std::uint8_t>({7, 8, 9}, [](auto& m, DrawArea& a) {
         return wf::combo_box_keyed_u8(a, kBox, "FormTrigger", "cbOp", m.selection, m.items);
       });
     }},
    {"trigger_sd",
     [] {
       return bound<std::uint8_t>({0, 1, 2}, [](auto& m, DrawArea& a) {
         return wf::combo_box_trigger_sd(a, kBox, "FormTrigger", "cbSd", m.selection, m.items);
       });
     }},
    {"value_text",
     [] {
       // The first value is empty, which puts the choice of no value at all through the same
       // tests. The last argument turns off the reporting of a repeated choice.
       return bound<std::optional<std::uint64_t>>({std::nullopt, 5u, 6u}, [](auto& m, DrawArea& a) {
         return wf::combo_box_value_text(a, kBox, "FormCloud", "cbS3", m.selection, m.items, false);
       });
     }},
    {"string_list",
     [] {
       return bound<std::uint64_t>({4, 5, 6}, [](auto& m, DrawArea& a) {
         return wf::combo_box_string_list(kPlace, a, "cbMode", m.selection, m.items);
       });
     }},
    {"form_u32",
     [] {
       return bound<std::uint32_t>({60, 120, 240}, [](auto& m, DrawArea& a) {
         return wf::combo_box_form_u32(kPlace, a, "cbMaxLogTime", m.selection, m.items);
       });
     }},
};

class ComboMembers : public ui_test::FormTest, public ::testing::WithParamInterface<std::size_t> {
 protected:
  std::unique_ptr<Member> member = kMembers[GetParam()].make();
  bool changed = false;
  // Overwrites `changed` in each pass, so it tells about the latest pass only. Tests that need to
  // know about several passes gather the result themselves.
  std::function<void(DrawArea&)> draw = [this](DrawArea& area) { changed = member->draw(area); };

  // The list's frame in the pass's draw data (none: closed).
  testkit::gui::ColourVertices list(ImDrawData& data) { return list_frame(data); }
};

// Steps through the input one pass at a time to pin down in which pass things happen: the list
// opens in the pass of the release, and a row stores its value in the pass of its own release, not
// on the press.
TEST_P(ComboMembers, OpensInTheClickPassAndARowClickStoresBeforeClosing) {
  ui.headless().move_mouse(kOnBox);
  frame(draw);
  EXPECT_EQ(list(frame(draw)).count, 0);
  ui.headless().press_mouse();
  frame(draw);
  ui.headless().release_mouse();
  const auto opened = list(frame(draw));
  ASSERT_GT(opened.count, 0) << "the list shows in the pass of the opening click";
  EXPECT_FLOAT_EQ(opened.min.y, kBox.Max.y);  // directly under the box
  EXPECT_FLOAT_EQ(opened.min.x, kBox.Min.x);
  // 61 + 3 × 13 + 2 = 102, the 2 being the list's upper and lower border.
  EXPECT_FLOAT_EQ(opened.max.y, kBox.Max.y + 3 * kRow + 2.0f);  // shrunk to three rows
  EXPECT_FALSE(changed);
  EXPECT_EQ(member->selected(), 0);

  // A click on the third row stores it in the pass of the release.
  ui.headless().move_mouse(on_row(2));
  frame(draw);
  ui.headless().press_mouse();
  frame(draw);
  EXPECT_EQ(member->selected(), 0);
  ui.headless().release_mouse();
  frame(draw);
  EXPECT_TRUE(changed);
  EXPECT_EQ(member->selected(), 2);
  EXPECT_EQ(list(frame(draw)).count, 0) << "closed after the row click";
  // The change is reported for a single pass; the one after it is quiet again.
  EXPECT_FALSE(changed);
}

TEST_P(ComboMembers, EscapeAndAClickElsewhereCloseWithoutChange) {
  ui.click(kOnBox, draw);
  ASSERT_GT(list(frame(draw)).count, 0);
  ui.headless().press_key(ImGuiKey_Escape);
  frame(draw);
  // The key is let go before the next pass, so it isn't still down when the box is opened again.
  ui.headless().release_key(ImGuiKey_Escape);
  EXPECT_EQ(list(frame(draw)).count, 0);

  ui.click(kOnBox, draw);
  ASSERT_GT(list(frame(draw)).count, 0);
  ui.click(kAway, draw);
  EXPECT_EQ(list(frame(draw)).count, 0);
  EXPECT_EQ(member->selected(), 0);
  EXPECT_FALSE(changed);
}

TEST_P(ComboMembers, ClickingTheSelectedRowClosesAndReportsNoChange) {
  ui.click(kOnBox, draw);
  bool any = false;
  // Gathers the result over the passes of the click, since `changed` would only show the last one.
  ui.click(on_row(0), [&](DrawArea& area) { any |= member->draw(area); });
  EXPECT_FALSE(any);
  EXPECT_EQ(member->selected(), 0);
  EXPECT_EQ(list(frame(draw)).count, 0);
}

TEST_P(ComboMembers, ADisabledBoxNeverOpens) {
  ui.click(kOnBox, draw, true);
  auto& data = frame(draw, true);
  // The box itself is still painted in its disabled colours, which shows that the pass did draw it
  // and that only the list is missing.
  EXPECT_EQ(list(data).count, 0);
  EXPECT_GT(vertices_of(data, wf::rgb(0xFAFAFA)).count, 0);
  EXPECT_GT(vertices_of(data, wf::rgb(0xEAEAEA)).count, 0);
  EXPECT_GT(vertices_of(data, wf::kDisabledText).count, 0);  // text and chevron
}

// Runs over the indices of kMembers, so a new entry there is tested without further changes. Its
// name becomes part of the test's name and must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(AllEntryPoints, ComboMembers, ::testing::Range<std::size_t>(0, std::size(kMembers)),
                         [](const auto& info) { return std::string(kMembers[info.param].name); });

using Combo = ui_test::FormTest;

TEST_F(Combo, ReselectStoresTheSelectedItemAgain) {
  std::optional<std::uint64_t> selection = 5;
  const wf::ComboItem<std::optional<std::uint64_t>> items[] = {{std::nullopt, "None"}, {5, "Five"}};
  // Both rounds click the item that is already selected. The value stays 5 either way, and only
  // the reported change differs.
  for (bool reselect : {false, true}) {
    bool changed = false;
    auto draw = [&](DrawArea& a) {
      changed |= wf::combo_box_value_text(a, kBox, "FormCloud", "cbS3", selection, items, reselect);
    };
    ui.click(kOnBox, draw);
    ui.click(on_row(1), draw);
    EXPECT_EQ(changed, reselect);
    EXPECT_EQ(selection, std::optional<std::uint64_t>(5));
  }
  // Absent matches the absent item only.
  selection = std::nullopt;
  bool changed = false;
  auto draw = [&](DrawArea& a) {
    changed |= wf::combo_box_value_text(a, kBox, "FormCloud", "cbS3", selection, items, false);
  };
  ui.click(kOnBox, draw);
  ui.click(on_row(1), draw);
  EXPECT_TRUE(changed);
  EXPECT_EQ(selection, std::optional<std::uint64_t>(5));
}

// A current speed that isn't on offer gets a row of its own in ascending order: 3000000 goes
// between 2000000 and 4000000, which makes six rows and moves 4000000 from row 2 to row 3. A speed
// already on offer isn't listed twice.
TEST_F(Combo, CanSpeedListsTheCurrentValueInOrder) {
  const std::uint64_t offered[] = {1000000, 2000000, 4000000, 5000000, 8000000};
  struct Case {
    std::uint64_t selection;
    int rows;
    int click_row;
    std::uint64_t stored;
  };
  const Case cases[] = {
      {3000000, 6, 2, 3000000},  // inserted at its place: the third row
      {3000000, 6, 3, 4000000},
      {0, 5, 2, 4000000},  // 0 is never listed
      {4000000, 5, 4, 8000000},
  };
  for (const auto& c : cases) {
    std::uint64_t selection = c.selection;
    int texts = 0;
    auto text = [&](std::uint64_t v) {
      // Counts the formatting calls. The count is set to 0 once the list is open, so it covers a
      // single pass and must equal the number of rows.
      ++texts;
      return speed_text(v);
    };
    auto draw = [&](DrawArea& a) { wf::combo_box_can_fd_speed(a, kBox, "can-fd-speed", selection, offered, text); };
    ui.click(kOnBox, draw);
    texts = 0;
    const auto list = list_frame(frame(draw));
    EXPECT_EQ(texts, c.rows) << c.selection;
    EXPECT_FLOAT_EQ(list.max.y, kBox.Max.y + static_cast<float>(c.rows) * kRow + 2.0f) << c.selection;
    ui.click(on_row(c.click_row), draw);
    EXPECT_EQ(selection, c.stored) << c.selection;
    // A pass without the box separates the cases, which share one key.
    frame([](DrawArea&) {});
  }
}

TEST_F(Combo, StrListPastTheItemsShowsAnEmptyBox) {
  const std::string_view items[] = {"One", "Two", "Three"};
  // Past the last index, 2, so the selection has neither a text to show nor a row to mark.
  std::uint64_t selection = 7;
  bool changed = false;
  auto draw = [&](DrawArea& a) { changed = wf::combo_box_str_list(a, kBox, "k", selection, items); };
  auto& idle = frame(draw);
  // Only the chevron is black: no text left of the chevron's area.
  const auto black = vertices_of(idle, wf::rgb(0x000000));
  ASSERT_GT(black.count, 0);
  // The chevron's area starts at 160 − 13.5 = 146.5; item text would begin further left and bring
  // the smallest x below that.
  EXPECT_GE(black.min.x, kBox.Max.x - 13.5f);
  ui.click(kOnBox, draw);
  // No row is marked while the pointer is away from the list.
  ui.headless().move_mouse(kAway);
  EXPECT_EQ(vertices_of(frame(draw), wf::rgb(0x0078D7)).count, 0);
  ui.click(on_row(1), draw);
  EXPECT_TRUE(changed);
  EXPECT_EQ(selection, 1u);
}

TEST_F(Combo, SelectedRowKeepsItsHighlightOnlyWhileThePointerIsBelowIt) {
  const wf::ComboItem<std::uint8_t> items[] = {{1, "One"}, {2, "Two"}, {3, "Three"}, {4, "Four"}};
  std::uint8_t selection = 2;
  auto draw = [&](DrawArea& a) { wf::combo_box_u8(a, kBox, "k", selection, items); };
  ui.click(kOnBox, draw);
  const ImU32 blue = wf::rgb(0x0078D7);
  auto lit_rows = [&](ImVec2 pointer) {
    ui.headless().move_mouse(pointer);
    frame(draw);
    const auto v = vertices_of(frame(draw), blue);
    // Measures the span from the first to the last blue vertex, so an unlit row in between counts
    // as well: with rows 1 and 3 lit the result is 3. The added half keeps a tiny float error from
    // cutting off a row.
    return v.count == 0 ? 0 : static_cast<int>((v.max.y - v.min.y + 0.5f) / kRow);
  };
  EXPECT_EQ(lit_rows(kAway), 1);      // the selected row only
  EXPECT_EQ(lit_rows(on_row(3)), 3);  // hovered row below: both lit (rows 1 to 3 span)
  EXPECT_EQ(lit_rows(on_row(0)), 1);  // a row above: only the hovered one
  EXPECT_EQ(lit_rows(on_row(1)), 1);  // the selected row itself
}

TEST_F(Combo, InsideAGridCellAnIdleBoxHasNoFrame) {
  const wf::ComboItem<std::uint8_t> items[] = {{1, "One"}};
  std::uint8_t selection = 1;
  ui.headless().move_mouse(kAway);
  auto& data = frame([&](DrawArea& a) {
    // A named local, so it lives until the lambda ends and still applies while the box is drawn; a
    // temporary would be gone before that.
    const wf::InGridCell cell;
    wf::combo_box_u8(a, kBox, "k", selection, items);
  });
  EXPECT_EQ(vertices_of(data, wf::rgb(0xFDFDFD)).count, 0);
  EXPECT_EQ(vertices_of(data, wf::rgb(0xD2D2D2)).count, 0);
  ui.headless().move_mouse(kOnBox);
  // Lets the GUI take in the new pointer position before the hovered pass is drawn.
  frame([](DrawArea&) {});
  auto& hovered = frame([&](DrawArea& a) {
    const wf::InGridCell cell;
    wf::combo_box_u8(a, kBox, "k", selection, items);
  });
  EXPECT_GT(vertices_of(hovered, wf::rgb(0xE5F1FB)).count, 0);
  EXPECT_EQ(vertices_of(hovered, wf::rgb(0x0078D7)).count, 0);  // no border
}

TEST_F(Combo, ListIsAsWideAsTheWidestItemOrTheBox) {
  const wf::ComboItem<std::uint8_t> wide[] = {{1, "A rather long item text that is wider than the box"}};
  std::uint8_t selection = 0;
  auto draw = [&](DrawArea& a) { wf::combo_box_u8(a, kBox, "k", selection, wide); };
  ui.click(kOnBox, draw);
  float expected = 0.0f;
  // The natural width can only be measured with a draw area at hand, so it is taken in passes that
  // don't draw the box. The box is then clicked again to have the list open for measuring.
  ui.click(kOnBox,
           [&](DrawArea& a) { expected = wf::combo_natural_width(a, 1, [&](std::size_t) { return wide[0].text; }); });
  ui.click(kOnBox, draw);
  const auto list = list_frame(frame(draw));
  ASSERT_GT(list.count, 0);
  EXPECT_GT(expected, kBox.GetWidth());
  EXPECT_FLOAT_EQ(list.max.x - list.min.x, expected);

  // No items: a list without rows, as wide as the box.
  frame([](DrawArea&) {});
  std::uint8_t none = 0;
  // An empty item list under a key of its own, separate from the box above.
  auto empty = [&](DrawArea& a) { wf::combo_box_u8(a, kBox, "empty", none, {}); };
  ui.click(kOnBox, empty);
  const auto bare = list_frame(frame(empty));
  ASSERT_GT(bare.count, 0);
  EXPECT_FLOAT_EQ(bare.max.x - bare.min.x, kBox.GetWidth());
}

TEST_F(Combo, OnlyTheSelfPlacingBoxMovesTheLayoutCursor) {
  const wf::ComboItem<std::uint8_t> items[] = {{0, "Model A"}, {1, "Model B"}};
  std::uint8_t selection = 0;
  ImVec2 before;
  ImVec2 after;
  ImVec2 item_size;
  // The self-placing box has to move the cursor on by its height of 21, so that whatever follows
  // is laid out below it. A box given a rectangle must leave the cursor where it was.
  frame([&](DrawArea& a) {
    before = a.cursor();
    wf::combo_box_imu_model(a, "imu_logger_model", selection, items);
    after = a.cursor();
    // Describes the item submitted last, so it has to be read before anything else is drawn.
    item_size = ImGui::GetItemRectSize();
  });
  EXPECT_FLOAT_EQ(after.y - before.y, 21.0f);
  EXPECT_FLOAT_EQ(item_size.x, 120.0f);
  EXPECT_FLOAT_EQ(item_size.y, 21.0f);
  frame([&](DrawArea& a) {
    before = a.cursor();
    wf::combo_box_u8(a, kBox, "k", selection, items);
    EXPECT_EQ(a.cursor().x, before.x);
    EXPECT_EQ(a.cursor().y, before.y);
  });
}

}  // namespace

/*
 * Drives the message grids through a headless user interface and checks what they draw and what
 * they change. A fixture holds the data and a draw function; its helpers move the mouse, press
 * keys and run frames, while the draw function notes cell rectangles or a test works positions out
 * from the form. Input takes effect only when a frame is drawn, so each step of a click or a key
 * press is followed by a pass. Tests then look at the data, at ImGui's popup stack and windows, or
 * at the vertices of the last frame.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../../../../libs/haldora-ui/tests/ui_fixture.hpp"
#include "editors/messages/grid_rows.hpp"
#include "editors/messages/link_signals.hpp"
#include "editors/messages/look.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/common/logger_model.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora_model/project/periodic_drafts.hpp"
#include "testkit/gui/fake_textures.hpp"

namespace message_grid_views_test {

namespace msg = haldora::editors::messages;
namespace look = haldora::editors::messages::look;
namespace ds = haldora::editors::designer;
namespace lists = haldora::editors::designer::lists;
namespace wf = haldora::editors::winforms;
namespace mp = haldora_model::project;
namespace cs = haldora_model::project::channel_source;
using haldora::gui::DrawArea;
using msg::LinkRow;
using msg::OutputMessage;
using testkit::gui::vertices_of;

// The fill of cells that cannot be edited. The row highlight in the event grids has the same
// value, so a search for this colour alone does not tell the two apart.
constexpr ImU32 kGrey = IM_COL32(0xD3, 0xD3, 0xD3, 0xFF);
constexpr ImU32 kRed = IM_COL32(0xFF, 0x00, 0x00, 0xFF);

// A width of 0 keeps the stored width. Any other width changes the rectangle alone while the
// reference size stays as stored, which is how a pane wider or narrower than its design is
// produced.
ds::FormView stored(std::string_view name, float width = 0.0f) {
  const auto [w, h] = haldora::common::stored_form_size(name);
  return ds::form(name, {{0, 0}, {width > 0.0f ? width : w, h}}, {w, h});
}

// Whether a fill of the colour covers the rectangle: vertices of that
// colour at its top-left and bottom-right corners.
bool fills(const ImDrawData& data, ImU32 colour, const ImRect& rect) {
  bool top_left = false;
  bool bottom_right = false;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const auto& v : data.CmdLists[i]->VtxBuffer) {
      if (v.col != colour) continue;
      // Corners match within half a pixel, which allows for rounding of the geometry. The two
      // corners are sought independently over all draw lists.
      top_left = top_left || (std::fabs(v.pos.x - rect.Min.x) < 0.5f && std::fabs(v.pos.y - rect.Min.y) < 0.5f);
      bottom_right =
          bottom_right || (std::fabs(v.pos.x - rect.Max.x) < 0.5f && std::fabs(v.pos.y - rect.Max.y) < 0.5f);
    }
  }
  return top_left && bottom_right;
}

// The colour's vertices inside a rectangle.
int vertices_in(const ImDrawData& data, ImU32 colour, const ImRect& rect) {
  int n = 0;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const auto& v : data.CmdLists[i]->VtxBuffer) {
      if (v.col == colour && rect.Contains(v.pos)) ++n;
    }
  }
  return n;
}

// Base of the grid fixtures. It runs frames through pass and keeps what the last one produced, so
// that the input helpers and the checks need only a draw function.
struct GridTest : ui_test::FormTest {
  explicit GridTest(ImVec2 display = {800.0f, 600.0f}) : ui_test::FormTest(display) {}
  using Key = std::pair<std::size_t, std::string>;
  // Entries are overwritten when a cell is drawn again but are not removed, so a row that has
  // scrolled away keeps its old rectangle here.
  std::map<Key, ImRect> cells;  // the last frame's cell rectangles
  bool tooltip_shown = false;  // a hover text showed in the last frame
  // Set by pass alone. ImGui reuses its draw data, so this must be read before another frame
  // begins.
  ImDrawData* last = nullptr;

  // The selected model is shared by the whole process. Putting it back to 0 keeps a test that
  // changes it from affecting the next one.
  ~GridTest() override { haldora::common::selected_model().store(0); }

  // One frame in the form look.
  void pass(const std::function<void(DrawArea&)>& draw) {
    last = &frame([&](DrawArea& area) {
      wf::apply_form_style(area);
      draw(area);
    });
    // ImGui gives its first tooltip window this name and keeps the window after it is hidden, so
    // finding it is not enough: Active tells whether it was shown in this frame.
    const ImGuiWindow* window = ImGui::FindWindowByName("##Tooltip_00");
    tooltip_shown = window && window->Active;
  }
  // Rests the pointer at `at`; a tooltip lays its text out from its second
  // frame on.
  void hover(ImVec2 at, const std::function<void(DrawArea&)>& draw) {
    ui.headless().move_mouse(at);
    pass(draw);
    pass(draw);
  }
  void note(const wf::GridCell& cell, std::string_view column) { cells[{cell.row, std::string(column)}] = cell.rect; }
  // Throws if that cell has not been noted yet, so at least one pass must come before the first
  // use.
  ImVec2 centre(std::size_t row, const std::string& column) { return cells.at({row, column}).GetCenter(); }
  // The frame after the move lets the cell see the pointer over it before the button goes down.
  // Press and release get a frame each, since both within one frame might not be seen as a click.
  void click(ImVec2 at, const std::function<void(DrawArea&)>& draw, int button = 0) {
    ui.headless().move_mouse(at);
    pass(draw);
    ui.headless().press_mouse(button);
    pass(draw);
    ui.headless().release_mouse(button);
    pass(draw);
  }
  // Press and release are drawn in separate frames, so a draw function runs once with the key down
  // and once with it up.
  void key(ImGuiKey k, const std::function<void(DrawArea&)>& draw) {
    ui.headless().press_key(k);
    pass(draw);
    ui.headless().release_key(k);
    pass(draw);
  }
  // Focus on a box, clear it and type `text`.
  void retype(ImVec2 at, const char* text, const std::function<void(DrawArea&)>& draw) {
    click(at, draw);
    // Ctrl is held just for the A that selects the old text. It must be off again before Backspace
    // and the typing, or these would be read as shortcuts.
    ui.headless().io().KeyCtrl = true;
    key(ImGuiKey_A, draw);
    ui.headless().io().KeyCtrl = false;
    key(ImGuiKey_Backspace, draw);
    // No Enter follows, so a test that sees the new value also shows that the box takes it while
    // the user is typing.
    ui.headless().type(text);
    pass(draw);
  }
};

struct PeriodicGridTest : GridTest {
  std::vector<OutputMessage> messages;
  std::vector<mp::MessageLink> links;
  std::optional<std::uint16_t> request;
  std::optional<std::size_t> selection;
  // Members are initialised in the order they are declared, so the pane has to stay below the
  // three it is given. Tests change messages and links later and expect the pane to follow, and it
  // answers through request.
  look::PeriodicGrid pane{messages, links, request};
  const ds::FormView view = stored("FormMessages");
  std::vector<std::string> columns_seen;

  PeriodicGridTest() {
    // The uids 7, 9 and 12 differ from the row numbers 0, 1 and 2, so code that mixes up a row
    // with its uid fails. The identifiers become 0x107, 0x109 and 0x10C.
    for (std::uint16_t uid : {7, 9, 12}) {
      OutputMessage m;
      m.uid = uid;
      m.can_id = 0x100u + uid;
      m.period = 100;
      m.dlc = 8;
      m.data.assign(8, 0x11);
      messages.push_back(m);
    }
  }

  // Draws the grid body, noting each cell's rectangle before the cell itself is drawn. Column
  // names are collected from row 0 and start afresh with each frame. The lambda holds this, so it
  // is tied to its fixture.
  std::function<void(DrawArea&)> draw = [this](DrawArea& area) {
    columns_seen.clear();
    lists::grid_body_rows(area, view, "gridMessages", messages.size(), selection,
                          [&](DrawArea& cell_area, const wf::GridCell& cell, std::string_view column) {
                            note(cell, column);
                            if (cell.row == 0) columns_seen.emplace_back(column);
                            return look::periodic_message_cell(pane, cell_area, cell, column);
                          });
  };
};

TEST_F(PeriodicGridTest, AdvancedColumnAsksForTheRowsUid) {
  pass(draw);
  EXPECT_EQ(std::find(columns_seen.begin(), columns_seen.end(), "ColTxIdent"), columns_seen.end())
      << "a hidden column gets no cell";
  EXPECT_EQ(columns_seen.front(), "colIdent");
  hover(centre(2, "colAdvanced"), draw);
  EXPECT_TRUE(tooltip_shown);
  click(centre(2, "colAdvanced"), draw);
  // Row 2 holds uid 12: the request carries the message's uid, not the row number.
  EXPECT_EQ(request, std::optional<std::uint16_t>(12));
}

// A gateway makes both the identifier and the data of its message unused, so both cells turn grey.
// A linked channel fills the data only and leaves the identifier open to edits.
TEST_F(PeriodicGridTest, ForwardingGreysTheIdentifierAndTheData) {
  links.push_back({9, {}, {}, mp::GatewayRange{1, 0, 0xFFFFFFFFu, false}});
  mp::MessageChannel channel = mp::periodic_drafts::input_signal_layout(cs::Analog{1}, "A", 0);
  links.push_back({12, {}, {channel}, std::nullopt});
  pass(draw);
  pass(draw);
  struct Case {
    std::size_t row;
    const char* column;
    bool grey;
  };
  // Links are found by uid: 9 is row 1 with the gateway, 12 is row 2 with the channel, and row 0
  // has no link. Each row is tested in both columns.
  const Case cases[] = {{1, "colIdent", true},  {1, "colData", true},  {2, "colIdent", false},
                        {2, "colData", true},   {0, "colIdent", false}, {0, "colData", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(fills(*last, kGrey, cells.at({c.row, c.column})), c.grey) << c.row << " " << c.column;
  }
  hover(centre(1, "colIdent"), draw);
  EXPECT_TRUE(tooltip_shown) << "the forwarding text";
  hover(centre(0, "colIdent"), draw);
  EXPECT_FALSE(tooltip_shown);
  // Typing into the grey identifier changes nothing.
  const std::uint32_t before = messages[1].can_id;
  retype(centre(1, "colIdent"), "7FF", draw);
  EXPECT_EQ(messages[1].can_id, before);

  // Removes the gateway of uid 9. The same cell must lose its grey at once and then accept the
  // very typing it refused before, read as hexadecimal.
  links.erase(links.begin());
  pass(draw);
  pass(draw);
  EXPECT_FALSE(fills(*last, kGrey, cells.at({1, "colIdent"})));
  EXPECT_FALSE(fills(*last, kGrey, cells.at({1, "colData"})));
  retype(centre(1, "colIdent"), "7FF", draw);
  EXPECT_EQ(messages[1].can_id, 0x7FFu);
}

// The grid of a message's linked signals. Cells edit the rows directly and offer the candidates in
// a list; the two starting rows cover one that matches a candidate and one that does not.
struct SignalsGridTest : GridTest {
  std::vector<LinkRow> rows;
  std::vector<msg::LinkCandidate> candidates;
  std::optional<std::size_t> selection;
  const ds::FormView view = stored("FormMessages");
  // Holds the result of the latest frame, and each pass overwrites it.
  bool changed = false;

  SignalsGridTest() {
    candidates.push_back({"ADC 1", mp::periodic_drafts::input_signal_layout(cs::Analog{1}, "ADC 1", 0)});
    candidates.push_back({"Forward CAN 2", mp::GatewayRange{2, 0, 0xFFFFFFFFu, false}});
    candidates.push_back({"GNSS Speed", mp::periodic_drafts::input_signal_layout(cs::Gnss{4}, "Speed", 0)});
    // This row has the source of the first candidate but start bit 12 instead of 0, so it counts
    // as a match and also shows whether the bit survives a change of source. The gateway row for
    // 0x123 alone matches none of the candidates.
    LinkRow a = mp::periodic_drafts::input_signal_layout(cs::Analog{1}, "ADC 1", 12);
    rows = {a, mp::GatewayRange{0, 0x123, 0x123, false}};
  }

  // The link panel is visible while the pane edits a message's links.
  ds::FormView shown() const {
    // Works on a copy, so the fixture's view stays as it was built.
    ds::FormView v = view;
    v.visible_overrides["pnlAdvanced"] = true;
    return v;
  }

  std::function<void(DrawArea&)> draw = [this](DrawArea& area) {
    const ds::FormView v = shown();
    changed = lists::grid_body_rows(area, v, "gridSignals", rows.size(), selection,
                                    [&](DrawArea& cell_area, const wf::GridCell& cell, std::string_view column) {
                                      note(cell, column);
                                      return msg::link_signal_cell(cell_area, cell, column, rows[cell.row],
                                                                   candidates);
                                    })
                  .changed;
  };

  // The centre of row `i` of the open list.
  ImVec2 list_row(std::size_t i) {
    // The last popup on the stack is the open list, so a list must be open when this is called.
    // Entries are one font height plus 2 pixels high below a 1 pixel edge: the centre of entry 1
    // lies 1 + 1.5 times that height below the top.
    const auto& stack = GImGui->OpenPopupStack;
    EXPECT_FALSE(stack.empty());
    const ImVec2 at = stack.back().Window->Pos;
    const float h = wf::resolve_font(ui.context(), wf::form_font(ui.context(), wf::FormFontFamily::MsSansSerif, 8.25f))
                        .size +
                    2.0f;
    return {at.x + 20.0f, at.y + 1.0f + (static_cast<float>(i) + 0.5f) * h};
  }
};

// Model 3 shows the forwarding entry in grey with a tooltip and does not take it; models 1 and 0
// apply it. Row 0 matches a candidate, so list positions equal candidate indexes here.
TEST_F(SignalsGridTest, ZozRefusesForwardingEntries) {
  pass(draw);
  const LinkRow before = rows[0];
  for (std::uint8_t model : {3, 1, 0}) {
    SCOPED_TRACE(static_cast<int>(model));
    // Stored before the list is opened, so the entries are drawn for this model from the first
    // frame on. The row is reset as well, since an accepted entry of an earlier round would have
    // replaced it.
    haldora::common::selected_model().store(model);
    rows[0] = before;
    click(centre(0, "dataGridViewTextBoxColumn5"), draw);
    ASSERT_FALSE(GImGui->OpenPopupStack.empty());
    // The tooltip is checked before the click, while the pointer rests on the entry and the list
    // is still open.
    hover(list_row(1), draw);
    const bool refused = model == 3;
    EXPECT_EQ(tooltip_shown, refused) << "the refusal shows on the grey entry only";
    click(list_row(1), draw);
    EXPECT_EQ(rows[0], refused ? before : LinkRow(candidates[1].row));
    if (refused) {
      // The refused click has to leave the list open, because list_row takes its position from the
      // popup stack.
      click(list_row(2), draw);  // other entries still apply
      // The candidate itself has start bit 0; the row's own 12 is kept even after the refused
      // attempt.
      EXPECT_EQ(std::get<mp::MessageChannel>(rows[0]).start_bit, 12);
      EXPECT_TRUE(msg::link_rows_equal(rows[0], candidates[2].row));
    }
    // A click away from the list, so that the next model starts without one left open.
    click({700.0f, 580.0f}, draw);
  }
}

// A row that equals no candidate gets an extra first entry with its own text. Candidates then move
// down by one: position 0 is the row itself, position 1 is "ADC 1".
TEST_F(SignalsGridTest, UnmatchedRowLeadsItsListWithItsOwnText) {
  pass(draw);
  hover(centre(1, "dataGridViewTextBoxColumn5"), draw);
  EXPECT_TRUE(tooltip_shown);
  click(centre(1, "dataGridViewTextBoxColumn5"), draw);
  click(list_row(0), draw);  // the row's own text: nothing changes
  EXPECT_EQ(rows[1], LinkRow(mp::GatewayRange{0, 0x123, 0x123, false}));
  EXPECT_FALSE(changed);
  click(centre(1, "dataGridViewTextBoxColumn5"), draw);
  click(list_row(1), draw);  // ADC 1 after a forwarding row: bit 0
  // The gateway had no start bit to pass on, so the channel begins at bit 0.
  EXPECT_EQ(rows[1], LinkRow(mp::periodic_drafts::input_signal_layout(cs::Analog{1}, "ADC 1", 0)));
}

TEST_F(SignalsGridTest, BitBoxes) {
  pass(draw);
  pass(draw);
  // The forwarding row's boxes are grey and take nothing.
  for (const char* column : {"dataGridViewTextBoxColumn6", "dataGridViewTextBoxColumn7"}) {
    EXPECT_TRUE(fills(*last, kGrey, cells.at({1, column}))) << column;
    EXPECT_FALSE(fills(*last, kGrey, cells.at({0, column}))) << column;
  }
  // The typed 9 must not reach the row: it is a gateway, and only a channel has a start bit to
  // hold it.
  retype(centre(1, "dataGridViewTextBoxColumn6"), "9", draw);
  EXPECT_EQ(rows[1], LinkRow(mp::GatewayRange{0, 0x123, 0x123, false}));

  struct Case {
    const char* typed;
    bool red;
    std::uint16_t count;
  };
  // The cases build on each other in the same box. 0 is refused and leaves the initial 16, "+8"
  // sets 8, 70000 exceeds the 16-bit field and leaves that 8, and 65535 is the largest count
  // taken. A refused text is marked red while the last good value stays.
  const Case cases[] = {{"0", true, 16}, {"+8", false, 8}, {"70000", true, 8}, {"65535", false, 65535}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    retype(centre(0, "dataGridViewTextBoxColumn7"), c.typed, draw);
    pass(draw);
    // Red is looked for anywhere inside the cell, so the check does not depend on the exact shape
    // of the mark.
    EXPECT_EQ(vertices_in(*last, kRed, cells.at({0, "dataGridViewTextBoxColumn7"})) > 0, c.red);
    EXPECT_EQ(std::get<mp::MessageChannel>(rows[0]).bit_count, c.count);
  }
  retype(centre(0, "dataGridViewTextBoxColumn6"), "0", draw);
  // Zero is refused as a count but is a valid start bit, the first position in the data.
  EXPECT_EQ(std::get<mp::MessageChannel>(rows[0]).start_bit, 0);
}

// The single and the repeatable list share one header strip and one selection. Which row is meant
// follows from active and selected together, so a test has to look at both.
struct EventGridsTest : GridTest {
  std::vector<OutputMessage> single;
  std::vector<OutputMessage> repeatable;
  look::EventList active = look::EventList::Single;
  std::optional<std::size_t> selected = 0;
  std::optional<std::string> pending;
  // More than the 916 pixels of columns, so nothing scrolls unless a test makes the pane narrower.
  float width = 1200.0f;
  bool changed = false;

  // Wide enough to reach every column of a pane that needs no scrolling.
  EventGridsTest() : GridTest({1400.0f, 700.0f}) {
    // Both lists get the same uids 1 to 3, so an edit that went to the wrong list would show in
    // the row with the same index.
    for (std::uint16_t i = 1; i <= 3; ++i) {
      OutputMessage m;
      m.uid = i;
      m.can_id = 0x7E0;
      m.rx_ident = 0x7E8;
      m.dlc = 8;
      m.data.assign(8, 0);
      single.push_back(m);
      repeatable.push_back(m);
    }
  }

  std::function<void(DrawArea&)> draw = [this](DrawArea& area) {
    // The view is rebuilt in each frame, so a new width takes effect with the next pass.
    const ds::FormView view = look::event_column_overrides(stored("FormEventMessage", width));
    changed = look::event_message_grids(area, view, active, selected, single, repeatable, pending);
  };

  // The rectangle of a grid control in the drawn form.
  ImRect grid_rect(std::string_view grid) {
    return ds::control_rect(stored("FormEventMessage", width), grid);
  }

  // Horizontal scroll bars shown in the last frame.
  int horizontal_bars() const {
    int n = 0;
    for (ImGuiWindow* w : GImGui->Windows) {
      // ImGui keeps windows that are no longer drawn, so inactive ones are skipped; their scroll
      // bar flag may be out of date.
      if (w->Active && w->ScrollbarX) ++n;
    }
    return n;
  }
};

TEST_F(EventGridsTest, PrimaryClickMovesTheActiveList) {
  pass(draw);
  // The point used below is taken from the layout: the nine columns before "Expected response" add
  // up to 786 pixels, and 30 more lands inside its 125. Rows are 22 pixels high, so 22 + 13 lies
  // in the second row, index 1.
  const ImRect repeat = grid_rect("gridRepeat");
  // In the read-only "Expected response" column, which leaves clicks to
  // the row.
  const ImVec2 second_row{repeat.Min.x + 786.0f + 30.0f, repeat.Min.y + 22.0f + 13.0f};
  click(second_row, draw, 1);  // a secondary click changes nothing
  EXPECT_EQ(active, look::EventList::Single);
  EXPECT_EQ(selected, std::optional<std::size_t>(0));
  click(second_row, draw);
  EXPECT_EQ(active, look::EventList::Repeatable);
  EXPECT_EQ(selected, std::optional<std::size_t>(1));
  // The highlight moved: the selection colour lies in the repeat grid only.
  pass(draw);
  const ImU32 selection = IM_COL32(0xD3, 0xD3, 0xD3, 0xFF);
  EXPECT_GT(vertices_in(*last, selection, repeat), 0);
  // A highlight left in the single grid would suggest two selected rows, though there is one
  // selection for both lists.
  EXPECT_EQ(vertices_in(*last, selection, grid_rect("gridMessages")), 0);
}

TEST_F(EventGridsTest, WideColumnsScrollTogether) {
  pass(draw);
  pass(draw);
  EXPECT_EQ(horizontal_bars(), 0) << "a wide pane shows no scroll bars";

  // The columns now exceed the pane by 63 pixels, which is what brings the scroll bars out.
  width = 853.0f;  // narrower than the 916 pixels of columns
  pass(draw);
  pass(draw);
  // One bar under each row grid; the header strip follows them with none
  // of its own over its column titles.
  EXPECT_EQ(horizontal_bars(), 2);
  // The strip's column separators, which lie in its band only.
  const ImRect strip = grid_rect("gridHeaders");
  // Finds the leftmost separator in the strip. The first pixel is left out so that a line on the
  // strip's own edge does not count, and FLT_MAX means that none was found.
  auto strip_left = [&] {
    float x = FLT_MAX;
    for (int i = 0; i < last->CmdListsCount; ++i) {
      for (const auto& v : last->CmdLists[i]->VtxBuffer) {
        if (v.col == IM_COL32(0xE3, 0xE3, 0xE3, 0xFF) && strip.Contains(v.pos) && v.pos.x > strip.Min.x + 1.0f) {
          x = std::min(x, v.pos.x);
        }
      }
    }
    return x;
  };
  // Taken before the drag, as the reference for how far the strip moves.
  const float strip_before = strip_left();
  ASSERT_LT(strip_before, FLT_MAX);
  // Drag the repeat grid's scroll bar to the right.
  const ImRect repeat = grid_rect("gridRepeat");
  // A point on the bar along the grid's lower edge. At offset 0 the thumb starts at the left, so
  // 20 pixels in is on the thumb rather than beside it.
  const ImVec2 thumb{repeat.Min.x + 20.0f, repeat.Max.y - 8.0f};
  ui.headless().move_mouse(thumb);
  pass(draw);
  ui.headless().press_mouse();
  pass(draw);
  ui.headless().move_mouse({thumb.x + 40.0f, thumb.y});
  pass(draw);
  ui.headless().release_mouse();
  pass(draw);
  // One more frame, so that the other grids are drawn with the offset the drag has set.
  pass(draw);
  const ds::FormView view = stored("FormEventMessage", width);
  float shared = 0.0f;
  float single_own = 0.0f;
  // The offsets are read inside a frame because the calls need a draw area. The grid not dragged
  // must report the same offset as the shared one.
  frame([&](DrawArea& area) {
    shared = ds::shared_scroll_x(area, "FormEventMessage").value_or(0.0f);
    single_own = ds::own_scroll_x(area, "FormEventMessage", "gridMessages").value_or(0.0f);
  });
  EXPECT_GT(shared, 10.0f);
  EXPECT_FLOAT_EQ(single_own, shared);
  // The frame above drew no grids, so the form is drawn again before its vertices are read.
  pass(draw);
  // This compares one separator in two places. It works as long as the scroll is shorter than the
  // first column; beyond that the next separator would be the leftmost.
  EXPECT_FLOAT_EQ(strip_before - strip_left(), shared);
}

// The grid applies the type picked in the list, the check against the identifiers undoes it, and
// the reason is left in pending for the caller to show.
TEST_F(EventGridsTest, RefusedTypeChangeBecomesThePendingText) {
  // Only the repeatable row gets the extended type and identifier; its twin in the single list
  // stays at type 0, which the last check relies on.
  repeatable[1].can_msg_type = 1;
  repeatable[1].can_id = 0x18DA10F1;
  pass(draw);
  const ImRect repeat = grid_rect("gridRepeat");
  const auto columns = ds::grid_columns(look::event_column_overrides(stored("FormEventMessage")), "gridRepeat");
  // Adds up the widths of the columns before the type column: 84 + 84 + 68 + 90 + 60 = 386. Taking
  // them from the layout keeps the click on target if a width changes.
  float x = repeat.Min.x;
  for (const auto& c : columns) {
    if (c.name == "colRepMsgType") break;
    x += c.column.width;
  }
  const ImVec2 type_cell{x + 30.0f, repeat.Min.y + 22.0f + 13.0f};
  click(type_cell, draw);
  ASSERT_FALSE(GImGui->OpenPopupStack.empty());
  const ImVec2 at = GImGui->OpenPopupStack.back().Window->Pos;
  const float h =
      wf::resolve_font(ui.context(), wf::form_font(ui.context(), wf::FormFontFamily::MsSansSerif, 8.25f)).size + 2.0f;
  // The first entry of the open list: half an entry height below the 1 pixel edge.
  click({at.x + 20.0f, at.y + 1.0f + 0.5f * h}, draw);  // "CAN Standard"
  EXPECT_EQ(pending, std::optional<std::string>("Identifier 0x18DA10F1 does not fit a Standard frame (0x7FF at "
                                                "most). Change the identifier first, or keep Extended."));
  EXPECT_EQ(repeatable[1].can_msg_type, 1);
  EXPECT_EQ(repeatable[1].can_id, 0x18DA10F1u);
  EXPECT_EQ(single[1].can_msg_type, 0);
}

// The toolkit closes a list whose cell is no longer drawn (its window is
// no longer submitted), so nothing of it lingers for the row's return.
TEST_F(PeriodicGridTest, AnOpenListClosesWhenItsRowScrollsAway) {
  // A copy is needed: assign must not be given a reference to an element of the vector it is about
  // to overwrite.
  const OutputMessage first = messages.front();
  messages.assign(300, first);
  // Distinct uids from 1 to 300, as the copies would otherwise all be the same message.
  for (std::size_t i = 0; i < messages.size(); ++i) messages[i].uid = static_cast<std::uint16_t>(i + 1);
  pass(draw);
  click(centre(0, "colType"), draw);
  ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
  const ImRect grid = ds::control_rect(view, "gridMessages");
  // The wheel acts on what lies under the pointer, so it first moves to the lower part of the
  // grid, away from the row whose list is open.
  hover({grid.GetCenter().x, grid.Max.y - 20.0f}, draw);
  ui.headless().io().MouseWheel = -20.0f;
  pass(draw);
  ui.headless().io().MouseWheel = 0.0f;
  // The bound is inclusive, which gives one frame more than the cell memory lasts, so what was
  // kept for row 0 has had time to expire.
  for (std::uint64_t i = 0; i <= lists::kCellMemoryFrames; ++i) pass(draw);
  EXPECT_EQ(cells.count({0, "colType"}), 1u);
  EXPECT_EQ(GImGui->OpenPopupStack.Size, 0) << "the list of a row no longer drawn is closed";
  ui.headless().io().MouseWheel = 20.0f;
  pass(draw);
  ui.headless().io().MouseWheel = 0.0f;
  pass(draw);
  // The row's cell is drawn afresh; an open state remembered from before would bring the list back
  // here.
  EXPECT_EQ(GImGui->OpenPopupStack.Size, 0) << "and stays closed when the row comes back";
}

// With 100000 rows, the work per frame and the state kept between frames must depend on the height
// of the grid, not on the number of messages.
TEST_F(PeriodicGridTest, OnlyRowsInViewAndTheirMemoriesStay) {
  messages.resize(100000);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // A uid has 16 bits, so it runs from 1 to 65535 and then starts again: row 65535 has uid 1,
    // like row 0. It is never 0, and rows far apart can share one.
    messages[i].uid = static_cast<std::uint16_t>(i % 65535 + 1);
    messages[i].period = 10;
    messages[i].dlc = 8;
    messages[i].data.assign(8, 0);
  }
  std::size_t calls = 0;
  // The largest number of rows in one frame over the whole test, including the frames in which the
  // wheel turns.
  std::size_t rows_seen_max = 0;
  auto counted = [&](DrawArea& area) {
    calls = 0;
    std::map<std::size_t, int> rows;
    lists::grid_body_rows(area, view, "gridMessages", messages.size(), selection,
                          [&](DrawArea& cell_area, const wf::GridCell& cell, std::string_view column) {
                            ++calls;
                            ++rows[cell.row];
                            return look::periodic_message_cell(pane, cell_area, cell, column);
                          });
    rows_seen_max = std::max(rows_seen_max, rows.size());
  };
  const ImRect grid = ds::control_rect(view, "gridMessages");
  pass(counted);
  pass(counted);
  // Rows are 22 pixels high. The 2 extra allow for the rounding down and for rows cut off at the
  // top and bottom edges.
  const std::size_t visible_rows = static_cast<std::size_t>(grid.GetHeight() / 22.0f) + 2;
  EXPECT_LE(rows_seen_max, visible_rows);
  EXPECT_LE(calls, visible_rows * 14);
  const std::size_t memory_at_top = ui.context().memory().size();

  ui.headless().move_mouse(grid.GetCenter());
  // The wheel is set again before each frame to keep the grid moving, so many different rows come
  // into view and go again, each leaving some cell memory behind.
  for (int i = 0; i < 40; ++i) {
    ui.headless().io().MouseWheel = -60.0f;
    pass(counted);
  }
  ui.headless().io().MouseWheel = 0.0f;
  for (int i = 0; i < 4; ++i) pass(counted);
  EXPECT_LE(rows_seen_max, visible_rows);
  std::size_t ledger = 0;
  frame([&](DrawArea& area) { ledger = lists::cell_memory_count(area, "FormMessages", "gridMessages"); });
  EXPECT_GT(ledger, 0u);
  // A cell's memory may outlast its last drawing by kCellMemoryFrames frames, so at most that many
  // screens of cells plus the current one can be held, even if each frame showed different rows.
  EXPECT_LE(ledger, visible_rows * 14 * (lists::kCellMemoryFrames + 1));
  // The shared memory of the context may grow by one screen of cells at most, however many rows
  // have passed by.
  EXPECT_LE(ui.context().memory().size(), memory_at_top + visible_rows * 14);
}

}  // namespace message_grid_views_test

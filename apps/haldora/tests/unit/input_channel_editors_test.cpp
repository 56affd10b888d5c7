// The analog and digital input editors (grid, tool buttons, status line and
// the add/edit panel with its checks), and the snapshot grid's cells,
// driven headless.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editors/input_form_frame.hpp"
#include "editors/inputs/drafts.hpp"
#include "editors/storage/input_items.hpp"
#include "editors/storage/look/snapshot_grid.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace input_channel_editors_test {

namespace in = haldora::editors::inputs;
namespace snap = haldora::editors::storage::look::snapshots;
namespace ts = haldora_model::project::trigger_source;
using haldora::gui::DrawArea;
using in::AnalogInput;
using in::DigitalInput;
using in::ProjectTrigger;

// The zero before the channel is the internal channel kind that watches_analog matches.
// TriggerGuards builds the same shape with 3 in that place to show that it no longer counts as
// analog.
ProjectTrigger analog_trigger(std::uint8_t channel) {
  ProjectTrigger t;
  t.source = ts::Internal{{}, 0, channel, 1, 0.0, 0.0};
  return t;
}
// A digital source carries its channel straight after the base part, with no kind before it, so
// the two helpers differ in where the channel goes.
ProjectTrigger digital_trigger(std::uint8_t channel) {
  ProjectTrigger t;
  t.source = ts::Digital{{}, channel, 1};
  return t;
}

// ---- texts and widths -------------------------------------------------------

TEST(InputForms, SamplingTexts) {
  struct Case {
    const char* text;
    std::uint16_t value;
  };
  // Zero stands for both a typed zero and a text that is refused, so a caller has one value to
  // reject. 65536 cut down to 16 bits would also give 0, so 99999 is the case that proves a range
  // check: cut down it would give 34463. In the same way -1 must not turn into 65535. Spaces
  // around the number and a plus sign are accepted, a space inside is not.
  for (const Case c : {Case{"65535", 65535}, Case{" +100 ", 100}, Case{"0", 0}, Case{"65536", 0}, Case{"99999", 0},
                       Case{"", 0}, Case{"1 0", 0}, Case{"-1", 0}}) {
    EXPECT_EQ(in::read_sampling_text(c.text), c.value) << c.text;
  }
}

// The texts the coefficient boxes can hold (digits, "-", ".", "E", "e"):
// accepted exactly when Python's float() reads them to a finite value
// within the 32-bit range, and to the same 32-bit float.
TEST(InputForms, CoefficientsAgreeWithPython) {
  // The range edges are chosen with care. 3.4e38 fits a 32-bit float and 3.5e38 does not.
  // 3.4028235e38 lies just above the limit in the script, so it must be refused even though it
  // would round to the largest float. 1e-46 and 1e-400 are finite and become zero, so they are
  // accepted, while 1e400 is infinite in Python and counts as refused.
  const std::vector<std::string> texts = {"1e3",   "-0.5",  ".5",    "1.2.3", "-",      "e",     "",      "0.1",
                                          "1.",    "-.5e-3", "3.4e38", "3.5e38", "1e-46", "--1",   "1e",    "E5",
                                          "7E+",   "0",     "-0",    "123456789", "3.4028235e38", "1e-7", "5e-324", "1e-400", "1e400"};
  testkit::TempDir dir;
  const auto input = dir / "texts.txt";
  {
    // The inner scope closes the stream, so the texts are on disk before Python opens them.
    std::ofstream out(input);
    // The brackets keep the empty text visible as "[]". The script strips the line end and then
    // cuts off the first and last character.
    for (const auto& t : texts) out << "[" << t << "]\n";
  }
  const auto script = dir / "read.py";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the script is run.
  std::ofstream(script) << R"(import sys, math, numpy
for line in open(sys.argv[1]):
    t = line.strip()[1:-1]
    try:
        v = float(t)
    except ValueError:
        print("no"); continue
    if not math.isfinite(v) or abs(v) > 3.4028234663852886e38:
        print("no"); continue
    print(numpy.array([v], dtype=numpy.float32).view(numpy.uint32)[0])
)";
  const auto run = testkit::run_python(script, {input.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream lines(run.output);
  std::string word;
  for (const auto& t : texts) {
    // The script prints one word per text in the order of the list, so reading word by word keeps
    // both sides in step. Running out of words stops the test.
    ASSERT_TRUE(lines >> word) << t;
    const auto ours = in::read_coefficient(t);
    if (word == "no") {
      EXPECT_FALSE(ours) << t;
    } else {
      ASSERT_TRUE(ours) << t;
      std::uint32_t bits;
      // Comparing bit patterns is stricter than comparing floats: "-0" must give 2147483648, the
      // sign bit alone, while == would also accept a plain zero.
      std::memcpy(&bits, &*ours, sizeof bits);
      EXPECT_EQ(std::to_string(bits), word) << t;
    }
  }
}

TEST(InputForms, ShareWidthsWithAndWithoutAScrollBar) {
  using V = std::vector<float>;
  // The third argument comes off the total before the columns share it: 460 - 20 leaves 440, the
  // fixed columns take 20 + 100 + 100, and the remaining 220 is split into 110 and 110. A scroll
  // bar takes 17 more, so 203 is split into 101.5 each. These halves are exact in binary, so the
  // vectors can be compared with ==.
  EXPECT_EQ(in::input_column_widths(in::analog::grid_columns(), 460.0f, 20.0f, false), (V{20, 110, 110, 100, 100}));
  EXPECT_EQ(in::input_column_widths(in::analog::grid_columns(), 460.0f, 20.0f, true),
            (V{20, 101.5f, 101.5f, 100, 100}));
  // The sampling column's minimum holds when little is left.
  EXPECT_EQ(in::input_column_widths(in::analog::grid_columns(), 300.0f, 20.0f, true), (V{20, 21.5f, 80, 100, 100}));
  // Digital: the hidden active-state column takes no width and no share.
  EXPECT_EQ(in::input_column_widths(in::digital::grid_columns(), 450.0f, 20.0f, false), (V{20, 290, 120, 0}));
}

TEST(InputForms, TriggerGuards) {
  // The default trigger is in the list to show that a source of neither kind is passed over by
  // both guards.
  const std::vector<ProjectTrigger> triggers{analog_trigger(2), digital_trigger(1), ProjectTrigger{}};
  EXPECT_TRUE(in::watches_analog(triggers, 2));
  EXPECT_FALSE(in::watches_analog(triggers, 1)) << "a digital condition watches no analog input";
  EXPECT_TRUE(in::watches_digital(triggers, 1));
  EXPECT_FALSE(in::watches_digital(triggers, 2));
  ProjectTrigger gyro;
  // The channel is 2, the same number that is asked for, so the kind 3 is the one reason for the
  // answer to be false.
  gyro.source = ts::Internal{{}, 3, 2, 1, 0.0, 0.0};
  EXPECT_FALSE(in::watches_analog(std::vector{gyro}, 2)) << "another internal channel kind";
}

// ---- the analog form --------------------------------------------------------

// A form drawn frame after frame through its editor entry, its draft read
// and changed in the memory between frames.
template <class Row, class Draft>
class FormWalk : public ::testing::Test {
 protected:
  // Draws the form through its public entry and returns what that entry reports for this frame;
  // draw() collects the answers.
  virtual bool show(DrawArea& area) = 0;
  virtual std::string_view kind() const = 0;

  // The origin is taken before show() because drawing may move the cursor, and click() adds its
  // form coordinates to it. At least one frame must therefore be drawn before the first click.
  // Each call adds one entry to results_, so that list is a frame by frame record of reported
  // changes.
  void draw(DrawArea& area) {
    origin_ = {area.cursor().x + 1.0f, area.cursor().y + 1.0f};
    id_ = haldora::editors::form_id(area, kind());
    results_.push_back(show(area));
  }
  std::function<void(DrawArea&)> drawer() {
    return [this](DrawArea& a) { draw(a); };
  }
  // Changes the draft, then draws.
  void edit(const std::function<void(Draft&)>& change) {
    // Change and drawing share one frame on purpose. A frame that leaves the form out makes the
    // editor throw its draft away and build a new one, so changing the draft in a frame of its own
    // would lose the change.
    ui_.frame([&](DrawArea& area) {
      id_ = haldora::editors::form_id(area, kind());
      auto d = area.memory().read<Draft>(id_);
      // A failed ASSERT leaves just this lambda, so the frame ends without drawing the form and
      // the test body carries on.
      ASSERT_TRUE(d);
      change(*d);
      // The changed draft goes back into the memory before draw(), so the editor works with it in
      // this same frame.
      area.memory().insert(id_, *d);
      draw(area);
    });
  }
  // The draft, read on a frame that draws the form.
  Draft state() {
    // Reading the draft costs a drawn frame, which adds an entry to results_. The value is the one
    // after the editor has run, with its own corrections to the selection included.
    Draft d;
    ui_.frame([&](DrawArea& area) {
      draw(area);
      d = *area.memory().read<Draft>(id_);
    });
    return d;
  }
  void click(float x, float y) { ui_.click({origin_.x + x, origin_.y + y}, drawer()); }
  // The three tool buttons sit 36 apart in one column. These are the points that the ToolButtons
  // test of the shared pieces maps to buttons 0, 1 and 2.
  void add_tool() { click(18.0f, 26.0f); }
  void edit_tool() { click(18.0f, 62.0f); }
  void delete_tool() { click(18.0f, 98.0f); }
  // Writes the selection straight into the draft, so these tests do not depend on where the grid
  // places its rows.
  void select(std::size_t row) {
    edit([&](Draft& d) { d.selected = row; });
  }
  // Looks at the frames since the start of the test, because results_ is not cleared. It can show
  // that nothing has changed so far, or that something changed at least once, but not which step
  // did it.
  bool changed() const { return std::find(results_.begin(), results_.end(), true) != results_.end(); }

  testkit::gui::FormHarness ui_{ImVec2(700.0f, 500.0f)};
  std::vector<Row> rows_;
  std::vector<ProjectTrigger> triggers_;
  // Four channels, numbered 0 to 3.
  std::uint8_t count_ = 4;
  ImVec2 origin_;
  ImGuiID id_ = 0;
  std::vector<bool> results_;
};

class AnalogWalk : public FormWalk<AnalogInput, in::AnalogDraft> {
 protected:
  // The context is built anew for each frame, so a test that alters triggers_ or count_ sees the
  // effect on the next drawn frame.
  bool show(DrawArea& area) override { return in::show_analog_editor(area, rows_, {count_, triggers_}); }
  std::string_view kind() const override { return "analog"; }
  // Hits the panel's OK button at y 208 of the form. The digital panel has its button elsewhere,
  // so each walk brings its own commit().
  void commit() { click(382.0f, 152.0f + 45.0f + 11.0f); }
};

TEST_F(AnalogWalk, AddUntilTheListIsFull) {
  // Channels 0, 1 and 3 are taken, so the proposal has to find the gap at 2 instead of counting on
  // from the last row.
  rows_ = {{1, 0, 100, 0, 0}, {1, 0, 100, 1, 0}, {1, 0, 100, 3, 0}};
  // Sets origin_ and creates the draft; the click on the tool button needs the first and state()
  // the second.
  ui_.frame(drawer());
  add_tool();
  auto s = state();
  EXPECT_TRUE(s.can_add) << "the panel opens";
  EXPECT_EQ(s.channel, 2);
  edit([](in::AnalogDraft& d) {
    d.coeff_a_text = "1e3";
    d.coeff_b_text = "-0.5";
    d.sampling_text = "65535";
  });
  commit();
  ASSERT_EQ(rows_.size(), 4u);
  // The new row goes to the end of the list and is not sorted in by channel: channel 2 stands
  // after channel 3.
  EXPECT_EQ(rows_[3], (AnalogInput{1000.0f, -0.5f, 65535, 2, 0}));
  EXPECT_TRUE(changed());
  s = state();
  EXPECT_FALSE(s.can_add) << "the list is full: the panel closes";
  EXPECT_FALSE(s.message);
  add_tool();
  EXPECT_FALSE(state().can_add) << "Add on a full list does nothing";
  EXPECT_EQ(rows_.size(), 4u);
}

TEST_F(AnalogWalk, PanelChecksInOrder) {
  rows_ = {{1, 0, 100, 0, 0}};
  ui_.frame(drawer());
  struct Case {
    std::uint8_t channel;
    const char* sampling;
    const char* a;
    const char* b;
    const char* message;
  };
  // In the first case the sampling text is empty too, so getting the channel message proves which
  // check runs first. The empty text, "0" and "65536" share one message because the reader turns
  // each of them into 0.
  const Case cases[] = {
      {0, "", "1", "0", "Channel already added!"},  // the channel check comes first
      {1, "", "1", "0", "Sampling rate must be 1 to 65535 ms."},
      {1, "0", "1", "0", "Sampling rate must be 1 to 65535 ms."},
      {1, "65536", "1", "0", "Sampling rate must be 1 to 65535 ms."},
      {1, "10", "1.2.3", "0", "Coefficients must be numbers (use '.')."},
      {1, "10", "1", "-", "Coefficients must be numbers (use '.')."},
      {1, "10", "e", "0", "Coefficients must be numbers (use '.')."},
      {1, "10", "", "0", "Coefficients must be numbers (use '.')."},
  };
  for (const auto& c : cases) {
    // A refused panel keeps its contents, so each case sets all the fields it depends on and
    // leaves nothing over from the case before.
    edit([&](in::AnalogDraft& d) {
      d.can_add = true;
      d.channel = c.channel;
      d.sampling_text = c.sampling;
      d.coeff_a_text = c.a;
      d.coeff_b_text = c.b;
    });
    commit();
    const auto s = state();
    EXPECT_EQ(s.message, std::optional<std::string>(c.message)) << c.sampling << " " << c.a << " " << c.b;
    EXPECT_EQ(s.coeff_a_text, c.a) << "the panel keeps its texts";
  }
  EXPECT_EQ(rows_.size(), 1u);
  // Covers the frames of all the refused commits: a refusal must neither add a row nor report a
  // change.
  EXPECT_FALSE(changed());
  // Choosing another channel clears the panel error (Channel 2 of the list).
  click(130.0f + 20.0f, 152.0f + 30.0f);
  // The list hangs below the box, whose lower edge is at 152 + 40. Entries are 13 high and counted
  // from zero, so 13 * 2 + 6 aims at the middle of the third one, which is Channel 2.
  click(130.0f + 20.0f, 152.0f + 40.0f + 13.0f * 2.0f + 6.0f);
  EXPECT_EQ(state().channel, 2);
  EXPECT_FALSE(state().message);
}

TEST_F(AnalogWalk, EditAndTheRenumberingGuard) {
  rows_ = {{0.1f, 0, 100, 0, 0}, {2, 1, 200, 1, 0}};
  triggers_ = {analog_trigger(0)};
  ui_.frame(drawer());
  select(0);
  edit_tool();
  auto s = state();
  // The box shows the short text of the stored float, not the digits of its nearest double, so
  // pressing OK reads back the same 32-bit value.
  EXPECT_EQ(s.coeff_a_text, "0.1");
  EXPECT_EQ(s.sampling_text, "100");
  EXPECT_EQ(s.mode, (in::DraftMode{in::DraftMode::Kind::Edit, 0}));
  // OK without a change succeeds and closes the panel.
  commit();
  s = state();
  // The edited row itself holds channel 0 and a trigger watches it. Neither the duplicate check
  // nor the trigger guard may count an unchanged number against the row.
  EXPECT_FALSE(s.message);
  EXPECT_FALSE(s.can_add);
  EXPECT_EQ(rows_[0], (AnalogInput{0.1f, 0, 100, 0, 0}));
  // Renumbering the watched channel is refused with its old number.
  edit_tool();
  // Channel 3 is free, so the duplicate check has nothing to object to and the refusal must come
  // from the trigger guard.
  edit([](in::AnalogDraft& d) { d.channel = 3; });
  commit();
  EXPECT_EQ(state().message, std::optional<std::string>("Channel 0 is used by a trigger."));
  EXPECT_EQ(rows_[0].input_number, 0);
  // A period-only edit passes.
  edit([](in::AnalogDraft& d) {
    // The refusal left the panel open in edit mode, so no second click on the edit tool is needed.
    // Going back to channel 0 removes the cause of the refusal.
    d.channel = 0;
    d.sampling_text = "250";
  });
  commit();
  EXPECT_EQ(rows_[0], (AnalogInput{0.1f, 0, 250, 0, 0}));
  EXPECT_TRUE(changed());
  // An edited row that went away.
  edit([](in::AnalogDraft& d) {
    d.can_add = true;
    // Index 7 is past the two rows. The commit has to check the index before it writes, because
    // the list can shrink while the panel is open.
    d.mode = {in::DraftMode::Kind::Edit, 7};
  });
  commit();
  EXPECT_EQ(state().message, std::optional<std::string>("The channel no longer exists."));
}

TEST_F(AnalogWalk, DeleteAndTheSelection) {
  rows_ = {{1, 0, 100, 0, 0}, {1, 0, 100, 1, 0}, {1, 0, 100, 2, 0}, {1, 0, 100, 3, 0}};
  // Row 3 holds channel 3, the watched one, so the first delete must be refused.
  triggers_ = {analog_trigger(3)};
  ui_.frame(drawer());
  select(3);
  delete_tool();
  EXPECT_EQ(rows_.size(), 4u);
  EXPECT_EQ(state().second_message, std::optional<std::string>("Cannot delete. Analog channel is used for trigger."));
  // A middle row: the selection keeps its index; the status clears.
  select(1);
  delete_tool();
  auto s = state();
  EXPECT_EQ(rows_.size(), 3u);
  // Channel 1 is gone and channel 2 has moved up to its index, so the unchanged selection now
  // points at the next row.
  EXPECT_EQ(rows_[1].input_number, 2);
  EXPECT_EQ(s.selected, 1u);
  EXPECT_FALSE(s.second_message);
  // The last of several: the new last row.
  triggers_.clear();
  // Row 2 now holds channel 3, which is why the triggers had to be cleared first.
  select(2);
  delete_tool();
  EXPECT_EQ(state().selected, 1u);
  // The only row: no selection.
  rows_.resize(1);
  // The draft still holds selection 1 although a single row is left. The editor entry brings it
  // back into range, so the delete finds row 0.
  delete_tool();
  EXPECT_TRUE(rows_.empty());
  EXPECT_FALSE(state().selected);

  // A selection past the end (the form's own call, before any clamp).
  std::vector<AnalogInput> one{{1, 0, 100, 0, 0}};
  in::AnalogDraft past;
  past.selected = 5;
  bool changed = false;
  ImVec2 o;
  const auto draw = [&](DrawArea& area) {
    o = area.cursor();
    // Goes round the entry that loads the draft and corrects its selection. The draft is handed
    // over directly, so index 5 reaches the delete tool as it is.
    in::analog::show_analog_editor(area, one, past, 4, {}, changed);
  };
  ui_.frame(draw);
  ui_.click({o.x + 18.0f, o.y + 98.0f}, draw);
  EXPECT_EQ(past.second_message, std::optional<std::string>("No channel selected."));
  EXPECT_EQ(one.size(), 1u);
}

// ---- the digital form, by its differences ------------------------------------

class DigitalWalk : public FormWalk<DigitalInput, in::DigitalDraft> {
 protected:
  bool show(DrawArea& area) override { return in::show_digital_editor(area, rows_, {count_, triggers_}); }
  std::string_view kind() const override { return "digital"; }
  // Hits the OK button at y 233, lower than in the analog panel.
  void commit() { click(372.0f, 176.0f + 46.0f + 11.0f); }
};

TEST_F(DigitalWalk, TheDifferences) {
  ui_.frame(drawer());
  EXPECT_TRUE(state().can_add) << "an empty list opens the panel";
  commit();
  ASSERT_EQ(rows_.size(), 1u);
  EXPECT_EQ(rows_[0], (DigitalInput{100, 1, 0, 0, 0})) << "active state 1, type 0";
  // Exactly one of the last three drawn frames reports true, so the result marks the moment of the
  // change and does not stay set.
  EXPECT_EQ(std::count(results_.end() - 3, results_.end(), true), 1) << "true for the frame of the change";
  ui_.frame(drawer());
  EXPECT_FALSE(results_.back());

  // Reopened on a list with rows: the panel stays closed.
  rows_ = {{50, 0, 7, 1, 0}};
  triggers_ = {digital_trigger(1)};
  // One frame without the form makes the stored draft stale, so the next draw starts over from the
  // new rows.
  ui_.frame([](DrawArea&) {});
  // With one of four channels taken there is still room to add, so it is the non-empty list that
  // keeps the panel shut.
  EXPECT_FALSE(state().can_add);
  // An edit keeps active state and type; renumbering the watched channel
  // is refused with the longer text.
  edit_tool();
  edit([](in::DigitalDraft& d) { d.sampling_text = "20"; });
  commit();
  EXPECT_EQ(rows_[0], (DigitalInput{20, 0, 7, 1, 0}));
  edit_tool();
  edit([](in::DigitalDraft& d) { d.channel = 2; });
  commit();
  // Channel 2 is free, so again the trigger guard alone can refuse.
  EXPECT_EQ(state().message, std::optional<std::string>("Channel 1 is used by a trigger and cannot be renumbered."));
  delete_tool();
  EXPECT_EQ(state().second_message, std::optional<std::string>("Cannot delete. Digital channel is used for trigger."));
  EXPECT_EQ(rows_.size(), 1u);
}

// ---- snapshot grid cells ----------------------------------------------------

TEST(SnapshotCells, TextsAndNames) {
  // This is the largest 29-bit CAN identifier. Identifiers are written in upper case hex without
  // padding, hence "0x7" for 7.
  EXPECT_EQ(snap::ident_text(0x1FFFFFFF), "0x1FFFFFFF");
  EXPECT_EQ(snap::ident_text(7), "0x7");
  EXPECT_EQ(snap::bus_text(1), "CAN 1");
  // A bus number outside the known ones gives an empty text and no error.
  EXPECT_EQ(snap::bus_text(4), "");
  namespace st = haldora::editors::storage;
  struct Case {
    std::uint8_t kind, index;
    const char* name;
    const char* group;
  };
  // The same index means different things by kind: 3 is IMPACT for kind 0 and plain "Gyro 3" for
  // kind 1. For kind 3, index 27 reads as Geofence 3. Index 40 has no name and falls back to its
  // bare number, yet keeps its group.
  for (const Case c : {Case{0, 3, "Accel IMPACT", "Accel"}, Case{2, 1, "Orientation ROLL", "Orientation"},
                       Case{1, 7, "Gyro 7", "Gyro"}, Case{1, 3, "Gyro 3", "Gyro"}, Case{3, 27, "Geofence 3", "GNSS"},
                       Case{3, 40, "40", "GNSS"}, Case{4, 12, "Digital 12", "Digital"}, Case{5, 0, "ADC 0", "Analog"}}) {
    const auto [name, group] = st::internal_channel_name({c.kind, c.index});
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(group, c.group);
  }
}

class SnapshotGrid : public ::testing::Test {
 protected:
  void draw(DrawArea& area) {
    // Clearing first means that rect_of() answers for the latest frame, not for a cell that was
    // drawn earlier.
    cells_.clear();
    const snap::SnapshotCellItems items{signals_, channels_, selection_, changed_};
    // The row count is the sum of both lists. Signals take the first rows, so internal channel i
    // sits on row signals_.size() + i.
    haldora::editors::winforms::grid_snapshots(
        area, ImRect({0, 0}, {534, 335}), signals_.size() + channels_.size(), grid_selection_,
        [&](DrawArea& cell_area, const haldora::editors::winforms::GridCell& cell, std::string_view column) {
          // The column name is copied into a string because the record is read after the callback
          // has returned.
          cells_.push_back({cell.row, std::string(column), cell.rect});
          snap::draw_grid_cell(items, cell_area, cell, column);
        });
  }
  std::function<void(DrawArea&)> drawer() {
    return [this](DrawArea& a) { draw(a); };
  }
  struct Seen {
    std::size_t row;
    std::string column;
    ImRect rect;
  };
  // A cell that was not drawn gives an empty rectangle, so a test checks the width before it
  // clicks there.
  ImRect rect_of(std::size_t row, std::string_view column) const {
    for (const auto& c : cells_) {
      if (c.row == row && c.column == column) return c.rect;
    }
    return {};
  }

  testkit::gui::FormHarness ui_{ImVec2(700.0f, 500.0f)};
  std::vector<snap::SnapshotSignal> signals_;
  std::vector<snap::SnapshotChannel> channels_;
  std::vector<snap::SelectedItem> selection_;
  std::optional<std::size_t> grid_selection_;
  bool changed_ = false;
  std::vector<Seen> cells_;
};

TEST_F(SnapshotGrid, SignalsFirstAndOnlyTheSelectedRowHighlighted) {
  signals_.resize(2);
  signals_[0].signal.Name = "EngineSpeed";
  signals_[0].can_id = 0x1FFFFFFF;
  signals_[1].signal.Name = "Gear";
  signals_[1].can_id = 7;
  signals_[1].bus = 4;
  channels_ = {{4, 1}};
  // This entry has to light row 2, the first internal channel after the two signals.
  selection_ = {{1, 0}};
  const ImDrawData& data = ui_.frame(drawer());
  std::size_t rows = 0;
  for (const auto& c : cells_) rows = std::max(rows, c.row + 1);
  EXPECT_EQ(rows, 3u);
  // Finds the highlight by its colour among the drawn vertices. The bounds of all vertices in that
  // colour must then lie within the one row.
  const auto lit = testkit::gui::vertices_of(data, IM_COL32(0x1D, 0xA0, 0x99, 0xFF));
  ASSERT_GT(lit.count, 0);
  const ImRect row2 = rect_of(2, "ColItem");
  EXPECT_GE(lit.min.y, row2.Min.y) << "nothing above the internal channel's row";
  EXPECT_LE(lit.max.y, row2.Max.y);
  // Drawing alone must not raise the flag, or an untouched grid would count as edited.
  EXPECT_FALSE(changed_);

  // Choosing CAN 1 in the second signal's source list.
  const ImRect source = rect_of(1, "ColSourceCan");
  ASSERT_GT(source.GetWidth(), 0.0f);
  ui_.click(source.GetCenter(), drawer());
  // Entry 1 of the list, 13 * 1 + 6 below the lower edge of the cell.
  ui_.click({source.Min.x + 20.0f, source.Max.y + 13.0f * 1.0f + 6.0f}, drawer());
  EXPECT_EQ(signals_[1].bus, 1);
  EXPECT_TRUE(changed_);
  EXPECT_EQ(signals_[0].bus, 0) << "each row has its own list";
}

}  // namespace input_channel_editors_test

// The periodic messages pane: the checks of the link panel's OK and its
// Add, the frame's identifier and length checks with the changed flag, the
// removal question, and the pane driven headless through its tool strip,
// the link cell, the panel's buttons and the import and export jobs.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../../../../libs/haldora-ui/tests/ui_fixture.hpp"
#include "editors/messages/file_formats/file_formats.hpp"
#include "editors/messages/periodic_pane.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/common/closures.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/common/logger_model.hpp"
#include "haldora/editors/designer/grids.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/project/periodic_drafts.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/temp_dir.hpp"

namespace periodic_pane_test {

namespace msg = haldora::editors::messages;
namespace ds = haldora::editors::designer;
namespace wf = haldora::editors::winforms;
namespace fp = haldora::file_picker;
namespace mp = haldora_model::project;
namespace cs = haldora_model::project::channel_source;
using haldora::gui::DrawArea;
using msg::LinkRow;
using msg::OutputMessage;
using Uids = std::vector<std::uint16_t>;

// The model number under which the OK of the link panel refuses forwarding.
constexpr std::uint8_t kZoz = 3;
const ImVec2 kDisplay{1000.0f, 600.0f};

// Starts from the layout that a newly picked source gets. With `bits` at 0 that layout is kept
// whole, and `type` is then ignored.
mp::MessageChannel channel(const mp::ChannelSource& source, std::uint16_t start_bit, std::uint16_t bits = 0,
                           std::uint8_t type = 0) {
  mp::MessageChannel c = mp::periodic_drafts::input_signal_layout(source, msg::source_label(source), start_bit);
  if (bits != 0) {
    c.bit_count = bits;
    c.data_type = type;
  }
  return c;
}

// The full identifier range, which is shown as "All".
mp::GatewayRange all_frames(std::uint8_t bus) { return {bus, 0, 0xFFFFFFFFu, false}; }

// Row i gets uid i + 1, so uid 2 is at index 1. The identifiers count up from 0x100 and stay
// inside the standard limit, and the data bytes hold the row index.
std::vector<OutputMessage> messages(std::size_t n) {
  std::vector<OutputMessage> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    rows[i].uid = static_cast<std::uint16_t>(i + 1);
    rows[i].can_id = static_cast<std::uint32_t>(0x100 + i);
    rows[i].period = 100;
    rows[i].dlc = 8;
    rows[i].data.assign(8, static_cast<std::uint8_t>(i));
  }
  return rows;
}

Uids uids_of(const std::vector<OutputMessage>& rows) {
  Uids out;
  for (const auto& r : rows) out.push_back(r.uid);
  return out;
}

TEST(PeriodicLinkOk, RefusalsComeInOrderAndGoodRowsAreStored) {
  const mp::MessageChannel adc1 = channel(cs::Analog{1}, 0);
  struct Case {
    const char* what;
    std::vector<LinkRow> rows;
    // These defaults stand for a message that is no child, is not sent on CAN 1, and belongs to a
    // logger that can forward.
    bool zoz = false;
    bool child = false;
    bool on_can1 = false;
    std::string refusal;  // empty: stored
  };
  // The first case breaks several rules at once, and only the earliest check may answer. Sources
  // are compared without their position, so ADC 1 at bits 0 and 40 is still a duplicate. Bit 56
  // plus 16 bits ends at 72, past the 64 bits of 8 bytes. Bus 4 has no send flag on a message, so
  // it cannot clash with the message's own bus.
  const Case cases[] = {
      {"Zoz before anything else", {adc1, adc1, all_frames(1)}, true, true, true,
       "Not available on the KOLVEN Zoz: CAN frame forwarding (gateways) does not work on its firmware. Remove "
       "the forwarding row first."},
      {"the same source twice at other bits", {adc1, channel(cs::Analog{1}, 40)}, false, false, false,
       "ADC 1 is linked twice."},
      {"forwarding beside rows", {adc1, all_frames(0)}, false, false, false,
       "Forwarded frames replace the whole message: remove the other rows."},
      {"forwarding on a child", {all_frames(0)}, false, true, false,
       "A message linked to the one above cannot forward frames."},
      {"forwarding onto its own bus", {all_frames(1)}, false, false, true,
       "The message is sent on CAN 1: frames from CAN 1 cannot be forwarded back onto it."},
      {"forwarding from another bus", {all_frames(1)}, false, false, false, ""},
      {"forwarding from a bus above 3", {all_frames(4)}, false, false, true, ""},
      {"a 16-bit float", {channel(cs::Analog{2}, 0, 16, 2)}, false, false, false,
       "ADC 2: 16 bits is not a valid size for its type."},
      {"a 64-bit unsigned value", {channel(cs::Analog{2}, 0, 64, 0)}, false, false, false, ""},
      {"past the length", {channel(cs::Analog{2}, 56, 16, 0)}, false, false, false,
       "ADC 2 (start bit 56, 16 bits) does not fit in 8 data bytes."},
      {"bits 0 and 4 overlap", {channel(cs::Digital{1}, 0), channel(cs::Digital{2}, 4)}, false, false, false,
       "Digital 2 overlaps Digital 1."},
      {"bits 0 and 8", {channel(cs::Digital{1}, 0), channel(cs::Digital{2}, 8)}, false, false, false, ""},
      {"no rows", {}, false, false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<OutputMessage> list = messages(2);
    list[1].is_child = c.child;
    list[1].can1 = c.on_can1;
    // With CAN 0 on, the forwarding rows from bus 0 also break the rule about the message's own
    // bus. The refusals expected for them show that the checks for other rows and for a child come
    // first.
    list[1].can0 = true;
    const auto checked = msg::checked_link(c.rows, list, 2, c.zoz);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), c.refusal);
      continue;
    }
    // There are two layers: the expected says whether the rows were refused, and the optional
    // inside says whether the message was found.
    ASSERT_TRUE(checked.has_value()) << checked.error();
    ASSERT_TRUE(checked->has_value());
    const mp::MessageLink& link = **checked;
    EXPECT_EQ(link.message_uid, 2u);
    EXPECT_TRUE(link.params.empty());
    // Channels come back in order with the gateway last, so the stored link can be compared with
    // the rows it was made from.
    std::vector<LinkRow> back;
    for (const auto& ch : link.channels) back.emplace_back(ch);
    if (link.gateway) back.emplace_back(*link.gateway);
    EXPECT_EQ(back, c.rows);
  }
  // Uid 9 is not in the list. That is not a refusal with a text, just an empty result.
  const auto gone = msg::checked_link(std::vector<LinkRow>{adc1}, messages(2), 9, false);
  ASSERT_TRUE(gone.has_value());
  EXPECT_FALSE(gone->has_value()) << "a message that is gone stores nothing";
}

TEST(PeriodicLinkAdd, StartsPastTheTakenBitsWithTheFirstFreeCandidate) {
  const std::vector<msg::LinkCandidate> channels = {
      {"ADC 1", channel(cs::Analog{1}, 0)}, {"ADC 2", channel(cs::Analog{2}, 0)}, {"All", all_frames(1)}};
  // Here the first candidate is a forwarding row, so the fallback for a full panel has no channel
  // to repeat.
  const std::vector<msg::LinkCandidate> forwarding_first = {{"All", all_frames(1)}, {"ADC 1", channel(cs::Analog{1}, 0)}};
  struct Case {
    const char* what;
    std::vector<LinkRow> rows;
    const std::vector<msg::LinkCandidate>* candidates;
    std::optional<LinkRow> added;
  };
  // The new row starts after the highest bit taken, not in the first gap: a digital value at 16
  // ends at 23, so the next starts at 24. The first candidate whose source is not yet linked is
  // chosen. When all are linked, the first one is repeated, here ADC 1 at 32, but a forwarding
  // candidate is not repeated.
  const Case cases[] = {
      {"an empty panel", {}, &channels, channel(cs::Analog{1}, 0)},
      {"bits up to 23 taken", {channel(cs::Digital{1}, 16), channel(cs::Analog{1}, 0)}, &channels,
       channel(cs::Analog{2}, 24)},
      {"a forwarding row takes no bits", {all_frames(1)}, &channels, channel(cs::Analog{1}, 0)},
      {"every channel linked", {channel(cs::Analog{1}, 0), channel(cs::Analog{2}, 16)}, &channels,
       channel(cs::Analog{1}, 32)},
      {"every channel linked, a forwarding candidate first", {channel(cs::Analog{1}, 0)}, &forwarding_first,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(msg::added_link_row(c.rows, *c.candidates), c.added);
  }
  mp::MessageChannel motorola = channel(cs::Analog{1}, 7, 16, 1);
  // Counting upwards from bit 7, as for Intel order, would end at bit 22 and place the next value
  // at 23.
  motorola.intel = false;
  const std::vector<LinkRow> rows = {motorola};
  EXPECT_EQ(msg::added_link_row(rows, channels), LinkRow(channel(cs::Analog{2}, 16)))
      << "bits 7 down to 0, then 15 down to 8";
}

// The frame around a form the test supplies: the edits a cell would make.
struct PeriodicPaneFrame : ui_test::FormTest {
  PeriodicPaneFrame() : ui_test::FormTest(kDisplay) {}
  // The selected model is kept outside the fixture, so it is put back for the tests that follow.
  ~PeriodicPaneFrame() override { haldora::common::selected_model().store(0); }

  // Runs one frame with `edit` in place of the drawn form. The frame does its repairs before the
  // callback and its checks after it, and the result is its own verdict, which may differ from the
  // flag the callback set.
  bool step(const msg::PeriodicFormFn& edit = {}) {
    bool changed = false;
    frame([&](DrawArea& area) {
      // The same id text as the pane's, kept so that `state()` can find the stored state after the
      // frame.
      key = area.make_id("periodic-messages-pane");
      changed = msg::periodic_pane_frame(area, set, [&](msg::PeriodicPaneState& state, msg::PeriodicMessageSet& s,
                                                        bool& c) {
        if (edit) edit(state, s, c);
      });
    });
    return changed;
  }
  // This is a copy, so changing it does not reach the pane. Tests that need to change the state do
  // so inside `step`.
  msg::PeriodicPaneState state() {
    return ui.context().memory().read<msg::PeriodicPaneState>(key).value_or(msg::PeriodicPaneState{});
  }

  msg::PeriodicMessageSet set;
  std::uint64_t key = 0;
};

TEST_F(PeriodicPaneFrame, AnImpossibleTypeChangeIsUndoneWithItsTextAndChangedIsWorkedOutAgain) {
  set.messages = messages(2);
  set.messages[0].can_msg_type = 1;
  struct Case {
    std::uint32_t id;
    bool undone;
  };
  // 0x800 is one above the standard limit and 0x7FF is exactly on it.
  for (const auto c : {Case{0x800, true}, Case{0x7FF, false}}) {
    SCOPED_TRACE(c.id);
    set.messages[0].can_msg_type = 1;
    set.messages[0].can_id = c.id;
    // A frame without an edit comes first, so that the result of the next one is due to the edit
    // alone.
    step();
    const bool changed = step([](msg::PeriodicPaneState&, msg::PeriodicMessageSet& s, bool& flag) {
      s.messages[0].can_msg_type = 0;
      // The type cell cuts the identifier, so after the edit it is a legal 0x7FF. The frame can
      // only notice the loss by comparing with the row as it was before.
      s.messages[0].can_id = std::min<std::uint32_t>(s.messages[0].can_id, 0x7FF);
      flag = true;  // the cell says it changed its row
    });
    EXPECT_EQ(set.messages[0].can_msg_type, c.undone ? 1 : 0);
    EXPECT_EQ(set.messages[0].can_id, c.id);
    // The callback set the flag to true, so the frame has to work it out again from the list after
    // undoing.
    EXPECT_EQ(changed, !c.undone) << "after the undo the list is as it was";
    EXPECT_EQ(state().pending_text,
              c.undone ? std::optional<std::string>("Identifier 0x800 does not fit a Standard frame (0x7FF at most). "
                                                    "Change the identifier first, or keep Extended.")
                       : std::nullopt);
    // Without this, the text of the refused case would still be pending in the next one.
    ui.context().memory().remove<msg::PeriodicPaneState>(key);
  }
}

TEST_F(PeriodicPaneFrame, ALengthALinkedValueNoLongerFitsIsUndone) {
  struct Case {
    std::uint8_t dlc;
    bool forwarding;
    bool undone;
  };
  // ADC 3 lies at bits 48 to 63 and needs all 8 bytes: 7 bytes end at bit 55. A forwarding link
  // takes no data bits, so even 2 bytes are accepted.
  const Case cases[] = {{6, false, true}, {7, false, true}, {8, false, false}, {2, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.dlc));
    set.messages = messages(2);
    set.links = {c.forwarding ? mp::MessageLink{2, {}, {}, all_frames(1)}
                              : mp::MessageLink{2, {}, {channel(cs::Analog{3}, 48)}, std::nullopt}};
    step();
    // Taken after the first frame, so that repairs made there are not mistaken for the edit.
    const std::vector<OutputMessage> before = set.messages;
    (void)step([&](msg::PeriodicPaneState&, msg::PeriodicMessageSet& s, bool& flag) {
      msg::set_data_length(s.messages[1], c.dlc);
      // A second change in the same row shows that the undo puts back the whole row, not just its
      // length.
      s.messages[1].can_id = 0x222;  // the row as the cell left it
      flag = true;
    });
    if (c.undone) {
      EXPECT_EQ(set.messages, before);
      EXPECT_EQ(state().pending_text, "ADC 3 would not fit in " + std::to_string(c.dlc) +
                                          " data bytes. Change its link first.");
    } else {
      EXPECT_EQ(set.messages[1].dlc, c.dlc);
      EXPECT_EQ(state().pending_text, std::nullopt);
    }
    ui.context().memory().remove<msg::PeriodicPaneState>(key);
  }
}

TEST_F(PeriodicPaneFrame, WhenBothChecksUndoTheIdentifierTextIsShown) {
  set.messages = messages(2);
  set.messages[0].can_msg_type = 1;
  set.messages[0].can_id = 0x800;
  set.links = {{2, {}, {channel(cs::Analog{3}, 48)}, std::nullopt}};
  step();
  (void)step([](msg::PeriodicPaneState&, msg::PeriodicMessageSet& s, bool&) {
    s.messages[0].can_msg_type = 0;
    // The callback leaves the flag alone, so both checks have to look at the rows themselves. Each
    // undoes its own row, but there is room for only one text.
    msg::set_data_length(s.messages[1], 4);
  });
  EXPECT_EQ(set.messages[0].can_msg_type, 1);
  EXPECT_EQ(set.messages[1].dlc, 8);
  ASSERT_TRUE(state().pending_text);
  EXPECT_TRUE(state().pending_text->starts_with("Identifier 0x800")) << *state().pending_text;
}

TEST_F(PeriodicPaneFrame, TheSelectionFollowsTheListAndUidsAreRepairedBeforeDrawing) {
  step();
  EXPECT_EQ(state().selected, std::nullopt) << "nothing to select in an empty list";
  set.messages = messages(3);
  // The later holder of the clashing uid is the one renumbered. The highest uid is 2, so it
  // becomes 3.
  set.messages[2].uid = 1;  // a clash
  set.messages[0].is_child = true;
  std::optional<std::size_t> seen;
  step([&](msg::PeriodicPaneState& s, msg::PeriodicMessageSet& edited, bool&) {
    // Captured inside the callback, because the selection and the uids must already be right when
    // the form draws.
    seen = s.selected;
    EXPECT_EQ(uids_of(edited.messages), (Uids{1, 2, 3}));
    EXPECT_FALSE(edited.messages[0].is_child);
  });
  EXPECT_EQ(seen, 0u);
  // The value is set during the form, after this frame's own correction, so it is the next frame
  // that cuts 7 down to 2.
  step([](msg::PeriodicPaneState& s, msg::PeriodicMessageSet&, bool&) { s.selected = 7; });
  step([&](msg::PeriodicPaneState& s, msg::PeriodicMessageSet&, bool&) { seen = s.selected; });
  EXPECT_EQ(seen, 2u) << "cut to the last message";
}

TEST(PeriodicJobResults, AnImportReplacesTheListAndTheRestLeaveItAlone) {
  msg::PeriodicMessageSet set;
  set.messages = messages(3);
  set.links = {{1, {}, {channel(cs::Analog{1}, 0)}, std::nullopt}};
  // Each field is filled beforehand, so that both a reset and an untouched value can be seen.
  const auto fresh = [] {
    msg::PeriodicPaneState state;
    state.selected = 2;
    state.link_panel = msg::LinkPanel{1, {}};
    state.pending_text = "old";
    return state;
  };
  {
    auto state = fresh();
    msg::MessageRows read{msg::file_formats::to_message_rows(messages(2))};
    EXPECT_TRUE(msg::apply_periodic_job_result(state, set, msg::MessageJobResult(msg::ImportResult(read))));
    EXPECT_EQ(set.messages.size(), 2u);
    EXPECT_EQ(uids_of(set.messages), (Uids{1, 2}));
    // Links go by uid and the imported rows are numbered from 1 again, so the old link of message
    // 1 would attach itself to an unrelated message.
    EXPECT_TRUE(set.links.empty());
    EXPECT_EQ(state.selected, std::nullopt);
    EXPECT_FALSE(state.link_panel);
    EXPECT_EQ(state.pending_text, std::nullopt);
  }
  const auto before = set;
  struct Case {
    const char* what;
    std::expected<msg::MessageJobResult, std::string> result;
    std::optional<std::string> pending;
  };
  // A failure replaces the pending text and a finished export clears it. Results that call for
  // nothing, such as a cancelled choice or commands meant for the other pane, leave the old text
  // in place.
  const Case cases[] = {
      {"a failed import", msg::MessageJobResult(msg::ImportResult(msg::ImportError{"Bad file."})), "Bad file."},
      {"a failed export", msg::MessageJobResult(msg::ExportResult(msg::ExportFailed{"Disk full."})), "Disk full."},
      {"a finished export", msg::MessageJobResult(msg::ExportResult(msg::ExportWritten{})), std::nullopt},
      {"a cancelled choice", msg::MessageJobResult(msg::ImportResult(msg::NothingChosen{})), "old"},
      {"commands for an event pane", msg::MessageJobResult(msg::ImportResult(msg::UdsCommandList{})), "old"},
      {"a stopped worker", std::unexpected(std::string("Import: worker stopped")), "Import: worker stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto state = fresh();
    EXPECT_FALSE(msg::apply_periodic_job_result(state, set, c.result));
    EXPECT_EQ(set, before);
    EXPECT_EQ(state.pending_text, c.pending);
    EXPECT_EQ(state.selected, 2u);
  }
}

// The pane itself, driven through its controls.
struct PeriodicPane : ui_test::FormTest {
  PeriodicPane() : ui_test::FormTest(kDisplay), dialogs(std::make_shared<testkit::gui::FakeDialogs>()) {
    fp::set_dialog_backend(dialogs);
    // A shared pointer with an empty owner: it points to the context of `ui` without keeping it
    // alive or deleting it, so the handle must not be used after `ui` is gone.
    handle = haldora::gui::GuiContextHandle(std::shared_ptr<void>(), &ui.context());
    candidates = {{"ADC 1", channel(cs::Analog{1}, 0)},
                  {"ADC 2", channel(cs::Analog{2}, 0)},
                  {"All frames from CAN 1", all_frames(1)}};
    // One function draws the pane for plain frames and for clicks alike. `changes` counts the
    // frames in which the pane reported a change.
    draw = [this](DrawArea& area) {
      key = area.make_id("periodic-messages-pane");
      if (msg::periodic_messages_pane(area, handle, set, candidates)) ++changes;
    };
  }
  ~PeriodicPane() override {
    while (dialogs->open_now() > 0) dialogs->answer(std::nullopt);
    // A worker's result is collected only by a frame, so frames are run until the slot is empty,
    // for at most 1000 rounds. Open dialogs are answered first because a job waiting on one could
    // not end, and the backend is removed last because the jobs may still use it.
    for (int i = 0; i < 1000 && !state().job.empty(); ++i) {
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fp::set_dialog_backend(nullptr);
  }

  void step() { frame(draw); }
  // Before the first frame `key` is 0 and nothing has been stored, so this gives a default state.
  msg::PeriodicPaneState state() {
    return ui.context().memory().read<msg::PeriodicPaneState>(key).value_or(msg::PeriodicPaneState{});
  }
  // Lays the form out as the pane does, including whether the link panel is open, so that control
  // positions can be read without drawing the pane.
  ds::FormView view() {
    ds::FormView v;
    frame([&](DrawArea& area) {
      const auto [w, h] = haldora::common::stored_form_size("FormMessages");
      v = msg::look::periodic_form_view(ds::form("FormMessages", area.rect(), {w, h}), area,
                                        state().link_panel.has_value());
    });
    return v;
  }
  void click_at(ImVec2 at) { ui.click(at, draw); }
  void click(std::string_view control) {
    // The rectangle is looked up anew for each click, since opening or closing the link panel
    // changes the layout.
    const ImRect r = ds::control_rect(view(), control);
    click_at({r.Min.x + 8.0f, r.GetCenter().y});
  }
  // The centre of a cell of the message grid.
  ImVec2 cell(std::size_t row, std::string_view column) {
    const ds::FormView v = view();
    const ImRect grid = ds::control_rect(v, "gridMessages");
    // Hidden columns take no width, so only visible ones are added up. Rows are 22 pixels high
    // below a 24-pixel header: row 1 is hit at 24 + 33 = 57 below the top. This holds only while
    // the grid is not scrolled.
    float x = grid.Min.x + 1.0f;
    for (const auto& c : ds::grid_columns(v, "gridMessages")) {
      if (!c.column.visible) continue;
      if (c.name == column) return {x + c.column.width * 0.5f, grid.Min.y + 24.0f + 22.0f * (row + 0.5f)};
      x += c.column.width;
    }
    ADD_FAILURE() << "no column " << column;
    return {};
  }
  void choose(std::size_t i) {
    // The menu opened last is on top of the popup stack. An entry takes one line of text plus the
    // item spacing, and the click lands at half that height.
    const ImGuiWindow* menu = GImGui->OpenPopupStack.empty() ? nullptr : GImGui->OpenPopupStack.back().Window;
    ASSERT_NE(menu, nullptr) << "no menu open";
    const ImGuiStyle& style = ImGui::GetStyle();
    const float line = ImGui::GetFontSize() + style.ItemSpacing.y;
    click_at({menu->Pos.x + style.WindowPadding.x + 4.0f,
              menu->Pos.y + style.WindowPadding.y + line * (static_cast<float>(i) + 0.5f)});
  }
  // Button i (Yes, No) of the removal question.
  void answer_removal(std::size_t i) {
    std::uint64_t box = 0;
    wf::message_box::Layout l;
    frame([&](DrawArea& area) {
      // The pane has to be drawn first: it sets `key`, from which the id of the question is made,
      // and it gives the question its place on the screen.
      draw(area);
      box = area.make_id("periodic-messages-remove", key);
      l = wf::message_box::measure(ui.context(), std::string(msg::kRemoveQuestion), wf::MessageIcon::Question,
                                   wf::MessageButtons::YesNo);
    });
    const auto at = haldora::common::stored_dialog_position(ui.context(), box);
    ASSERT_TRUE(at) << "no question shown";
    // The buttons are aligned to the right edge of the content and stand 98 pixels apart, so index
    // 0 is Yes and index 1 is No.
    const float left = at->x + 1.0f + l.content_width - 12.0f - l.buttons_width + 98.0f * static_cast<float>(i);
    click_at({left + 44.0f, at->y + 31.0f + l.content_height - 37.0f + 13.0f});
  }
  template <class Pred>
  bool frames_until(Pred done) {
    // At most 5000 frames with a millisecond between them, so a job that hangs fails the test
    // instead of blocking it. The condition is checked after a frame, as that is where a result is
    // taken in.
    for (int i = 0; i < 5000; ++i) {
      step();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  std::shared_ptr<testkit::gui::FakeDialogs> dialogs;
  haldora::gui::GuiContextHandle handle;
  std::vector<msg::LinkCandidate> candidates;
  std::function<void(DrawArea&)> draw;
  msg::PeriodicMessageSet set;
  std::uint64_t key = 0;
  // Tests set this back to 0 just before the action they want to count.
  int changes = 0;
};

TEST_F(PeriodicPane, TheStripAddsMovesLinksAndUnlinks) {
  step();
  click("toolStripButton1");
  ASSERT_EQ(set.messages.size(), 1u);
  EXPECT_EQ(set.messages[0].uid, 1u);
  EXPECT_EQ(state().selected, 0u);
  click("btnLink");
  EXPECT_FALSE(set.messages[0].is_child) << "the first message cannot link up";
  click("toolStripButton1");
  click("toolStripButton1");
  // A new message is selected at once, so the link button below acts on the third one.
  EXPECT_EQ(state().selected, 2u);
  click("btnLink");
  EXPECT_TRUE(set.messages[2].is_child);
  // A child is sent after the message above it, not by its own period, so linking sets the period
  // to 0.
  EXPECT_EQ(set.messages[2].period, 0u);
  EXPECT_TRUE(set.messages[1].linked);
  EXPECT_EQ(set.messages[1].next_output_id, 3u);
  // The selected child stands directly below its head, so moving it up would break the chain and
  // nothing happens.
  click("btnUp");
  EXPECT_EQ(uids_of(set.messages), (Uids{1, 2, 3})) << "a child never moves above its head";
  // A click in the cell selects its row, here the head with uid 2.
  click_at(cell(1, "colLinked"));
  EXPECT_EQ(state().selected, 1u);
  click("btnUp");
  // Uids travel with their rows and are not handed out again, so the links stored by uid still
  // point to the same messages.
  EXPECT_EQ(uids_of(set.messages), (Uids{2, 3, 1})) << "the head moves with its child";
  EXPECT_EQ(state().selected, 0u);
  click_at(cell(1, "colLinked"));
  click("btnUnlink");
  EXPECT_FALSE(set.messages[1].is_child);
  // Unlinking cannot leave the period at 0, so the message gets 100 again.
  EXPECT_EQ(set.messages[1].period, 100u);
  // Three additions, one link, one move and one unlink make six. The two refused clicks need not
  // count.
  EXPECT_GE(changes, 6);
}

TEST_F(PeriodicPane, RemoveAsksAndOnlyYesRemoves) {
  set.messages = messages(3);
  // Two messages have links, so the test can tell removing one link from clearing them all.
  set.links = {{1, {}, {channel(cs::Analog{1}, 0)}, std::nullopt}, {2, {}, {channel(cs::Analog{1}, 0)}, std::nullopt}};
  step();
  click("btnDelete");
  EXPECT_TRUE(state().remove_requested);
  // The request is kept in the stored state, so the question survives frames without input.
  step();
  EXPECT_TRUE(state().remove_requested) << "the question stays over frames";
  changes = 0;
  answer_removal(1);
  EXPECT_FALSE(state().remove_requested);
  EXPECT_EQ(uids_of(set.messages), (Uids{1, 2, 3})) << "No keeps the list";
  EXPECT_EQ(changes, 0);
  click("btnDelete");
  answer_removal(0);
  EXPECT_EQ(uids_of(set.messages), (Uids{2, 3}));
  ASSERT_EQ(set.links.size(), 1u);
  // The link of the removed message goes with it, while the other is found by its uid although its
  // row moved from index 1 to 0.
  EXPECT_EQ(set.links[0].message_uid, 2u);
  EXPECT_EQ(changes, 1);
  step();
  EXPECT_EQ(state().selected, 0u);
}

TEST_F(PeriodicPane, TheLinkCellOpensThePanelWhoseOkStoresTheLink) {
  set.messages = messages(2);
  step();
  click_at(cell(1, "colAdvanced"));
  ASSERT_TRUE(state().link_panel);
  // The panel remembers the uid and not the row index.
  EXPECT_EQ(state().link_panel->uid, 2u);
  EXPECT_TRUE(state().link_panel->rows.empty());
  click("btnAdd");
  click("btnAdd");
  ASSERT_EQ(state().link_panel->rows.size(), 2u);
  // ADC 1 takes bits 0 to 15, so the second Add picks the next source and starts it at 16.
  EXPECT_EQ(state().link_panel->rows[1], LinkRow(channel(cs::Analog{2}, 16)));
  changes = 0;
  click("btnOk");
  EXPECT_FALSE(state().link_panel) << "a stored link closes the panel";
  ASSERT_EQ(set.links.size(), 1u);
  EXPECT_EQ(set.links[0].message_uid, 2u);
  EXPECT_EQ(set.links[0].channels, (std::vector<mp::MessageChannel>{channel(cs::Analog{1}, 0), channel(cs::Analog{2}, 16)}));
  // Storing a link also turns on logging of the sent message, and only for the linked one.
  EXPECT_TRUE(set.messages[1].log_tx);
  EXPECT_FALSE(set.messages[0].log_tx);
  EXPECT_EQ(changes, 1);

  // Cancel after edits keeps the stored link; reopening shows it.
  click_at(cell(1, "colAdvanced"));
  ASSERT_TRUE(state().link_panel);
  EXPECT_EQ(state().link_panel->rows.size(), 2u);
  // The panel works on its own copy of the rows, so the third row vanishes with Cancel and the
  // stored link keeps two.
  click("btnAdd");
  click("btnCancel");
  EXPECT_FALSE(state().link_panel);
  ASSERT_EQ(set.links.size(), 1u);
  EXPECT_EQ(set.links[0].channels.size(), 2u);
}

TEST_F(PeriodicPane, ARefusedOkKeepsThePanelAndShowsWhy) {
  set.messages = messages(1);
  set.messages[0].can1 = true;
  set.links = {{1, {}, {}, all_frames(1)}};
  // The link also forwards CAN 1 onto a message sent on CAN 1. The text expected below shows that
  // the check of the model answers first.
  haldora::common::selected_model().store(kZoz);
  step();
  click_at(cell(0, "colAdvanced"));
  ASSERT_TRUE(state().link_panel);
  click("btnOk");
  ASSERT_TRUE(state().link_panel) << "a refusal keeps the panel open";
  ASSERT_TRUE(state().pending_text);
  EXPECT_TRUE(state().pending_text->starts_with("Not available on the KOLVEN Zoz")) << *state().pending_text;
  EXPECT_EQ(set.links[0].gateway, all_frames(1));
  // This fixture's destructor does not reset the model, so the test puts it back itself.
  haldora::common::selected_model().store(0);
}

TEST_F(PeriodicPane, SaveCsvWritesTheListOfTheClickAndLoadReplacesTheList) {
  testkit::TempDir temp;
  set.messages = messages(3);
  step();
  click("toolStripButton3");
  ASSERT_TRUE(dialogs->wait_shown(1));
  EXPECT_EQ(dialogs->shown().back().dialog.title, "Export");
  // Edits while the dialog is open stay out of the file.
  set.messages[0].can_id = 0x7AA;
  // Adds a fourth row with uid 4. Reading back three rows shows that the job took its own copy of
  // the list at the click.
  set.messages.push_back(messages(4).back());
  dialogs->answer(std::vector<std::filesystem::path>{temp / "list.csv"});
  ASSERT_TRUE(frames_until([&] { return state().job.empty(); }));
  EXPECT_EQ(state().pending_text, std::nullopt);
  const auto back = msg::file_formats::import_csv_messages(testkit::TempDir::read(temp / "list.csv"));
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->size(), 3u);
  EXPECT_EQ((*back)[0].can_id, 0x100u);

  // Given only now, so that the import has a link to clear.
  set.links = {{2, {}, {channel(cs::Analog{1}, 0)}, std::nullopt}};
  // Selects the fourth row, which will not exist once three rows have been imported.
  click_at(cell(3, "colLinked"));
  EXPECT_EQ(state().selected, 3u);
  click("toolStripDropDownButton1");
  // The first entry of the import menu is the one that reads the CSV file written above.
  choose(0);
  ASSERT_TRUE(dialogs->wait_shown(2));
  EXPECT_EQ(dialogs->shown().back().dialog.title, "Import");
  changes = 0;
  dialogs->answer(std::vector<std::filesystem::path>{temp / "list.csv"});
  ASSERT_TRUE(frames_until([&] { return state().job.empty(); }));
  EXPECT_EQ(set.messages.size(), 3u);
  EXPECT_EQ(set.messages[0].can_id, 0x100u);
  EXPECT_TRUE(set.links.empty());
  // The import clears the selection, and the frame's usual correction then picks the first row.
  EXPECT_EQ(state().selected, 0u);
  EXPECT_EQ(changes, 1);
}

TEST(PeriodicHost, TheFirstCustomBusWithItsCandidates) {
  mp::Project project;
  mp::ProjectInterface channels;
  channels.kind = haldora_model::buses::InterfaceKind::Channels;
  haldora_model::buses::InputSettings inputs;
  inputs.analog = {{0, 0, 10, 1, 0}};
  inputs.digital = {{10, 0, 0, 2, 0}};
  // The same item twice must give one candidate.
  inputs.gnss_items = {{0, 4, 0}, {0, 4, 0}};
  channels.settings = inputs;
  mp::ProjectInterface can;
  can.kind = haldora_model::buses::InterfaceKind::Can;
  // The index appears in the texts of the signals and in the forwarding entry, both as CAN 1.
  can.index = 1;
  dbc::model::DbcDatabase db;
  dbc::model::DbcMessage message;
  message.Name = "Engine";
  message.CANID = 0x123;
  dbc::model::DbcSignal speed;
  speed.Name = "Speed";
  speed.StartBit = 8;
  speed.BitCount = 16;
  speed.Conversion.Formula = dbc::model::linear_formula(0.5, -10.0);
  message.Items = {speed};
  db.Messages = {message};
  can.databases.push_back({std::nullopt, db, 1});
  project.interfaces = {channels, can};

  const auto candidates = msg::periodic_link_candidates(project);
  std::vector<std::string> texts;
  for (const auto& c : candidates) texts.push_back(c.text);
  // The order is inputs, GNSS items, signals of the databases, then forwarding. Add takes the
  // first free candidate, so channels are offered before forwarding.
  EXPECT_EQ(texts, (std::vector<std::string>{"ADC 1", "Digital 2", "GNSS Speed over ground", "CAN 1 Engine.Speed",
                                             "All frames from CAN 1"}));
  const auto& signal = std::get<mp::MessageChannel>(candidates[3].row);
  // A signal keeps the position it has in its own message, while the analog input below starts at
  // bit 0.
  EXPECT_EQ(signal.start_bit, 8u);
  EXPECT_EQ(signal.bit_count, 16u);
  EXPECT_DOUBLE_EQ(signal.factor, 0.5);
  EXPECT_DOUBLE_EQ(signal.offset, -10.0);
  EXPECT_EQ(std::get<mp::CanSignalSource>(signal.source).ident, 0x123u);
  EXPECT_EQ(std::get<mp::MessageChannel>(candidates[0].row), channel(cs::Analog{1}, 0));
  EXPECT_EQ(candidates[4].row, LinkRow(all_frames(1)));

  EXPECT_EQ(haldora::common::project_has_no_text("Custom bus"), "This project has no Custom bus.");
  // The guard holds to the end of the test, so only the last check sees Chinese. The name of the
  // bus itself is not translated.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(haldora::common::project_has_no_text("Custom bus"), "此项目没有 Custom bus。");
}

}  // namespace periodic_pane_test

// The project tree actions over an App: selecting, adding and deleting
// scheme items, the Live tile, the editor panes and the settings panel.

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "editors/inputs/drafts.hpp"
#include "editors/inputs/gnss.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/i18n.hpp"
#include "project/jobs.hpp"
#include "project/scheme_items.hpp"
#include "project/tree_actions.hpp"
#include "testkit/configuration_codec.hpp"
#include "testkit/gui/form_harness.hpp"

namespace tree_actions_test {

namespace hp = haldora::project;
namespace act = haldora::project::action;
using haldora::bus_editor::BusEditorSelection;
using haldora_model::buses::BusSettings;
using haldora_model::buses::InputSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::buses::LinSettings;
using haldora_model::buses::PartitionSettings;

// Raw kind bytes, since the actions and selections below take the interface kind as a number. Mind
// the field order: AddItem is interface index, item kind, interface kind, while DeleteItem is
// interface index, interface kind, item position.
constexpr std::uint8_t kCan = 0, kChannels = 5, kPartitions = 6, kCustom = 7, kLin = 8;

// gtest builds this fixture anew for each test, so no selection, flag or item carries over from
// one test to the next.
struct Actions : ::testing::Test {
  haldora::app::App app;

  Actions() {
    auto& project = app.project_window.project;
    project = haldora_model::project::new_project();
    haldora_model::project::add_standard_interfaces(project);
    // Any codec makes the project editable; the read-only test sets this pointer back to null to
    // have the adding and toggling actions refused.
    app.project_window.codec = std::make_shared<testkit::ScriptedCodec>();
    app.project_window.configuration_loaded = true;
  }

  // Dereferences the lookup without a check, so the interface must exist. The reference points
  // into the project's own interfaces, so fetch it again after an action or push instead of
  // holding it.
  haldora_model::project::ProjectInterface& interface(std::uint8_t kind, std::uint8_t index) {
    return *hp::find_interface(std::span(app.project_window.project.interfaces), kind, index);
  }
  void apply(const hp::ProjectAction& action) { hp::apply_action(app, action); }
  const BusEditorSelection& selection() const { return app.scheme.window.selection; }
  // Counts how often the item editor's state was started anew. Tests compare it with an earlier
  // reading, never with a fixed number.
  std::uint64_t resets() const { return app.project_window.item_editor.resets; }
};

TEST_F(Actions, ReselectingKeepsTheEditorState) {
  const BusEditorSelection node{3, 2, 0, 0};
  apply(act::SelectItem{node});
  const std::uint64_t after_first = resets();
  // The body is a std::any, so a plain string can stand for an editor's unsaved state; it survives
  // exactly as long as no reset happens.
  app.project_window.item_editor.body = std::string("unsaved input");
  // The same node, with bytes the comparison ignores.
  apply(act::SelectItem{{3, 2, 9, 77}});
  EXPECT_EQ(resets(), after_first);
  EXPECT_EQ(std::any_cast<std::string>(app.project_window.item_editor.body), "unsaved input");
  // The second field now differs (4 instead of 2), so this is another node: one reset, and the
  // body is emptied. Selecting is no edit, hence the unmodified project at the end.
  apply(act::SelectItem{{3, 4, 0, 0}});
  EXPECT_EQ(resets(), after_first + 1);
  EXPECT_FALSE(app.project_window.item_editor.body.has_value());
  EXPECT_EQ(selection(), (BusEditorSelection{3, 4, 0, 0}));
  EXPECT_FALSE(app.project_window.project_modified);
}

TEST_F(Actions, AnotherProjectStartsTheEditorAnew) {
  apply(act::SelectItem{{3, 2, 0, 0}});
  // Some state for the old project's editor, here an int, that must not reach the new project.
  app.project_window.item_editor.body = 7;
  const std::uint64_t before = resets();
  // Installing clears the selection to level 0 and resets the editor once, though the old
  // selection was never changed by hand.
  hp::jobs::install_project(app, haldora_model::project::new_project(), true);
  EXPECT_EQ(selection().level, 0);
  EXPECT_FALSE(app.project_window.item_editor.body.has_value());
  EXPECT_EQ(resets(), before + 1);
}

TEST_F(Actions, SelectingWorksOnAReadOnlyProjectOtherActionsDoNot) {
  // Without a codec the project is read only. Selection must still work then, as it only changes
  // what is shown.
  app.project_window.codec = nullptr;
  apply(act::SelectItem{{1, 0, kCan, 0}});
  EXPECT_EQ(selection().level, 1);
  apply(act::AddItem{0, 0, kCan});
  apply(act::ToggleLiveData{});
  EXPECT_TRUE(interface(kCan, 0).databases.empty());
  // The flag still has the value 1 of a new project; an accepted toggle would have changed it.
  EXPECT_EQ(app.project_window.project.general.live_all_can_to_usb, 1);
  EXPECT_FALSE(app.project_window.project_modified);
}

TEST_F(Actions, LogAllSetsTheFlagAndKeepsTheSelection) {
  const BusEditorSelection bus{1, 0, kCan, 0};
  apply(act::SelectItem{bus});
  // Item kind 0 is Log All. It adds a list entry and raises the bus's flag, but has nothing to
  // edit, so neither the selection nor the open request moves.
  apply(act::AddItem{0, 0, kCan});
  EXPECT_EQ(std::get<BusSettings>(interface(kCan, 0).settings).log_all, 1);
  ASSERT_EQ(interface(kCan, 0).databases.size(), 1u);
  EXPECT_EQ(interface(kCan, 0).databases[0].type_text, "Log All");
  EXPECT_EQ(selection(), bus);
  EXPECT_FALSE(app.scheme.window.open_selection_editor);
  EXPECT_TRUE(app.project_window.project_modified);
  // Refused kinds change nothing: Filter next to Log All, Analog on a bus.
  app.project_window.project_modified = false;
  // The modified mark was cleared just before, as the accepted add had set it; otherwise the last
  // check could not tell a refusal from an edit.
  apply(act::AddItem{0, 18, kCan});
  apply(act::AddItem{0, 20, kCan});
  // No CAN interface has index 9, so this one is refused for its target and not for its item kind.
  apply(act::AddItem{9, 0, kCan});
  EXPECT_EQ(interface(kCan, 0).databases.size(), 1u);
  EXPECT_FALSE(app.project_window.project_modified);
}

// The partitions' Log All: off on a new interface, set by the item's
// drop (a flag only: the selection stays), refused a second time, and
// cleared with the item.
TEST_F(Actions, PartitionsLogAllComesAndGoesWithItsItem) {
  // Must come before the first flag() call, which looks the interface up without a check.
  haldora_model::project::push_interface(app.project_window.project, InterfaceKind::Partitions, 0);
  // Looks the interface up on every call, so each reading shows the project as it is after the
  // latest action.
  const auto flag = [this] { return std::get<PartitionSettings>(interface(kPartitions, 0).settings).log_all; };
  EXPECT_EQ(flag(), 0);
  const BusEditorSelection box{1, 0, kPartitions, 0};
  apply(act::SelectItem{box});
  apply(act::AddItem{0, 0, kPartitions});
  EXPECT_EQ(flag(), 1);
  ASSERT_EQ(interface(kPartitions, 0).databases.size(), 1u);
  EXPECT_EQ(interface(kPartitions, 0).databases[0].type_text, "Log All");
  EXPECT_EQ(selection(), box);
  EXPECT_FALSE(app.scheme.window.open_selection_editor);
  EXPECT_TRUE(app.project_window.project_modified);
  // Only while the interface holds no item; the bus flags stay as they were.
  apply(act::AddItem{0, 0, kPartitions});
  EXPECT_EQ(interface(kPartitions, 0).databases.size(), 1u);
  EXPECT_EQ(std::get<BusSettings>(interface(kCan, 0).settings).log_all, 0);

  app.project_window.project_modified = false;
  // The third field is the position in the interface's item list, here 0 for the only item.
  // Removing the item must lower the flag too, or the interface would log everything with no item
  // to show for it.
  apply(act::DeleteItem{0, kPartitions, 0});
  EXPECT_EQ(flag(), 0);
  EXPECT_TRUE(interface(kPartitions, 0).databases.empty());
  EXPECT_TRUE(app.project_window.project_modified);
}

TEST_F(Actions, AnalogSelectsAndOpens) {
  // An item already at position 0 makes the new one land at position 1, so the selection below
  // proves that it follows the new item and not merely the first.
  hp::add_scheme_item(interface(kChannels, 0), 10);
  apply(act::AddItem{0, 20, kChannels});
  EXPECT_EQ(selection(), (BusEditorSelection{2, 0, kChannels, 1}));
  EXPECT_TRUE(app.scheme.window.open_selection_editor);
  EXPECT_TRUE(app.project_window.project_modified);
}

TEST_F(Actions, GnssFillsElevenItemsAndSelects) {
  // Item kind 23 is GNSS. The Channels interface holds no item yet, so the new one gets position
  // 0, and its settings are filled with eleven entries at once.
  apply(act::AddItem{0, 23, kChannels});
  const auto& inputs = std::get<InputSettings>(interface(kChannels, 0).settings);
  EXPECT_EQ(inputs.gnss_items.size(), 11u);
  EXPECT_EQ(selection(), (BusEditorSelection{2, 0, kChannels, 0}));
  EXPECT_TRUE(app.scheme.window.open_selection_editor);
}

TEST_F(Actions, ScheduleSetsTheLinSchedule) {
  // Item kind 30 goes to the second LIN interface. Checking that the first keeps master_mode 0
  // shows that the index, and not just the kind, picks the target.
  apply(act::AddItem{1, 30, kLin});
  EXPECT_EQ(std::get<LinSettings>(interface(kLin, 1).settings).master_mode, 1);
  EXPECT_EQ(std::get<LinSettings>(interface(kLin, 0).settings).master_mode, 0);
  EXPECT_EQ(selection(), (BusEditorSelection{2, 1, kLin, 0}));
  // Errors is a flag only: no selection change.
  apply(act::AddItem{1, 17, kCan});
  EXPECT_EQ(std::get<BusSettings>(interface(kCan, 1).settings).log_can_errors, 1);
  EXPECT_EQ(selection(), (BusEditorSelection{2, 1, kLin, 0}));
}

TEST_F(Actions, DeletesBeforeAtAndAfterTheSelection) {
  // One round of the loop: the position deleted and what the selection must be afterwards.
  // position_after counts only while level_after is 2.
  struct Row {
    std::uint64_t deleted;
    std::uint8_t level_after;
    std::uint64_t position_after;
  };
  // Three items stand at 0, 1 and 2 with the middle one selected. Deleting 0 moves the selected
  // item down to 0; deleting 1 removes it, so the level drops to 0; deleting 2 leaves it at 1.
  const Row rows[] = {{0, 2, 0}, {1, 0, 0}, {2, 2, 1}};
  for (const Row& row : rows) {
    auto& custom = interface(kCustom, 0);
    // Each round starts from the same three items, because the round before deleted one of them.
    custom.databases.clear();
    for (std::uint8_t kind : {24, 25, 26}) hp::add_scheme_item(custom, kind);
    // Written straight into the window and not through SelectItem, so that setting up the round
    // raises no reset of its own.
    app.scheme.window.selection = {2, 0, kCustom, 1};
    app.project_window.project_modified = false;
    const std::uint64_t before = resets();
    apply(act::DeleteItem{0, kCustom, row.deleted});
    EXPECT_EQ(interface(kCustom, 0).databases.size(), 2u);
    EXPECT_TRUE(app.project_window.project_modified);
    EXPECT_EQ(selection().level, row.level_after) << row.deleted;
    if (row.level_after == 2) {
      EXPECT_EQ(selection().element_index, row.position_after) << row.deleted;
      EXPECT_EQ(resets(), before) << row.deleted;  // the same item stays in its editor
    } else {
      // The selected item itself is gone, so its editor state must go with it.
      EXPECT_EQ(resets(), before + 1);
    }
  }
  // Another interface's item leaves the selection alone.
  app.scheme.window.selection = {2, 0, kCustom, 1};
  // The CAN item has position 0, below the selected position 1. Were the interface not compared,
  // the selection would wrongly move down.
  hp::add_scheme_item(interface(kCan, 0), 17);
  apply(act::DeleteItem{0, kCan, 0});
  EXPECT_EQ(selection(), (BusEditorSelection{2, 0, kCustom, 1}));
}

TEST_F(Actions, RefusedDeleteShowsTheTextAndChangesNothing) {
  hp::add_scheme_item(interface(kCan, 0), 17);
  // A full copy of the interfaces, so the comparison after the refusal covers every item and
  // setting and not just the list's length.
  const auto before = app.project_window.project.interfaces;
  // The bus holds one item, at position 0, so position 4 points past the end.
  apply(act::DeleteItem{0, kCan, 4});
  EXPECT_EQ(app.project_window.project.interfaces, before);
  EXPECT_FALSE(app.project_window.project_modified);
  ASSERT_TRUE(app.project_window.project_dialog);
  // The dialog is an optional around a variant: the assertion above must come first, since &* on
  // an empty optional is undefined.
  const auto* info = std::get_if<hp::dialog::Information>(&*app.project_window.project_dialog);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->text, "That block no longer exists.");
}

TEST_F(Actions, LiveTwiceRestoresTheFlag) {
  const auto flag = app.project_window.project.general.live_all_can_to_usb;
  apply(act::ToggleLiveData{});
  EXPECT_NE(app.project_window.project.general.live_all_can_to_usb, flag);
  apply(act::ToggleLiveData{});
  EXPECT_EQ(app.project_window.project.general.live_all_can_to_usb, flag);
  // The value is back where it began, yet the project stays modified: the mark records that an
  // edit was made, not that the content differs.
  EXPECT_TRUE(app.project_window.project_modified);
}

// The editor bodies as seams: what they were handed and where.
struct Editors : Actions {
  testkit::gui::FormHarness harness{{600, 400}};
  std::vector<hp::ItemEditorInput> inputs;
  std::vector<ImGuiID> regions;
  std::uint8_t result = 0;

  Editors() {
    haldora::gui::load_fonts(*harness.headless().io().Fonts, 13.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas, which has to be ready before the first frame
    // lays out text. The pixels themselves are not used.
    harness.headless().io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    auto& seams = app.project_window.item_editor_seams;
    // Records the input and the id seed of the area it was drawn in. The lambdas capture this,
    // which is sound as the App holding them is a member of the same fixture.
    seams.draw_item_editor = [this](haldora::gui::DrawArea& area, const hp::ItemEditorInput& input) {
      inputs.push_back(input);
      regions.push_back(area.id_seed());
      return result;
    };
    // The XCP editor is handed its region as an argument, so that is recorded in place of an
    // area's seed; both seams share the two lists.
    seams.xcp_editor = [this](haldora::gui::DrawArea&, std::uint8_t, ImGuiID region, const hp::ItemEditorInput& input) {
      inputs.push_back(input);
      regions.push_back(region);
      return std::uint8_t{0};
    };
    // Exactly one key, so a test can tell an editor that received the keys from one that did not.
    seams.logger_keys = [] { return std::vector<haldora_services::rsa_keys::LoggerKey>{{"label", "k1", true}}; };
    seams.credential_store = [] { return std::optional<haldora_model::credential_store::CredentialStore>{}; };
  }

  // The child window's identity the pane body drew its editor in.
  ImGuiID pane(std::uint8_t editor, std::uint8_t index) {
    ImGuiID window = 0;
    // The child list belongs to the frame being drawn, so it is read inside the callback, right
    // after the pane body has added its child window at the end.
    harness.frame([&](haldora::gui::DrawArea& area) {
      hp::show_pane_body(app, area, editor, index);
      window = ImGui::GetCurrentWindow()->DC.ChildWindows.empty()
                   ? 0
                   : ImGui::GetCurrentWindow()->DC.ChildWindows.back()->ID;
    });
    return window;
  }
};

TEST_F(Editors, PaneIdsFollowTheCounters) {
  const ImGuiID first = pane(9, 0);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].editor, 9);
  EXPECT_FALSE(inputs[0].editor_counter);
  // The id must be stable from frame to frame: ImGui keeps a window's scroll and focus under it,
  // and a new id is what throws that state away.
  EXPECT_EQ(pane(9, 0), first);
  app.project_window.editor_generations[{9, 3}] = 5;  // other editors ignore the index
  const ImGuiID counted = pane(9, 0);
  EXPECT_NE(counted, first);
  EXPECT_EQ(inputs.back().editor_counter, 5u);
  EXPECT_TRUE(inputs.back().editable);
  EXPECT_EQ(inputs.back().upload_options.can_buses, haldora::common::model_input_counts().can_buses);
  // The overall counter is part of the id as well, so raising it renews a pane whose own counter
  // stayed at 5.
  ++app.project_window.editor_generations_counter;
  EXPECT_NE(pane(9, 0), counted);
  // The event messages pane of a bus (editor 10) draws the bus's messages
  // itself, not through the item editor, and follows its own bus's counter.
  const std::size_t drawn = inputs.size();
  const ImGuiID bus0 = pane(10, 0);
  const ImGuiID bus1 = pane(10, 1);
  // Only bus 1 gets a counter: its pane must change its id while the pane of bus 0 keeps the one
  // it had.
  app.project_window.editor_generations[{10, 1}] = 2;
  EXPECT_EQ(pane(10, 0), bus0);
  EXPECT_NE(pane(10, 1), bus1);
  EXPECT_EQ(inputs.size(), drawn);
}

TEST_F(Editors, AChangingEditorMarksTheProjectModified) {
  pane(14, 0);
  EXPECT_FALSE(app.project_window.project_modified);
  // The same pane is drawn twice and only this return value differs, so the modified mark can come
  // from nothing but the editor's answer.
  result = hp::kEditorChanged;
  pane(14, 0);
  EXPECT_TRUE(app.project_window.project_modified);
}

TEST_F(Editors, PanelGivesEachEditorItsInputs) {
  auto& can = interface(kCan, 1);
  // Two items on the second CAN interface, kinds 5 and 15, for the references further down to
  // find.
  hp::add_scheme_item(can, 5);
  hp::add_scheme_item(can, 15);
  const auto panel = [&](const hp::EditorRef& ref) {
    harness.frame([&](haldora::gui::DrawArea& area) { hp::item_settings_panel(area, app, ref); });
  };
  panel({1, 4, 0, 0});  // the Encrypt node: editor 15 with the keys
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].editor, 15);
  EXPECT_EQ(inputs[0].keys.size(), 1u);
  panel({1, 0, 0, 0});  // Storage: no keys
  EXPECT_EQ(inputs.back().editor, 13);
  EXPECT_TRUE(inputs.back().keys.empty());
  // For an interface item the reference reads 0, interface index, item kind, interface kind: kind
  // 5 on CAN index 1, which leads to editor 10.
  panel({0, 1, 5, kCan});
  EXPECT_EQ(inputs.back().editor, 10);
  EXPECT_EQ(inputs.back().interface_index, 1);
  const ImGuiID can1 = regions.back();
  // The same item kind on another bus, so only the interface index can make the two regions
  // differ.
  hp::add_scheme_item(interface(kCan, 2), 5);
  panel({0, 2, 5, kCan});
  EXPECT_NE(regions.back(), can1);  // editors 0 to 8 and 10 keep one region per interface
  panel({0, 1, 15, kCan});
  EXPECT_EQ(inputs.back().editor, 11);  // the XCP editor's own seam
  const std::size_t drawn = inputs.size();
  // Nothing may be handed to either seam here, so the number of recorded inputs stays as it was.
  panel({0, 3, 5, kLin});  // a missing interface: the no-settings text
  EXPECT_EQ(inputs.size(), drawn);
}

TEST_F(Editors, NoSettingsTextForAnItemWithoutEditor) {
  // Item kind 0 is Log All, which has no editor.
  hp::add_scheme_item(interface(kCan, 0), 0);
  const ImDrawData& data = harness.frame([&](haldora::gui::DrawArea& area) {
    EXPECT_EQ(hp::item_settings_panel(area, app, {0, 0, 0, kCan}), 0);
  });
  EXPECT_TRUE(inputs.empty());
  // The label's glyphs are drawn: more vertices than an empty pass.
  const int with_text = data.TotalVtxCount;
  const ImDrawData& empty = harness.frame([&](haldora::gui::DrawArea&) {});
  // ImGui draws a glyph as four vertices, so the margin of 80 asks for more than twenty glyphs and
  // not just some stray shape.
  EXPECT_GT(with_text, empty.TotalVtxCount + 4 * 20);
}

// The GNSS editor behind the settings panel, as the item editor hands it
// the Channels interface. Its OK raises the shared form flag while the
// editor draws; the panel takes the flag only after the editor, so the copy
// is applied on the frame of the click and the flag is down at its end.
struct GnssBehindThePanel : Actions {
  testkit::gui::FormHarness harness{{900, 700}};
  // Where the editor began drawing, noted anew on every frame. A click before the first frame
  // would aim from an unset origin.
  ImVec2 origin;
  // Starts raised, so the later check can pass only if draw() really ran and found the flag down.
  bool flag_after_panel = true;

  GnssBehindThePanel() {
    settings().gnss_items = haldora::editors::inputs::gnss::items_for_groups({.standard = true}, 0);
    app.project_window.item_editor_seams.draw_item_editor = [this](haldora::gui::DrawArea& area,
                                                                   const hp::ItemEditorInput&) {
      // Taken before the editor draws, since drawing moves the area's cursor.
      origin = {area.cursor().x + 1.0f, area.cursor().y + 1.0f};
      return haldora::editors::inputs::show_gnss_editor(area, settings()) ? hp::kEditorChanged : std::uint8_t{0};
    };
  }
  InputSettings& settings() { return std::get<InputSettings>(interface(kChannels, 0).settings); }
  void draw(haldora::gui::DrawArea& area) {
    hp::show_pane_body(app, area, 2, 0);
    // Read after the pane body returns, so it shows whether the panel has already taken the flag
    // within the same frame.
    flag_after_panel = haldora::editors::winforms::shared_form_flag(area.context());
  }
  void click(float x, float y) {
    harness.click({origin.x + x, origin.y + y}, [this](haldora::gui::DrawArea& area) { draw(area); });
  }
};

TEST_F(GnssBehindThePanel, OkAppliesOnItsFrameAndTheFlagIsTakenAfter) {
  // A first frame without input, which fills origin for the clicks.
  harness.frame([this](haldora::gui::DrawArea& area) { draw(area); });
  click(20.0f, 76.0f);  // "Dead reckoning": the working copy only
  EXPECT_EQ(settings().imu_enabled, 0);
  EXPECT_FALSE(app.project_window.project_modified);
  const std::uint64_t resets_before = resets();

  // A click at (276, 433) from the origin. The stored setting, the modified mark and the reset
  // must all follow from this one click.
  click(239.0f + 37.0f, 422.0f + 11.0f);  // OK
  EXPECT_EQ(settings().imu_enabled, 1);
  EXPECT_TRUE(app.project_window.project_modified);
  EXPECT_FALSE(flag_after_panel) << "the panel took the flag after the editor";
  EXPECT_EQ(resets(), resets_before + 1) << "a raised flag makes the editor state anew";

  // Without OK a later change stays in the copy: no flag was left raised.
  app.project_window.project_modified = false;
  // The state made anew after OK has its own working copy. This click changes that copy alone, so
  // the stored value stays 1 and no further reset is counted.
  click(20.0f, 76.0f);
  EXPECT_EQ(settings().imu_enabled, 1);
  EXPECT_FALSE(app.project_window.project_modified);
  EXPECT_EQ(resets(), resets_before + 1);
}

}  // namespace tree_actions_test

// The trigger editor's condition page, drawn alone in a form-look window of
// the frame until the trigger wizard shows it as one of its pages.

#include <algorithm>

#include "editors/triggers/condition_page.hpp"
#include "editors/triggers/pane.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/i18n.hpp"
#include "screens_fixture.hpp"
#include "testkit/gui/drawn_text.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
namespace tr = haldora::editors::triggers;
namespace ds = haldora::editors::designer;

struct PageShot {
  Image image;
  tr::ConditionPageDrawn drawn;
  ImVec2 origin;  // the page's top-left in the window
};

class TriggerScreens : public Screens {
 protected:
  void SetUp() override {
    Screens::SetUp();
  }

  PageShot page(tr::ConditionFields& fields, haldora::i18n::UiLanguage language) {
    const auto [w, h] = haldora::common::stored_form_size(tr::kTriggerForm);
    PageShot shot;
    shot.image = window_frames("Trigger", {w, h}, language, [&](haldora::gui::DrawArea& area) {
      shot.origin = area.rect().Min;
      const ds::FormView view =
          ds::form(tr::kTriggerForm, ImRect(shot.origin, {shot.origin.x + w, shot.origin.y + h}), {w, h});
      shot.drawn = {};
      tr::show_condition_page(area, view, fields, library_, databases_, &inputs_, &shot.drawn);
    });
    return shot;
  }

  tr::LibraryView library_;
  std::vector<dbc::model::DbcDatabase> databases_;
  haldora_model::buses::InputSettings inputs_;
};

// A GNSS trigger on a geofence whose condition can never hold: the crimson
// two-line warning under the condition combo, in both languages.
TEST_F(TriggerScreens, GeofenceConditionThatCanNeverHold) {
  inputs_.gnss_items = {{.item = 25}, {.item = 26}};
  tr::ConditionFields fields;
  fields.trigger_type = tr::TriggerType::ByInternalChannel;
  fields.internal_type = tr::InternalChannelType::GNSS;
  fields.internal_channel = 25;
  fields.internal_operator = 1;  // ">": a geofence never exceeds 2
  fields.internal_value1_text = std::string("2");
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "24_trigger_geofence_never_true.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese,
                                                 "24_trigger_geofence_never_true_zh.png"}}) {
    const PageShot shot = page(fields, language);
    keep(shot.image, name);
    ASSERT_TRUE(shot.drawn.warning.has_value()) << name;
    const ImRect& line = *shot.drawn.warning;
    const Rect band{static_cast<int>(line.Min.x), static_cast<int>(line.Min.y), static_cast<int>(line.GetWidth()),
                    static_cast<int>(line.GetHeight()) + 16};
    // Crimson ink on both lines, nothing of it left of the combo.
    EXPECT_GT(share_near(shot.image, band, {0xDC, 0x14, 0x3C}, 60), 0.02) << name;
    const Rect second{band.x, band.y + 14, band.width / 2, band.height - 14};
    EXPECT_GT(share_near(shot.image, second, {0xDC, 0x14, 0x3C}, 60), 0.02) << name;
    const Rect left_of{band.x - 30, band.y, 25, band.height};
    EXPECT_EQ(share_near(shot.image, left_of, {0xDC, 0x14, 0x3C}, 60), 0.0) << name;
  }

  // Inside the zone is a condition that holds: no warning, no crimson.
  fields.internal_operator = tr::kEqual;
  // Assigned through a string of its own: g++ 12 warns of a false overlap on
  // a short literal assigned in place.
  fields.internal_value1_text = std::string("1");
  const PageShot inside = page(fields, haldora::i18n::UiLanguage::English);
  EXPECT_FALSE(inside.drawn.warning.has_value());
  const Rect whole{0, 0, inside.image.width, inside.image.height};
  EXPECT_EQ(share_near(inside.image, whole, {0xDC, 0x14, 0x3C}, 30), 0.0);
}

// The Triggers pane while a trigger is made: the wizard panel at the right,
// the "Current Trigger" text under the list, the list on light grey.
class TriggersPaneScreens : public Screens {
 protected:
  void SetUp() override {
    Screens::SetUp();
  }

  struct PaneShot {
    Image image;
    ImVec2 origin;
  };
  PaneShot pane_shot(haldora::i18n::UiLanguage language) {
    PaneShot shot;
    shot.image = window_frames("Triggers", kSize, language, [&](haldora::gui::DrawArea& area) {
      shot.origin = area.rect().Min;
      haldora::gui::DrawArea pane_area =
          area.child(ImRect(shot.origin, {shot.origin.x + kSize.x, shot.origin.y + kSize.y}), area.make_id("pane"));
      tr::show_triggers_pane(pane_area, pane_, {triggers_, storage_, modified_, &inputs_, databases_, {}});
    });
    return shot;
  }
  static Rect at(const PaneShot& shot, float x, float y, float w, float h) {
    return {static_cast<int>(shot.origin.x + x), static_cast<int>(shot.origin.y + y), static_cast<int>(w),
            static_cast<int>(h)};
  }

  ImVec2 kSize{880.0f, 504.0f};
  tr::TriggersPaneState pane_;
  std::vector<haldora_model::project::ProjectTrigger> triggers_;
  haldora_model::project::ProjectStorage storage_;
  bool modified_ = false;
  haldora_model::buses::InputSettings inputs_;
  std::vector<dbc::model::DbcDatabase> databases_;
};

TEST_F(TriggersPaneScreens, WizardAtTheActionStep) {
  triggers_.resize(1);
  triggers_[0].action = tr::kActionStart;
  pane_.wizard = tr::new_trigger_row(1, tr::kLogging);
  pane_.wizard->action = tr::kActionStart;
  pane_.wizard->log_time = 60;
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "24_triggers_wizard_action.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "24_triggers_wizard_action_zh.png"}}) {
    const PaneShot shot = pane_shot(language);
    keep(shot.image, name);
    // The list below its one row is light grey; the wizard's caption band
    // runs across the 284 pixels at the right.
    EXPECT_GT(share_near(shot.image, at(shot, 20.0f, 120.0f, 500.0f, 200.0f), {0xD3, 0xD3, 0xD3}, 6), 0.9) << name;
    EXPECT_GT(share_near(shot.image, at(shot, 600.0f, 33.0f, 270.0f, 22.0f), {220, 230, 240}, 6), 0.5) << name;
    EXPECT_LT(share_near(shot.image, at(shot, 560.0f, 33.0f, 30.0f, 22.0f), {220, 230, 240}, 6), 0.1) << name;
  }
}

TEST_F(TriggersPaneScreens, WizardAtTheConditionStepOfAParameterTrigger) {
  dbc::model::DbcDatabase db;
  db.FileName = "engine.dbc";
  db.FileNameSerialized = "lib/engine.dbc";
  dbc::model::DbcMessage message;
  message.Name = "EEC1";
  message.CANID = 0x100;
  dbc::model::DbcSignal speed;
  speed.Name = "EngineSpeed";
  speed.Units = "rpm";
  message.Items.push_back(speed);
  db.Messages.push_back(message);
  databases_.push_back(db);
  pane_.wizard = tr::new_trigger_row(0, tr::kLogging);
  pane_.wizard->action = tr::kActionStart;
  pane_.wizard->step = 2;
  tr::ConditionFields& fields = pane_.wizard->condition;
  fields.trigger_type = tr::TriggerType::ByParameter;
  fields.parameter = tr::SignalRef{"lib/engine.dbc", 0x100, 0, "EngineSpeed"};
  fields.parameter_operator = 11;
  fields.value1_text = std::string("800");
  fields.value2_text = std::string("2000");
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "24_triggers_wizard_condition.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "24_triggers_wizard_condition_zh.png"}}) {
    const PaneShot shot = pane_shot(language);
    keep(shot.image, name);
    EXPECT_GT(share_near(shot.image, at(shot, 20.0f, 120.0f, 500.0f, 200.0f), {0xD3, 0xD3, 0xD3}, 6), 0.9) << name;
  }
}

// The same step for a GNSS trigger on a geofence whose condition can never
// hold: the crimson lines on the wizard's panel, under its labels.
TEST_F(TriggersPaneScreens, WizardAtTheConditionStepOfAGeofenceThatCanNeverHold) {
  inputs_.gnss_items = {{.item = 25}, {.item = 26}};
  pane_.wizard = tr::new_trigger_row(0, tr::kLogging);
  pane_.wizard->action = tr::kActionStart;
  pane_.wizard->step = 2;
  tr::ConditionFields& fields = pane_.wizard->condition;
  fields.trigger_type = tr::TriggerType::ByInternalChannel;
  fields.internal_type = tr::InternalChannelType::GNSS;
  fields.internal_channel = 25;
  fields.internal_operator = 1;  // ">": a geofence never exceeds 2
  fields.internal_value1_text = std::string("2");
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "24_triggers_wizard_geofence_never_true.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "24_triggers_wizard_geofence_never_true_zh.png"}}) {
    const PaneShot shot = pane_shot(language);
    keep(shot.image, name);
    // Crimson on the wizard's panel only, none over the list at the left.
    EXPECT_GT(share_near(shot.image, at(shot, 600.0f, 60.0f, 280.0f, 400.0f), {0xDC, 0x14, 0x3C}, 60), 0.001) << name;
    EXPECT_EQ(share_near(shot.image, at(shot, 0.0f, 60.0f, 590.0f, 400.0f), {0xDC, 0x14, 0x3C}, 60), 0.0) << name;
  }
}

// The pane docked smaller than the wizard, as beside the Configuration pane
// at the program's default size: the form keeps the room the wizard needs
// and the pane scrolls, so the button row stays under the action page's
// lowest boxes instead of over them.
TEST_F(TriggersPaneScreens, WizardInAPaneSmallerThanItScrolls) {
  kSize = {267.0f, 398.0f};
  pane_.wizard = tr::new_trigger_row(0, tr::kLogging);
  pane_.wizard->action = tr::kActionStart;
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "24_triggers_wizard_small_pane.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "24_triggers_wizard_small_pane_zh.png"}}) {
    const PaneShot shot = pane_shot(language);
    keep(shot.image, name);
    const auto runs = testkit::gui::drawn_runs(*ImGui::GetDrawData());
    const haldora::i18n::LanguageGuard shown_language(language);
    const auto run = [&](std::string_view text) {
      return std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.text == text; });
    };
    const auto partition = run(haldora::i18n::tr("Master"));
    ASSERT_NE(partition, runs.end()) << name << ": the destination partition box is not drawn";
    // Next lies below the partition box (scrolled out of view or under it).
    const auto next = run(haldora::i18n::tr("Next"));
    if (next != runs.end()) {
      EXPECT_GT(next->min.y, partition->max.y + 4.0f) << name;
    }
    // The caption band starts at the pane's left edge: the wizard is not cut.
    EXPECT_GT(share_near(shot.image, at(shot, 2.0f, 33.0f, 250.0f, 22.0f), {220, 230, 240}, 6), 0.5) << name;
  }
}

}  // namespace

namespace {

// The Triggers pane shown from the tool strip in the program's window at its
// default size, a new trigger begun: the docked pane is a little shorter
// than the wizard, and without the user scrolling the wizard's Next and
// Cancel lie whole inside the pane, in both languages.
TEST_F(Screens, TriggerWizardButtonsInsideTheDockedPane) {
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "24_triggers_wizard_docked.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "24_triggers_wizard_docked_zh.png"}}) {
    reopen_program();
    app_->settings.language = language;
    make_editable(*app_);
    using haldora::dock::PaneTag;
    const haldora::dock::PaneKind triggers{PaneTag::Triggers, 0};
    app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Triggers));
    frame({});
    settle();
    const haldora::i18n::LanguageGuard shown_language(language);
    const auto find = [&](std::string_view text) -> std::optional<testkit::gui::DrawnRun> {
      for (const auto& run : testkit::gui::drawn_runs(*ImGui::GetDrawData()))
        if (run.text == text) return run;
      return std::nullopt;
    };
    const auto new_trigger = find(haldora::i18n::tr("New Trigger"));
    ASSERT_TRUE(new_trigger) << name << "\n" << describe(testkit::gui::drawn_runs(*ImGui::GetDrawData()));
    click(ImVec2{new_trigger->min.x + 4.0f, new_trigger->min.y + 4.0f});
    ASSERT_TRUE(app_->dock.pane_rects.contains(triggers)) << name;
    const ImRect pane = app_->dock.pane_rects.at(triggers);
    const Image shot = settle();
    keep(shot, name);
    const auto runs = testkit::gui::drawn_runs(*ImGui::GetDrawData());
    for (const std::string_view caption : {"Next", "Cancel"}) {
      const auto button = find(haldora::i18n::tr(caption));
      ASSERT_TRUE(button) << name << ": " << caption << "\n" << describe(runs);
      EXPECT_TRUE(pane.Contains(button->min) && pane.Contains(button->max))
          << name << ": " << caption << " at " << button->min.y << ".." << button->max.y << ", pane to " << pane.Max.y;
      // Its whole face, 23 px high around the caption, above the pane's
      // bottom edge and any scroll bar there.
      EXPECT_LT(button->max.y + 6.0f, pane.Max.y - 2.0f) << name << ": " << caption;
    }
  }
}

}  // namespace

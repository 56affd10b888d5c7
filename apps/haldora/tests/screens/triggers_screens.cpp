// The trigger editor's condition page, drawn alone in a form-look window of
// the frame until the trigger wizard shows it as one of its pages.

#include "editors/triggers/condition_page.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/i18n.hpp"
#include "screens_fixture.hpp"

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

}  // namespace

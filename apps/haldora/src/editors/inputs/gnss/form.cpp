/*
 * Draws the GNSS input form for one frame and turns what is typed or picked into stored values
 * through small conversions for rate, platform and item names. show_gnss_form lays out three
 * boxes, and its widgets write straight through the references in GnssFormFields, raising changed
 * where a stored setting moves. The zone fields run after the geofence switch so that they see its
 * new state, and their error is passed to the OK button together with the rate check. Group ticks
 * do not raise changed here; settle_items works on the groups after the form.
 */
#include "editors/inputs/gnss/form.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "editors/input_form_frame.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/common/char_filters.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/common/logger_model.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/bus_widgets.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/number_boxes.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/records.hpp"

namespace haldora::editors::inputs::gnss {

namespace wf = winforms;
using haldora_model::buses::LimitField;

namespace {

// The index is the list entry, not the stored code; platform_entry and platform_code convert
// between the two. The 11 in platform_entry is the last index of this table, so the two must
// change together.
constexpr std::array<std::string_view, 12> kPlatforms = {
    "Portable", "Stationary",        "Pedestrian",        "Automotive",        "Sea",
    "Airborne up to 1g", "Airborne up to 2g", "Airborne up to 4g", "Wrist", "Motorbike",
    "Robotic Lawn Mower", "Electric Kick Scooter"};

// The item constants by item code.
constexpr std::array<std::string_view, 30> kItemConstants = {
    "LATITUDE",           "LONGITUDE",          "ALTITUDE",           "DATETIME",
    "SPEED_OVER_GROUND",  "GROUND_DISTANCE",    "COURSE_OVER_GROUND", "GEOID_SEPARATION",
    "NUMBER_SATELLITES",  "QUALITY",            "HORIZONTAL_ACCURACY", "VERTICAL_ACCURACY",
    "SPEED_ACCURACY",     "VEHICLE_ROLL",       "VEHICLE_PITCH",      "VEHICLE_HEADING",
    "VEHICLE_ROLL_ACCURACY", "VEHICLE_PITCH_ACCURACY", "VEHICLE_HEADING_ACCURACY", "ACCELERATION_X",
    "ACCELERATION_Y",     "ACCELERATION_Z",     "ANGULAR_RATE_X",     "ANGULAR_RATE_Y",
    "ANGULAR_RATE_Z",     "GEOFENCE_1",         "GEOFENCE_2",         "GEOFENCE_3",
    "GEOFENCE_4",         "GNSS_TIMESTAMP"};

// The items each group lists, in the form's order.
constexpr std::uint8_t kStandard[] = {0, 1, 2, 4, 6};
constexpr std::uint8_t kExtended[] = {9, 8, 7, 5};
constexpr std::uint8_t kAttitude[] = {14, 13, 15};
constexpr std::uint8_t kImu[] = {19, 20, 21, 22, 23, 24};
constexpr std::uint8_t kGeofence[] = {25, 26, 27, 28};
constexpr std::uint8_t kAccuracy[] = {12, 10, 11, 16, 17, 18};

// 1000 ÷ divisor to the nearest integer, halves to the even neighbour.
std::uint32_t thousand_over(std::uint32_t divisor) {
  // The divisor must not be 0: period_for_rate passes at least 1 and rate_text_for_period returns
  // early for 0.
  const std::uint32_t q = 1000 / divisor;
  const std::uint32_t r = 1000 % divisor;
  // Comparing twice the remainder with the divisor finds the half without floating point. For 15,
  // q is 66 and r is 10, so the result is 67; for 16, 62 remainder 8 is an exact half and stays at
  // the even 62.
  if (2 * r > divisor || (2 * r == divisor && q % 2 == 1)) return q + 1;
  return q;
}

void paint_at(gui::DrawArea& area, ImVec2 at, std::string_view text, const gui::FontId& font, ImU32 colour) {
  const wf::LaidText laid = wf::layout_text(area.context(), text, font, colour, false, 0.0f);
  wf::paint_text(area.painter(), at, laid);
}

}  // namespace

std::string capitalize_word(std::string_view word) {
  if (word.empty()) return {};
  // The length of the first character's UTF-8 sequence, as its lead byte
  // tells; a broken lead byte counts as one (the mapping replaces it).
  const auto lead = static_cast<unsigned char>(word.front());
  // ASCII and stray continuation bytes (below 0xC0) keep this length of 1.
  std::size_t length = 1;
  if (lead >= 0xF0 && lead < 0xF8) {
    length = 4;
  } else if (lead >= 0xE0) {
    // This branch also receives lead bytes from 0xF8 up, which start no valid sequence and so
    // count as one byte.
    length = lead < 0xF0 ? 3 : 1;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  // A sequence cut off at the end of the word would otherwise claim more bytes than there are, and
  // the second substr would throw.
  length = std::min(length, word.size());
  return fenwyr_core::unicode::to_upper(word.substr(0, length)) + fenwyr_core::unicode::to_lower(word.substr(length));
}

std::optional<std::uint8_t> read_rate_text(std::string_view text) {
  const auto value = wf::parse_unsigned(text, 255);
  // The parser's bound of 255 makes the cast below lossless; 0 is refused here because a rate is
  // later used as a divisor.
  if (!value || *value < 1) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

std::uint16_t period_for_rate(std::uint32_t rate, const std::optional<FieldLimit>& limit) {
  double cap = limit ? limit->upper : 30.0;
  cap = std::clamp(cap, 1.0, 255.0);  // NaN stays NaN: held below
  // The comparison is false for NaN, which then gives a cap of 1 instead of an undefined cast. A
  // fractional maximum is cut down, so 12.5 caps the rate at 12.
  const std::uint32_t whole_cap = cap >= 1.0 ? static_cast<std::uint32_t>(cap) : 1;
  // With no limit a rate of 50 becomes 30 and stores 33 ms; with a maximum of 10, a rate of 25
  // stores 100 ms. The outer max keeps a rate of 0 away from the division.
  const std::uint32_t v = std::max<std::uint32_t>(1, std::min({rate, whole_cap, std::uint32_t{30}}));
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(thousand_over(v), 65535));
}

std::string rate_text_for_period(std::uint16_t period) {
  if (period == 0) return "10";
  // Long periods round to 0 and are lifted to 1: 5000 ms shows "1". Very short ones are held at
  // the top: 10 ms would be 100 and shows "30".
  return std::to_string(std::clamp<std::uint32_t>(thousand_over(period), 1, 30));
}

bool rate_breaks_limit(double rate, const FieldLimit& limit) {
  if (rate < limit.lower || rate > limit.upper) return true;
  if (limit.upper_excluded && rate == limit.upper) return true;
  // Listed values are compared exactly, so a rate inside the range still breaks a listed_only
  // limit when it is not one of them.
  return limit.listed_only && std::find(limit.values.begin(), limit.values.end(), rate) == limit.values.end();
}

std::string limit_warning(LimitModel model, const FieldLimit& limit) {
  static constexpr std::string_view kModels[] = {"KOLVEN ZOD", "KOLVEN 2 / IMU", "KOLVEN Zoz", "Allowed"};
  // Codes past the table share the last label, so an unexpected model code cannot index out of
  // bounds.
  const auto index = std::min<std::size_t>(static_cast<std::size_t>(model), 3);
  return fmt::format("{}: {}", kModels[index], haldora_model::display(limit));
}

LimitModel connected_limit_model() {
  // Read anew on each call, so the form follows a change of the selected model on its next frame.
  // Relaxed order is enough because only this one value is read.
  return static_cast<LimitModel>(common::limit_model_code(common::selected_model().load(std::memory_order_relaxed)));
}

// Codes 0 and 1 both show entry 0, code 2 shows entry 1 and code 12 entry 11; larger codes are
// held at the last entry. Going back, entry 1 stores 2, which is how code 1 is skipped.
std::size_t platform_entry(std::uint8_t code) { return code == 0 ? 0 : std::min<std::size_t>(code - 1u, 11); }
std::uint8_t platform_code(std::size_t entry) { return entry == 0 ? 0 : static_cast<std::uint8_t>(entry + 1); }

std::string map_button_text(std::size_t zones) {
  if (zones <= 1) return std::string(i18n::tr("Map…"));
  if (i18n::current_language() == i18n::UiLanguage::Chinese) return fmt::format("地图（{} 个区域）…", zones);
  return fmt::format("Map ({} zones)…", zones);
}

std::string group_heading(std::string_view name) {
  if (i18n::current_language() == i18n::UiLanguage::Chinese) return fmt::format("组 {} 包含：", name);
  return fmt::format("Group {} contains:", name);
}

std::string item_text(std::uint8_t item) {
  // An unknown code gives an empty text rather than reading past the table.
  if (item >= kItemConstants.size()) return {};
  std::string text;
  std::string_view rest = kItemConstants[item];
  while (true) {
    const auto cut = rest.find('_');
    if (!text.empty()) text += ' ';
    // Without a further "_" cut is npos, and substr then takes the whole remainder; the loop ends
    // after that last word.
    text += capitalize_word(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return text;
}

// The spans point at constants with static lifetime, so they may be kept. Codes 3 and 29 are in
// none of the lists.
std::span<const std::uint8_t> group_items(std::size_t group) {
  switch (group) {
    case 0: return kStandard;
    case 1: return kExtended;
    case 2: return kAttitude;
    case 3: return kImu;
    case 4: return kGeofence;
    case 5: return kAccuracy;
    default: return {};
  }
}

// Groups 0 to 3 can always be clicked. Geofence follows the switch, and Accuracy needs Standard or
// Attitude, the same condition settle_items holds the groups to.
bool group_enabled(std::size_t group, const GnssItemGroups& groups, bool use_geofence) {
  if (group == 4) return use_geofence;
  if (group == 5) return groups.standard || groups.attitude;
  return group < kGroupCount;
}

void show_gnss_form(gui::DrawArea& area, const GnssFormFields& form) {
  FormFrame frame(area, form.size);
  gui::DrawArea& in = frame.inner();
  gui::GuiContext& context = in.context();
  const ImVec2 o = in.rect().Min;
  const auto at = [&](float x, float y, float w, float h) { return frame.at(x, y, w, h); };
  const gui::FontId font = wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f);

  // Settings: rate, platform, dead reckoning, systems.
  common::form_group_box(context, at(6.0f, 2.0f, 316.0f, 152.0f), i18n::tr("Settings"));
  frame.label(8.0f, 20.0f, i18n::tr("Sampling Rate (Hz)"));
  wf::TextBoxStyle rate_style;
  rate_style.text = &form.texts.rate_text;
  rate_style.max_length = 2;
  rate_style.filter = common::is_digit_char;
  const bool rate_edited = wf::text_box(in, rate_style, at(130.0f, 17.0f, 40.0f, 20.0f)).changed;
  // Read after the text box has run, so the checks below see what was typed in this frame. While
  // the text is no rate, the period keeps its last value.
  const auto rate = read_rate_text(form.texts.rate_text);
  if (!rate) {
    wf::paint_error_line(in, o.x + 176.0f, o.y + 19.0f, "Rate must be > 0", 140.0f);
  } else {
    const LimitModel model = connected_limit_model();
    const auto limit = haldora_model::buses::field_limits(model, LimitField::GnssSamplingRate);
    // A broken limit only warns and does not hold back OK; the period stored for such a rate is
    // capped by period_for_rate.
    if (limit && rate_breaks_limit(*rate, *limit)) {
      paint_at(in, {o.x + 176.0f, o.y + 20.0f}, limit_warning(model, *limit),
               wf::form_font(context, wf::FormFontFamily::MsSansSerif, 10.0f), wf::rgb(0xC81E1E));
    }
    // Only an edit may write the period, because the rate text is rounded. A stored 90 ms shows as
    // 11, which would convert back to 91 and mark an untouched form as changed.
    if (rate_edited) {
      const std::uint16_t period = period_for_rate(*rate, limit);
      if (period != form.period) {
        form.period = period;
        form.changed = true;
      }
    }
  }

  frame.label(8.0f, 45.0f, i18n::tr("Platform"));
  std::uint64_t platform = platform_entry(form.platform);
  if (wf::combo_box_str_list(in, at(130.0f, 42.0f, 180.0f, 21.0f), "cbPlatform", platform, kPlatforms)) {
    form.platform = platform_code(platform);
    form.changed = true;
  }

  bool reckoning = form.dead_reckoning != 0;
  if (wf::form_check_box(in, at(14.0f, 68.0f, 130.0f, 17.0f), reckoning, i18n::tr("Dead reckoning")).changed) {
    form.dead_reckoning = reckoning ? 1 : 0;
    form.changed = true;
  }
  if (reckoning) {
    const wf::LaidText laid = wf::layout_text(
        context, "Ensure device is properly mounted \nas per instructions in manual", font, wf::rgb(0xFF0000), false,
        0.0f);
    wf::paint_text(in.painter(), {o.x + 14.0f, o.y + 87.0f}, laid);
  }

  frame.label(8.0f, 116.0f, i18n::tr("GNSS type"));
  std::vector<std::string_view> types(kChoiceTexts.begin(), kChoiceTexts.end());
  const auto match = matching_choice(form.systems);
  // Systems that match no listed choice get an extra last entry at index kChoiceCount, so the box
  // can show them without altering them. Picking that entry stores nothing, which the type <
  // kChoiceCount test ensures.
  if (!match) types.push_back(kCustomChoice);
  std::uint64_t type = match.value_or(kChoiceCount);
  if (wf::combo_box_str_list(in, at(130.0f, 113.0f, 180.0f, 21.0f), "cbGNSS", type, types) && type < kChoiceCount) {
    form.systems = constellation_ids(type);
    form.changed = true;
  }
  if (form.use_geofence) {
    paint_at(in, {o.x + 14.0f, o.y + 137.0f}, i18n::tr("Geofencing starts after the logger is power-cycled."), font,
             wf::rgb(0x696969));
  }

  // Geofence: the map, the switch and the first zone.
  common::form_group_box(context, at(6.0f, 156.0f, 316.0f, 98.0f), i18n::tr("Geofence"));
  wf::ButtonStyle map_style;
  const std::string map_text = map_button_text(form.zones.size());
  map_style.text = map_text;
  const bool map_clicked = wf::button(in, map_style, at(14.0f, 189.0f, 150.0f, 22.0f)).clicked && in.enabled();
  bool use = form.use_geofence;
  const bool switched = wf::form_check_box(in, at(14.0f, 168.0f, 140.0f, 17.0f), use, i18n::tr("Use Geofence")).changed;
  // Switching the geofence on opens the map just as the button does. The state is loaded, altered
  // and stored back so that its other fields survive.
  if (map_clicked || (switched && use)) {
    GeofenceMapState map = load_map_state(in, form.map_state_id);
    map.open = true;
    map.fit_request = true;
    store_map_state(in, form.map_state_id, std::move(map));
  }
  if (switched && use) {
    // Switching on leaves changed alone, since there is no zone to store yet; geofence_wanted
    // remembers the request meanwhile. Switching off drops all zones at once and does count as a
    // change.
    form.texts.geofence_wanted = true;
    form.texts.latitude_text.clear();
    form.texts.longitude_text.clear();
    form.texts.radius_text.clear();
  } else if (switched) {
    form.texts.geofence_wanted = false;
    form.zones.clear();
    form.changed = true;
  }
  // Must come before zone_fields, which takes the switch as an argument and would otherwise work
  // with last frame's state.
  form.use_geofence = use;
  bool created = false;
  const auto zone_error =
      geofence_map::zone_fields(in, o, form.use_geofence, form.texts.latitude_text, form.texts.longitude_text,
                                form.texts.radius_text, form.zones, created, form.changed);
  // A newly created zone ticks its group, so the geofence items are logged without a separate
  // click.
  if (created) form.groups.geofence = true;
  if (zone_error) wf::paint_error_line(in, o.x + 14.0f, o.y + 237.0f, *zone_error, 290.0f);

  // The groups of logged items; the group under the pointer lists its items.
  common::form_group_box(context, at(6.0f, 257.0f, 316.0f, 157.0f), i18n::tr("Select Items to log"));
  // The order is the group number shared by group_enabled, group_items and kGroupPlaces;
  // reordering one means reordering them all.
  bool* flags[kGroupCount] = {&form.groups.standard, &form.groups.extended, &form.groups.attitude,
                              &form.groups.imu,      &form.groups.geofence, &form.groups.accuracy};
  std::optional<std::size_t> hovered;
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    const bool enabled = group_enabled(g, form.groups, form.use_geofence);
    group_check_box(in, o, g, *flags[g], enabled, hovered);
  }
  // The choice is kept in the texts, so the list stays up after the pointer has left the group.
  if (hovered) form.texts.expanded = hovered;
  if (form.texts.expanded && *form.texts.expanded < kGroupCount) {
    const std::size_t g = *form.texts.expanded;
    float y = o.y + 273.0f;
    paint_at(in, {o.x + 140.0f, y}, group_heading(kGroupPlaces[g].text), font, wf::rgb(0x000000));
    for (const std::uint8_t item : group_items(g)) {
      y += 15.0f;
      paint_at(in, {o.x + 150.0f, y}, item_text(item), font, wf::rgb(0x000000));
    }
  }

  ok_button_scope(in, o, rate.has_value() && !zone_error);
  frame.border();
}

}  // namespace haldora::editors::inputs::gnss

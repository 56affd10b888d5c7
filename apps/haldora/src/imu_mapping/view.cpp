// The steps column's controls: layout pieces, the editor grid, the vehicle
// axes, the measurement and candidate buttons, still stretches, the
// engineering view and the "More options" contents.

#include "imu_mapping/view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/number_boxes.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora/imu3d/face_name.hpp"
#include "imu_mapping/measure.hpp"
#include "imu_mapping/pane.hpp"
#include "imu_mapping/widgets.hpp"

namespace haldora::imu_mapping::view {

namespace wf = editors::winforms;
namespace maths = haldora_services::imu::maths;
using i18n::tr;

namespace {

// Null unless a TraceScope is alive on this thread, and then note does nothing.
thread_local DrawnTrace* active_trace = nullptr;

constexpr ImU32 kBlack = IM_COL32(0, 0, 0, 0xFF);
constexpr ImU32 kStripe = IM_COL32(0xF3, 0xF4, 0xF6, 0xFF);

gui::FontId text_font(gui::GuiContext& context) {
  return wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f);
}
// Headings and the readings' labels are 12 pixels high: the bold form face
// at 9 points (the form font takes points, 4/3 of a pixel each).
gui::FontId bold_font(gui::GuiContext& context) {
  return wf::form_font(context, wf::FormFontFamily::MsSansSerifBold, 9.0f);
}

// Gives at least 40 points to the right of the cursor, so widths derived from it stay positive in
// a cramped area: a cursor at 300 in an area ending at 310 gives 340.
float right_edge(const gui::DrawArea& area) { return std::max(area.rect().Max.x, area.cursor().x + 40.0f); }

// The sign is written for positive values too: 1.5 becomes "+1.50".
std::string signed2(double value) { return fmt::format("{:+.2f}", value); }

}  // namespace

// ----- What was drawn

const DrawnItem* DrawnTrace::find(std::string_view text) const {
  // The first match in drawing order wins, and the whole text must agree. The pointer leads into
  // items, so it should not be held while more is being drawn.
  for (const DrawnItem& item : items) {
    if (item.text == text) return &item;
  }
  return nullptr;
}

const DrawnItem* DrawnTrace::find_prefix(std::string_view prefix) const {
  for (const DrawnItem& item : items) {
    if (item.text.starts_with(prefix)) return &item;
  }
  return nullptr;
}

// Scopes may nest: the outer trace is kept and put back by the destructor. They must end in the
// reverse order of their creation and on the same thread.
TraceScope::TraceScope(DrawnTrace& trace) : saved_(active_trace) { active_trace = &trace; }
TraceScope::~TraceScope() { active_trace = saved_; }

// Drawing code can call this unconditionally; without an active trace the item is simply
// discarded.
void note(DrawnItem item) {
  if (active_trace != nullptr) active_trace->items.push_back(std::move(item));
}

// ----- Layout pieces

void space(gui::DrawArea& area, float points) { take_place(area, {1.0f, points}); }

ImRect label(gui::DrawArea& area, std::string_view text, ImU32 colour, std::string_view hover) {
  const gui::FontId font = text_font(area.context());
  const float width = std::max(right_edge(area) - area.cursor().x, 10.0f);
  const auto laid = wf::layout_text(area.context(), text, font, colour, true, width);
  // Read before take_place moves the cursor on, because the text is painted at the old position.
  const ImVec2 at = area.cursor();
  // The height is that of the wrapped text, at least 13, plus 2 points of spacing. Text 26 points
  // high takes 28, and an empty label still takes 15.
  const ImRect rect = take_place(area, {std::max(laid.size.x, 1.0f), std::max(laid.size.y, 13.0f) + 2.0f});
  wf::paint_text(area.painter(), at, laid);
  if (!hover.empty()) {
    // The rectangle becomes interactive only when there is a hover text to show.
    const gui::Response response = gui::interact(area, rect, wf::rect_id(area, text, rect), gui::Sense::Hover);
    wf::hover_tooltip(response, hover);
  }
  note({DrawnItem::Kind::Label, std::string(text), colour, area.enabled(), false, std::string(hover), rect});
  return rect;
}

// Unlike label this does not wrap: the text keeps to one line of 18 points, however wide it gets.
ImRect bold_label(gui::DrawArea& area, std::string_view text, ImU32 colour) {
  const gui::FontId font = bold_font(area.context());
  const float width = wf::one_line_width(area.context(), text, font);
  const ImRect rect = take_place(area, {width + 2.0f, 18.0f});
  wf::paint_text_aligned(area, rect, text, font, colour, wf::alignment(wf::kAlignStart, wf::kAlignCentre));
  note({DrawnItem::Kind::Label, std::string(text), colour, area.enabled(), false, {}, rect});
  return rect;
}

// Takes the untranslated text and looks up the translation itself, so callers must not pass text
// through tr first. The id is made from the untranslated text and therefore stays the same when
// the language changes.
gui::Response push_button(gui::DrawArea& area, std::string_view text, ImVec2 size, bool enabled) {
  const std::string_view shown = tr(text);
  const ImRect rect = take_place(area, size);
  gui::DrawArea scope = area.child(area.rect(), area.make_id(text));
  // Disables just the child area; whatever is drawn next in the parent keeps its own state.
  if (!enabled) scope.disable();
  wf::ButtonStyle style;
  style.text = shown;
  style.fore_colour = kBlack;
  const gui::Response response = wf::button(scope, style, rect);
  note({DrawnItem::Kind::Button, std::string(shown), kBlack, scope.enabled(), false, {}, rect});
  return response;
}

// The button draws itself. The text and the enabled flag passed here go only into the trace, so
// they have to agree with what the button was built with.
gui::Response family_button(gui::DrawArea& area, const ImuButton& button, std::string_view text, bool enabled) {
  const ImVec2 at = area.cursor();
  const gui::Response response = button(area);
  note({DrawnItem::Kind::Button, std::string(text), kBlack, enabled && area.enabled(), false, {},
        ImRect{at, response.rect.Max}});
  return response;
}

// Sets items side by side. Draw one, call next, draw another; the destructor then puts the cursor
// at the row's left edge below the lowest item. Everything drawn while the Row is alive belongs to
// it.
Row::Row(gui::DrawArea& area, float gap)
    : area_(area), gap_(gap), start_(area.cursor()), x_(area.cursor().x), bottom_(area.cursor().y) {}

void Row::next() {
  // The last item left the cursor below itself at its own left edge.
  bottom_ = std::max(bottom_, area_.cursor().y);
  // The area's cursor does not tell where the last item ended on the right, so that is read from
  // ImGui, which keeps it in CursorPosPrevLine when an item reports its size. Taking the larger
  // value keeps the row from moving back to the left.
  float right = x_;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window != nullptr) right = std::max(right, window->DC.CursorPosPrevLine.x);
  x_ = right + gap_;
  // Back to the row's top, which is why callers that lowered a text by a few points must do so
  // again after each next.
  area_.set_cursor({x_, start_.y});
}

Row::~Row() {
  // The last item is not followed by next, so its lower edge is counted here. Items ending at 120
  // and 123 leave the cursor at 123.
  bottom_ = std::max(bottom_, area_.cursor().y);
  area_.set_cursor({start_.x, bottom_});
}

void emphasis_line(gui::DrawArea& area, std::string_view label_text, std::string_view value, bool highlight) {
  bold_label(area, fmt::format("{}  {}", label_text, value), highlight ? kTeal : kDarkGrey);
}

// ----- The editor grid

std::string face_label(bool present, std::uint8_t face) {
  // The dash means there is nothing to show, either because nothing is present or because the code
  // is above 6. 255 is tested first, as it would otherwise be caught by that limit; editor_grid
  // passes it when there is no configuration.
  if (!present) return "—";
  if (face == 255) return std::string(tr("none"));
  if (face > 6) return "—";
  return imu_mapping::face_label(static_cast<MountingFace>(face));
}

std::string frame_text(bool present, const std::optional<ImuConfiguration>& current) {
  if (!present || !current) return "—";
  // 1 is FRD; every other value reads as FLU.
  return current->coordination_frame == 1 ? "FRD" : "FLU";
}

// Tells two cases apart: a dash when nothing is present, "off" when there is no configuration or
// its manual offset is switched off. gyro_text follows the same rule.
std::string tilt_text(bool present, const std::optional<ImuConfiguration>& current) {
  if (!present) return "—";
  if (!current || !current->use_manual_offset) return std::string(tr("off"));
  return fmt::format("R {:.3f}  P {:.3f}  Y {:.3f}", current->roll_manual_offset, current->pitch_manual_offset,
                     current->yaw_manual_offset);
}

std::string gyro_text(bool present, const std::optional<ImuConfiguration>& current) {
  if (!present) return "—";
  if (!current || !current->use_manual_gyro_bias_compensation) return std::string(tr("off"));
  return fmt::format("X {:.3f}  Y {:.3f}  Z {:.3f}", current->gyro_x_bias, current->gyro_y_bias,
                     current->gyro_z_bias);
}

// Gives the text beside the up face and whether it is an error. There is none while either face is
// still at Default, since no third axis follows from one face.
std::optional<std::pair<std::string, bool>> up_face_note(MountingFace forward, MountingFace up) {
  if (forward == MountingFace::Default || up == MountingFace::Default) return std::nullopt;
  const maths::Vec3 f = maths::housing_axis(forward);
  const maths::Vec3 u = maths::housing_axis(up);
  // For unit axes the product is 1 for the same face, -1 for opposite faces and 0 at right angles.
  // The absolute value catches the opposite pair as well, and 0.5 leaves ample room for rounding.
  if (std::fabs(f[0] * u[0] + f[1] * u[1] + f[2] * u[2]) > 0.5)
    return std::pair{std::string(tr("Faces must be at right angles")), true};
  // The cross product Z x X, which completes a right-handed set: X = (1,0,0) and Z = (0,0,1) give
  // Y = (0,1,0). Swapping the operands would name the opposite face.
  const maths::Vec3 y{u[1] * f[2] - u[2] * f[1], u[2] * f[0] - u[0] * f[2], u[0] * f[1] - u[1] * f[0]};
  std::uint8_t best = 1;
  // Lower than any product of two unit vectors, so the first face tested replaces it.
  double best_dot = -2.0;
  for (std::uint8_t code = 1; code <= 6; ++code) {
    const maths::Vec3 a = maths::housing_axis(static_cast<MountingFace>(code));
    const double d = a[0] * y[0] + a[1] * y[1] + a[2] * y[2];
    // The face whose axis points closest to Y is kept; on a tie the lower code stays.
    if (d > best_dot) {
      best_dot = d;
      best = code;
    }
  }
  return std::pair{"Y = " + imu_mapping::face_label(static_cast<MountingFace>(best)), false};
}

void new_up_face_cell(gui::DrawArea& area, ImuConfiguration& record) {
  Row row(area);
  // The combo writes into the record before the note is worked out, so the note fits the face
  // picked in this very frame.
  imu_mapping::face_combo(area, "imu_new_z", record.up_axis, true);
  if (const auto shown = up_face_note(record.forward_axis, record.up_axis)) {
    row.next();
    area.set_cursor({area.cursor().x, area.cursor().y + 3.0f});
    label(area, shown->first, shown->second ? kError : kNeutral);
  }
}

void new_frame_cell(gui::DrawArea& area, ImuConfiguration& record) {
  Row row(area);
  static constexpr std::array<wf::ComboItem<std::uint8_t>, 2> kFrames = {wf::ComboItem<std::uint8_t>{0, "FLU"},
                                                                       wf::ComboItem<std::uint8_t>{1, "FRD"}};
  const ImRect rect = take_place(area, {80.0f, 21.0f});
  wf::combo_box_u8(area, rect, "imu_new_frame", record.coordination_frame,
                   std::span<const wf::ComboItem<std::uint8_t>>(kFrames));
  note({DrawnItem::Kind::Combo, record.coordination_frame == 1 ? "FRD" : "FLU", kBlack, area.enabled(), false, {},
        rect});
  // Tested after the combo box has written the record, so the warning appears or goes together
  // with the choice.
  if (record.coordination_frame == 1) {
    row.next();
    area.set_cursor({area.cursor().x, area.cursor().y + 3.0f});
    label(area, tr("FRD makes the firmware read roll ±180° when level; use the axes instead"), kError);
  }
}

namespace {

// A check box without text, then three lettered number fields.
bool switched_fields(gui::DrawArea& area, std::string_view key, bool& on, std::array<float*, 3> values,
                     std::array<std::string_view, 3> letters, std::span<bool, 6> changed, std::size_t first) {
  // Becomes true when the check box or a field was edited in this frame. The flags in changed last
  // longer: they are set here and not cleared, with first as the index of this group's first
  // field, so first + 2 must stay below 6.
  bool any = false;
  Row row(area, 4.0f);
  const ImVec2 at = area.cursor();
  const ImRect box{{at.x, at.y + 1.0f}, {at.x + 17.0f, at.y + 18.0f}};
  gui::DrawArea check = area.child(area.rect(), area.make_id(key));
  const gui::Response flipped = wf::form_check_box(check, box, on, "");
  take_place(area, {17.0f, 20.0f});
  note({DrawnItem::Kind::Check, std::string(key), kBlack, area.enabled(), on, {}, box});
  // Flipping the switch counts as an edit for the caller but marks none of the three fields as
  // changed.
  any = flipped.changed;
  for (std::size_t i = 0; i < 3; ++i) {
    row.next();
    const ImVec2 l = area.cursor();
    const ImRect letter{{l.x, l.y}, {l.x + 10.0f, l.y + 20.0f}};
    wf::paint_text_aligned(area, letter, letters[i], text_font(area.context()), kBlack,
                           wf::alignment(wf::kAlignStart, wf::kAlignCentre));
    take_place(area, {10.0f, 20.0f});
    row.next();
    const ImVec2 f = area.cursor();
    // Key and index together give each field its own id, such as "tilt-0" or "gyro-2".
    gui::DrawArea field = area.child(area.rect(), area.make_id(fmt::format("{}-{}", key, i)));
    field.set_cursor(f);
    if (wf::float_box_framed(field, *values[i], changed[first + i])) {
      changed[first + i] = true;
      any = true;
    }
    // The field was drawn through a child area with its own cursor, so its space is taken here in
    // the row's area, where the next call of next looks for it.
    take_place(area, {78.0f, 20.0f});
    note({DrawnItem::Kind::Field, fmt::format("{}{}", key, letters[i]), changed[first + i] ? kWarning : kBlack,
          area.enabled(), changed[first + i], {}, ImRect{f, {f.x + 78.0f, f.y + 20.0f}}});
  }
  return any;
}

}  // namespace

bool new_tilt_cell(gui::DrawArea& area, ImuConfiguration& record, std::span<bool, 6> changed) {
  return switched_fields(area, "tilt", record.use_manual_offset,
                         {&record.roll_manual_offset, &record.pitch_manual_offset, &record.yaw_manual_offset},
                         {"R", "P", "Y"}, changed, 0);
}

// Uses flags 3 to 5, while new_tilt_cell uses 0 to 2, so both cells can share one set of six.
bool new_gyro_cell(gui::DrawArea& area, ImuConfiguration& record, std::span<bool, 6> changed) {
  return switched_fields(area, "gyro", record.use_manual_gyro_bias_compensation,
                         {&record.gyro_x_bias, &record.gyro_y_bias, &record.gyro_z_bias}, {"X", "Y", "Z"}, changed,
                         3);
}

// Draws names, current values and editable new values in three columns starting at 0, 150 and 340
// points. Edits go straight into record and the marks into changed; current is only read.
void editor_grid(gui::DrawArea& area, std::string_view current_title, const std::optional<ImuConfiguration>& current,
                 bool present, ImuConfiguration& record, std::span<bool, 6> changed) {
  constexpr float kLabelWidth = 150.0f;
  constexpr float kCurrentWidth = 190.0f;
  const float left = area.cursor().x;
  const auto cell = [&](float x, std::string_view text, ImU32 colour) {
    const ImVec2 at = area.cursor();
    area.set_cursor({left + x, at.y});
    // A child as wide as its column less 6 points makes a long text wrap there instead of running
    // into the next column: 144 points for the names, 184 for the current values.
    gui::DrawArea narrow = area.child(
        ImRect{{left + x, area.rect().Min.y}, {left + x + (x == 0.0f ? kLabelWidth : kCurrentWidth) - 6.0f,
                                               area.rect().Max.y}},
        area.make_id(text));
    narrow.set_cursor({left + x, at.y + 3.0f});
    label(narrow, text, colour);
    // Put back so that the next cell of the row starts at the same height.
    area.set_cursor(at);
  };
  const auto row = [&](std::string_view name, const std::string& now, const std::function<void()>& fresh) {
    const float top = area.cursor().y;
    cell(0.0f, name, kBlack);
    cell(kLabelWidth, now, kDarkGrey);
    area.set_cursor({left + kLabelWidth + kCurrentWidth, top});
    fresh();
    // A row is at least 23 points high with 3 more below. From a top of 100, a control ending at
    // 121 puts the next row at 126, one ending at 140 puts it at 143. Only the new value's cell
    // counts, not the two texts.
    area.set_cursor({left, std::max(area.cursor().y, top + 23.0f) + 3.0f});
  };
  // Without a configuration the code 255 makes face_label write "none" rather than a real face.
  const std::uint8_t forward = current ? static_cast<std::uint8_t>(current->forward_axis) : 255;
  const std::uint8_t up = current ? static_cast<std::uint8_t>(current->up_axis) : 255;
  // "New" here is the new value beside the current one; the catalog's "New"
  // is the command that creates something.
  const char* new_title = i18n::current_language() == i18n::UiLanguage::Chinese ? "新值" : "New";
  // The headings go through the same function as the values, which keeps them in line with their
  // columns.
  row("", std::string(current_title), [&] { label(area, new_title, kBlack); });
  row(tr("Forward face (X Plus Face)"), face_label(present, forward), [&] {
    imu_mapping::face_combo(area, "imu_new_x", record.forward_axis, true);
  });
  row(tr("Up face (Z Plus Face)"), face_label(present, up), [&] { new_up_face_cell(area, record); });
  row(tr("Frame"), frame_text(present, current), [&] { new_frame_cell(area, record); });
  row(tr("Tilt offset (°)"), tilt_text(present, current), [&] { new_tilt_cell(area, record, changed); });
  row(tr("Gyro bias (dps)"), gyro_text(present, current), [&] { new_gyro_cell(area, record, changed); });
  // The cursor was set by hand, so ImGui does not know how far the grid reaches. Moving its own
  // cursor there and reporting a small item makes the window's content size include the grid.
  ImGui::GetCurrentWindow()->DC.CursorPos = area.cursor();
  ImGui::ItemSize(ImVec2{1.0f, 1.0f});
}

// ----- The vehicle axes

std::string_view direction_name(VehicleDirection direction) {
  // Indexed by the enum's value, so the order must match VehicleDirection. A value outside the six
  // gives an empty text.
  static constexpr std::array<std::string_view, 6> kNames = {"forward", "back", "left", "right", "up", "down"};
  const auto i = static_cast<std::size_t>(direction);
  return i < kNames.size() ? tr(kNames[i]) : std::string_view{};
}

namespace {

// Z is the cross product X x Y: forward and left give up, forward and right give down. Parallel
// axes give a zero vector, which falls through to Up, so the result has a meaning only for a pair
// that axes_valid accepts.
VehicleDirection z_direction(const VehicleAxes& axes) {
  const maths::Vec3 x = maths::mounting_axis(axes.x);
  const maths::Vec3 y = maths::mounting_axis(axes.y);
  const maths::Vec3 z{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
  // The first of forward, back, left, right; else up or down.
  if (z[0] > 0.99) return VehicleDirection::Forward;
  if (-z[0] > 0.99) return VehicleDirection::Back;
  if (z[1] > 0.99) return VehicleDirection::Left;
  if (-z[1] > 0.99) return VehicleDirection::Right;
  return z[2] >= 0.0 ? VehicleDirection::Up : VehicleDirection::Down;
}

}  // namespace

// In English, forward and left read "Axes: X forward, Y left, Z up"; Z is worked out and not
// stored.
std::string axes_text(const VehicleAxes& axes) {
  return fmt::format("{}X {}, Y {}, Z {}", tr("Axes: "), direction_name(axes.x), direction_name(axes.y),
                     direction_name(z_direction(axes)));
}

// Refuses the same direction twice and two opposite ones, whose products are 1 and -1; at right
// angles the product is 0.
bool axes_valid(const VehicleAxes& pair) {
  const maths::Vec3 x = maths::mounting_axis(pair.x);
  const maths::Vec3 y = maths::mounting_axis(pair.y);
  return std::fabs(x[0] * y[0] + x[1] * y[1] + x[2] * y[2]) < 0.5;
}

void axes_line(gui::DrawArea& area, const VehicleAxes& axes, bool& expanded) {
  Row row(area);
  area.set_cursor({area.cursor().x, area.cursor().y + 4.0f});
  const gui::FontId font = text_font(area.context());
  const std::string text = axes_text(axes);
  const float width = wf::one_line_width(area.context(), text, font) + 2.0f;
  const ImRect rect = take_place(area, {width, 15.0f});
  wf::paint_text_aligned(area, rect, text, font, kDarkGrey, wf::alignment(wf::kAlignStart, wf::kAlignCentre));
  note({DrawnItem::Kind::Label, text, kDarkGrey, area.enabled(), false, {}, rect});
  row.next();
  area.set_cursor({area.cursor().x, area.cursor().y - 4.0f});
  // The caller tests the switch after this call, so the options open or close in the same frame.
  if (push_button(area, "Change", {75.0f, 23.0f}, true).clicked) expanded = !expanded;
}

void other_axes_row(gui::DrawArea& area, VehicleAxes& pair) {
  Row row(area);
  using Item = wf::ComboItem<std::uint8_t>;
  std::array<std::string, 6> names;
  std::array<Item, 6> items{};
  // The item's value is the direction's enum value, which the combo function below converts back.
  for (std::uint8_t i = 0; i < 6; ++i) {
    names[i] = std::string(direction_name(static_cast<VehicleDirection>(i)));
    items[i] = {i, names[i]};
  }
  // Draws one piece of text lowered by 4 points, level with the 21-point combo boxes, and ends
  // with next so that the following piece starts at the row's top.
  const auto text = [&](std::string_view t, ImU32 colour) {
    area.set_cursor({area.cursor().x, area.cursor().y + 4.0f});
    const gui::FontId font = text_font(area.context());
    const ImRect rect = take_place(area, {wf::one_line_width(area.context(), t, font) + 2.0f, 15.0f});
    wf::paint_text_aligned(area, rect, t, font, colour, wf::alignment(wf::kAlignStart, wf::kAlignCentre));
    note({DrawnItem::Kind::Label, std::string(t), colour, area.enabled(), false, {}, rect});
    row.next();
  };
  const auto combo = [&](std::string_view key, VehicleDirection& direction) {
    // The combo box works on a byte, so the direction is copied out, offered for change and
    // written back. A pair that is not at right angles can be the result; it is reported below and
    // refused by store_axes.
    auto code = static_cast<std::uint8_t>(direction);
    const ImRect rect = take_place(area, {90.0f, 21.0f});
    wf::combo_box_u8(area, rect, key, code, std::span<const Item>(items));
    direction = static_cast<VehicleDirection>(code);
    note({DrawnItem::Kind::Combo, std::string(key), kBlack, area.enabled(), false, {}, rect});
    row.next();
  };
  text(tr("Other: X"), kBlack);
  combo("imu_axes_x", pair.x);
  text("Y", kBlack);
  combo("imu_axes_y", pair.y);
  if (axes_valid(pair)) {
    text(fmt::format("Z {}{}", direction_name(z_direction(pair)), tr(" (follows)")), kNeutral);
  } else {
    text(tr("X and Y must be at right angles"), kError);
  }
}

// Two usual conventions as radio buttons, then the free choice. All three edit the same pair, so a
// pair matching neither convention leaves both buttons unmarked.
void axes_options(gui::DrawArea& area, VehicleAxes& pair) {
  const auto radio = [&](std::string_view caption, VehicleAxes value) {
    const std::string_view shown = tr(caption);
    const float width = wf::one_line_width(area.context(), shown, text_font(area.context())) + 22.0f;
    const ImRect rect = take_place(area, {width, 20.0f});
    // Compared before the click is handled, so the mark and the trace show the pair as it was when
    // the button was drawn.
    const bool checked = pair == value;
    const gui::Response response = wf::radio_button(area, rect, checked, shown);
    if (response.clicked && area.enabled()) pair = value;
    note({DrawnItem::Kind::Check, std::string(shown), kBlack, area.enabled(), checked, {}, rect});
  };
  radio("X forward, Y left, Z up (ISO 8855)", {VehicleDirection::Forward, VehicleDirection::Left});
  radio("X forward, Y right, Z down (SAE / aero)", {VehicleDirection::Forward, VehicleDirection::Right});
  other_axes_row(area, pair);
  // The default pair is the one valid choice without this warning. An invalid pair has its own
  // message in the row above.
  if (axes_valid(pair) && !(pair == VehicleAxes{})) {
    label(area,
          tr("With these axes the logger's Pitch/Roll channels are not the vehicle's pitch and roll (the firmware "
             "assumes X forward, Z up). Accel and gyro are fine."),
          kWarning);
  }
}

// Returns true only when the pair was taken over. An unchanged pair is turned away here, so
// calling this every frame neither writes the file nor solves again.
bool store_axes(ImuMappingSession& session, const VehicleAxes& pair, std::uint8_t model) {
  if (!axes_valid(pair) || pair == session.settings.axes) return false;
  // The pair must be in the session before solve_mounting runs, as that call is given nothing but
  // the session and the model.
  session.settings.axes = pair;
  save_imu_settings(session.settings, session.data_folder);
  measure::solve_mounting(session, model);
  return true;
}

void axes_group(ImuMappingSession& session, gui::DrawArea& area, std::uint8_t model) {
  // The controls edit a copy, so a new pair reaches the settings only through the checks in
  // store_axes.
  VehicleAxes working = session.settings.axes;
  const ImVec2 top = area.cursor();
  // The frame reaches the area's right edge but is at most 900 points wide.
  const float right = std::min(right_edge(area), top.x + 900.0f);
  gui::DrawArea inner = area.child(ImRect{{top.x + 8.0f, area.rect().Min.y}, {right - 8.0f, area.rect().Max.y}},
                                   area.make_id("imu-axes"));
  inner.set_cursor({top.x + 8.0f, top.y + 8.0f});
  axes_options(inner, working);
  const float bottom = inner.cursor().y + 8.0f;
  // Drawn after the contents because their height is not known earlier. Contents ending at 200
  // give a lower edge at 208, and an outline covers nothing already painted.
  wf::stroke_rect(area, ImRect{top, {right, bottom}}, kFrameGrey, 0.0f);
  area.set_cursor({top.x, bottom});
  ImGui::GetCurrentWindow()->DC.CursorPos = area.cursor();
  ImGui::ItemSize(ImVec2{1.0f, 1.0f});
  store_axes(session, working, model);
}

// ----- Step pieces

void measure_buttons_row(ImuMappingSession& session, gui::DrawArea& area, bool measurement_allowed) {
  Row row(area);
  const gui::Response check = family_button(area, check_fit_button(measurement_allowed), "Check fit",
                                            measurement_allowed);
  wf::hover_tooltip(check, tr("Vehicle upright on level ground, still for 3 s"));
  // The old samples are dropped first, so the check rests on samples that arrive after the click.
  // Leaving the idle step also makes repaint_cadence keep asking for frames.
  if (check.clicked && measurement_allowed) {
    session.sample_window.clear();
    session.fit_message.reset();
    session.step_state = kStepChecking;
  }
  row.next();
  if (push_button(area, "Recalibrate", {90.0f, 23.0f}, true).clicked) {
    discard_measurement(session);
    session.step_marker = kMarkerStart;
    session.logger_faces_valid = false;
  }
  row.next();
  if (push_button(area, "Edit values", {85.0f, 23.0f}, true).clicked) {
    // Editing starts from the values read from the logger. When there are none, the mounting keeps
    // what it already holds.
    if (session.configuration && session.configuration->imu) session.mounting = *session.configuration->imu;
    session.logger_faces_valid = false;
    session.step_marker = kMarkerEdited;
  }
}

void candidate_face_buttons(ImuMappingSession& session, gui::DrawArea& area, std::span<const std::uint8_t> candidates,
                            std::uint8_t model) {
  Row row(area);
  const gui::FontId font = text_font(area.context());
  bool first = true;
  for (const std::uint8_t face : candidates) {
    // Called between buttons only; before the first one it would indent the row by a gap.
    if (!first) row.next();
    first = false;
    const std::string_view name = imu3d::face_name(face);
    // At least 75 points wide: a name of 30 points gives 75, one of 60 gives 84.
    const float width = std::max(wf::one_line_width(area.context(), name, font) + 24.0f, 75.0f);
    const ImRect rect = take_place(area, {width, 23.0f});
    // The face is part of the id, so the candidates' buttons do not share one.
    gui::DrawArea scope = area.child(area.rect(), area.make_id("imu-candidate", face));
    wf::ButtonStyle style;
    style.text = name;
    style.pressed = session.chosen_candidate == face;
    const gui::Response response = wf::button(scope, style, rect);
    note({DrawnItem::Kind::Button, std::string(name), kBlack, scope.enabled(), style.pressed, {}, rect});
    if (response.clicked && scope.enabled()) {
      // The choice is stored before solving, because solve_mounting is passed the session and not
      // the face.
      session.chosen_candidate = face;
      measure::solve_mounting(session, model);
      session.step_marker = kMarkerEdited;
    }
  }
}

// Writes whole seconds, cut and not rounded. From 65.9 to 130.2 gives "1:05-2:10 (64 s)": the
// length comes from the exact times, so it may differ by one from the clock readings. Negative
// values count as 0.
std::string stretch_text(double start, double end) {
  const auto clock = [](double seconds) {
    const auto whole = static_cast<long long>(std::max(seconds, 0.0));
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
  };
  const auto duration = static_cast<long long>(std::max(end - start, 0.0));
  return fmt::format("{}-{} ({} s)", clock(start), clock(end), duration);
}

bool still_stretch_row(gui::DrawArea& area, const from_log::StillStretch& stretch) {
  Row row(area);
  area.set_cursor({area.cursor().x, area.cursor().y + 4.0f});
  const std::string text = stretch_text(stretch.start, stretch.end);
  const gui::FontId font = text_font(area.context());
  const ImRect rect = take_place(area, {wf::one_line_width(area.context(), text, font) + 2.0f, 15.0f});
  wf::paint_text_aligned(area, rect, text, font, kDarkGrey, wf::alignment(wf::kAlignStart, wf::kAlignCentre));
  note({DrawnItem::Kind::Label, text, kDarkGrey, area.enabled(), false, {}, rect});
  // The button starts at the row's top (the text above was lowered to
  // stand level with it), so one row's button never covers the next.
  row.next();
  return push_button(area, "Use", {50.0f, 23.0f}, true).clicked;
}

// Builds the texts apart from their drawing. The tilt line needs a sample and the configuration
// line a configuration; the line on the last write is always there, with dashes for missing
// readings.
std::vector<std::string> engineering_lines(const ImuMappingSession& session, std::uint8_t model) {
  std::vector<std::string> lines;
  const auto reading = [](const std::optional<double>& v) { return v ? signed2(*v) : std::string("—"); };
  // Guards the back() below, which must not be called on an empty window.
  if (!session.sample_window.empty()) {
    // Uses the mounting held in the logger's configuration and not the one being edited, so that
    // the calculated angles can be compared with the firmware's.
    const std::optional<ImuConfiguration> mounting =
        session.configuration ? session.configuration->imu : std::optional<ImuConfiguration>{};
    const maths::Vec3 v = measure::unmap(mounting, model, session.sample_window.back().accel);
    const auto [pitch, roll] = maths::tilt_angles(mounting, maths::model_default_flag(model), v);
    lines.push_back(fmt::format("Firmware Pitch {} Roll {}   |   calculated from accel: Pitch {} Roll {}",
                                reading(session.orientation.pitch), reading(session.orientation.roll),
                                signed2(pitch), signed2(roll)));
  }
  const auto parked = [&](const std::optional<TiltReading>& r) {
    return r ? fmt::format("P {} R {}", signed2(r->first), signed2(r->second)) : std::string("—");
  };
  lines.push_back(fmt::format("Last write: parked before {}  after {}", parked(session.parked_before),
                              parked(session.first_level_reading)));
  if (session.configuration) {
    lines.push_back(fmt::format("Configuration {} ({} bytes, {} Rational Formula blocks)",
                                config_id_text(session.configuration->identifier), session.configuration->bytes.size(),
                                session.configuration->formula_blocks));
  }
  return lines;
}

void engineering_view(ImuMappingSession& session, gui::DrawArea& area, std::uint8_t model) {
  space(area, 6.0f);
  const float y = area.cursor().y;
  // The half point puts the line on the middle of a pixel row, so it stays one pixel thin.
  area.painter().AddLine({area.cursor().x, y + 0.5f}, {right_edge(area), y + 0.5f}, IM_COL32(0xA0, 0xA0, 0xA0, 0xFF));
  space(area, 6.0f);
  bold_label(area, tr("Engineering"), kDarkGrey);
  for (const std::string& line : engineering_lines(session, model)) label(area, line, kDarkGrey);
  space(area, 4.0f);
  // The channel table: striped, four columns, at least 220 points high.
  const float height = std::max(area.rect().Max.y - area.cursor().y, 220.0f);
  // One row more than there are channels, for the headings.
  const float rows_height = 18.0f * static_cast<float>(session.channel_values.size() + 1);
  const ImVec2 at = area.cursor();
  const std::array<float, 4> columns{0.0f, 60.0f, 240.0f, 380.0f};
  const std::array<std::string_view, 4> heads{"UID", "Channel", "Value", "Count"};
  const gui::FontId font = text_font(area.context());
  float row_y = at.y;
  // Paints at fixed positions and moves only row_y; the area's cursor stays until the whole
  // table's space is taken at the end.
  const auto put_row = [&](const std::array<std::string, 4>& cells, bool stripe) {
    if (stripe) wf::fill_rect(area, ImRect{{at.x, row_y}, {at.x + 460.0f, row_y + 18.0f}}, kStripe, 0.0f);
    for (std::size_t c = 0; c < 4; ++c) {
      const ImRect cell{{at.x + columns[c], row_y}, {at.x + columns[c] + 160.0f, row_y + 18.0f}};
      wf::paint_text_aligned(area, cell, cells[c], font, kDarkGrey, wf::alignment(wf::kAlignStart, wf::kAlignCentre));
    }
    row_y += 18.0f;
  };
  put_row({std::string(heads[0]), std::string(heads[1]), std::string(heads[2]), std::string(heads[3])}, false);
  bool stripe = true;
  for (const auto& [uid, value] : session.channel_values) {
    // Stops at the first row that would start below the limit. With a height of 220 the headings
    // and 12 channels are painted, the last starting at 216; the next would start at 234.
    if (row_y > at.y + height) break;
    put_row({std::to_string(uid), value.name, fmt::format("{:+.4f} {}", value.value, value.unit),
             std::to_string(value.count)},
            stripe);
    stripe = !stripe;
  }
  // Takes no more than the height worked out above: 5 channels need 108 points, while 20 would
  // need 378 and are held to 220 in a low area.
  take_place(area, {460.0f, std::min(rows_height, height)});
}

bool more_options_header(ImuMappingSession& session, gui::DrawArea& area) {
  const gui::FontId font = bold_font(area.context());
  const std::string_view text = tr("More options");
  const float width = wf::one_line_width(area.context(), text, font) + 20.0f;
  const ImRect rect = take_place(area, {width, 20.0f});
  const gui::Response response = gui::interact(area, rect, wf::rect_id(area, "imu-more-options", rect),
                                               gui::Sense::Click);
  // Flipped before the arrow is drawn and the state returned, so the arrow and the contents drawn
  // by the caller agree in the frame of the click.
  if (response.clicked) session.more_options_open = !session.more_options_open;
  // The arrow: pointing right while closed, down while open.
  const ImVec2 c{rect.Min.x + 6.0f, rect.GetCenter().y};
  if (session.more_options_open) {
    area.painter().AddTriangleFilled({c.x - 4.0f, c.y - 2.0f}, {c.x + 4.0f, c.y - 2.0f}, {c.x, c.y + 3.0f}, kDarkGrey);
  } else {
    area.painter().AddTriangleFilled({c.x - 2.0f, c.y - 4.0f}, {c.x - 2.0f, c.y + 4.0f}, {c.x + 3.0f, c.y}, kDarkGrey);
  }
  wf::paint_text_aligned(area, ImRect{{rect.Min.x + 16.0f, rect.Min.y}, rect.Max}, text, font, kDarkGrey,
                         wf::alignment(wf::kAlignStart, wf::kAlignCentre));
  note({DrawnItem::Kind::Button, std::string(text), kDarkGrey, area.enabled(), session.more_options_open, {}, rect});
  return session.more_options_open;
}

void more_options(ImuMappingSession& session, gui::DrawArea& area, const ImuPaneContext& context,
                  std::uint8_t model) {
  axes_line(area, session.settings.axes, session.axes_expanded);
  // Read after axes_line, whose button may just have changed it.
  if (session.axes_expanded) {
    space(area, 6.0f);
    axes_group(session, area, model);
  }
  space(area, 6.0f);
  // The hooks are empty until install_own_steps or the session's maker fills them, and a part
  // without one is left out.
  if (session.hooks.from_log_row) session.hooks.from_log_row(session, area, model);
  if (session.hooks.from_log_result) session.hooks.from_log_result(session, area, model);
  space(area, 6.0f);
  measure::show_editor_section(session, area, context);
  space(area, 6.0f);
  const std::string_view caption = tr("Engineering");
  const float width = wf::one_line_width(area.context(), caption, text_font(area.context())) + 22.0f;
  const ImRect box = take_place(area, {width, 17.0f});
  const gui::Response response = wf::form_check_box(area, box, session.settings.engineering, caption);
  note({DrawnItem::Kind::Check, std::string(caption), kBlack, area.enabled(), session.settings.engineering, {}, box});
  // The check box has already changed the setting in memory. Saving only on a change keeps the
  // file from being written every frame.
  if (response.changed) save_imu_settings(session.settings, session.data_folder);
}

// The shorter list for a project: the row for logs and the editor, without the vehicle axes, the
// log result and the engineering switch.
void project_more_options(ImuMappingSession& session, gui::DrawArea& area, const ImuPaneContext& context,
                          std::uint8_t model) {
  space(area, 6.0f);
  if (session.hooks.from_log_row) session.hooks.from_log_row(session, area, model);
  space(area, 4.0f);
  measure::show_editor_section(session, area, context);
}

}  // namespace haldora::imu_mapping::view

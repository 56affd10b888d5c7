#include "haldora/editors/designer/widgets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "haldora/common/forms.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"

namespace haldora::editors::designer {
namespace {

constexpr std::string_view kForm = "$form";
constexpr int kMaxDepth = 4096;  // deeper than any form; a parent cycle stops here

constexpr ImU32 rgb(std::uint32_t value) {
  return IM_COL32((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF, 0xFF);
}

bool transparent(ImU32 colour) { return ((colour >> IM_COL32_A_SHIFT) & 0xFF) == 0; }

bool is_filled_type(std::string_view type) {
  return (type.size() > 4 && type.ends_with("Panel")) || type == "TabPage" || type == "ToolStrip" ||
         type.starts_with("ToolStripEx");
}

ImU32 form_default_back(std::string_view form_name) {
  constexpr std::string_view kGreyForms[] = {"FormS3", "FormXCP", "FormSDCard", "FormSnapshots", "FormKeysCaption"};
  return std::find(std::begin(kGreyForms), std::end(kGreyForms), form_name) != std::end(kGreyForms) ? rgb(0xF0F0F0)
                                                                                                      : rgb(0xFFFFFF);
}

float real_prop(const FormView& view, std::string_view name, std::string_view property, float fallback) {
  return parse_real(control_prop(view, name, property)).value_or(fallback);
}

}  // namespace

std::vector<std::string_view> static_control_order(const FormView& view, std::optional<std::string_view> container) {
  std::vector<std::pair<int, std::string_view>> collected;
  const auto& controls = member(view.form(), "controls");
  if (!controls.is_object()) return {};
  collected.reserve(controls.size());
  for (const auto& [name, control] : controls.items()) {
    // One walk up to the form gives the control's visibility, its depth and
    // whether it lies under the container.
    std::string_view level = name;
    const nlohmann::json* at = &control;
    int depth = 0;
    bool visible = true;
    bool inside = !container;
    while (depth < kMaxDepth && level != kForm && !level.empty()) {
      if (container && level == *container) inside = true;
      const auto forced = view.visible_overrides.find(level);
      if (forced != view.visible_overrides.end() ? !forced->second
                                                 : control_prop_in(view, *at, level, "Visible") == "false") {
        visible = false;
        break;
      }
      const auto& parent = member(*at, "parent");
      if (!parent.is_string() || parent.get_ref<const std::string&>().empty()) {
        visible = false;  // outside the control tree
        break;
      }
      level = parent.get_ref<const std::string&>();
      at = &member(controls, level);
      ++depth;
    }
    if (visible && inside) collected.emplace_back(depth, name);
  }
  // The tree's objects keep their keys in byte order; the stable sort keeps
  // that order among controls of one depth.
  std::stable_sort(collected.begin(), collected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string_view> names;
  names.reserve(collected.size());
  for (const auto& entry : collected) names.push_back(entry.second);
  return names;
}

ImU32 container_back_colour(const FormView& view, std::string_view name) {
  if (control_type(view, name).starts_with("ToolStrip")) return rgb(0xFFFFFF);
  std::string_view level = name;
  for (int step = 0; step < kMaxDepth && level != kForm && !level.empty(); ++step) {
    if (const auto colour = parse_form_color(control_prop(view, level, "BackColor")); colour && !transparent(*colour)) {
      return *colour;
    }
    level = control_parent(view, level);
  }
  const auto& own = member(member(view.form(), "p"), "BackColor");
  if (own.is_string()) {
    if (const auto colour = parse_form_color(own.get_ref<const std::string&>())) return *colour;
  }
  return form_default_back(view.name);
}

void static_controls(const FormView& view, gui::DrawArea& area, std::optional<std::string_view> container) {
  const auto names = static_control_order(view, container);
  for (const auto name : names) {
    if (!is_filled_type(control_type(view, name))) continue;
    const ImRect r = control_rect(view, name);
    winforms::fill_rect(area, r, container_back_colour(view, name), 0.0f);
    if (const auto border = parse_form_color(control_prop(view, name, "BorderColor"))) {
      winforms::stroke_rect(area, r, *border, 0.0f);
    }
    if (strip_has_grip(view, name)) {
      const int squares = std::max(0, static_cast<int>(std::floor((r.GetHeight() - 11.0f) / 4.0f)));
      for (int i = 0; i < squares; ++i) {
        const ImVec2 at{r.Min.x + 3.0f, r.Min.y + 4.0f + 4.0f * static_cast<float>(i)};
        winforms::fill_rect(area, {at, {at.x + 2.0f, at.y + 2.0f}}, rgb(0xB8B8B8), 0.0f);
      }
    }
  }
  for (const auto name : names) {
    const std::string_view type = control_type(view, name);
    if (type == "ToolStripSeparator") {
      const ImRect r = control_rect(view, name);
      const ImVec2 at{r.Min.x + 3.0f, r.Min.y + 4.0f};
      winforms::fill_rect(area, {at, {at.x + 1.0f, at.y + 22.0f}}, rgb(0xA0A0A0), 0.0f);
    } else if (type == "PictureBox") {
      if (const auto picture = control_image(view, name)) {
        common::form_picture_box(area.context(), control_rect(view, name), *picture);
      }
    } else if (type == "Label") {
      label(view, area, name, control_text_label(view, name));
    }
  }
}

void label(const FormView& view, gui::DrawArea& area, std::string_view name, std::string_view text) {
  const ImRect r = control_rect(view, name);
  const ImU32 colour = control_fore_color(view, name);
  const gui::FontId font = control_font(view, area, name);
  if (control_prop(view, name, "TextAlign").find("Middle") != std::string_view::npos) {
    winforms::paint_text_at(area, r, text, font, colour, winforms::alignment(winforms::kAlignStart,
                                                                             winforms::kAlignCentre));
  } else if (control_prop(view, name, "AutoSize") == "true") {
    ImFont* atlas_font = winforms::resolve_font(area.context(), font).font;
    common::paint_label_at(area.context(), r.Min.x, r.Min.y, text, atlas_font, colour);
  } else {
    winforms::paint_text_at(area, r, text, font, colour, winforms::alignment(winforms::kAlignStart,
                                                                             winforms::kAlignStart));
  }
}

bool check_box(const FormView& view, gui::DrawArea& area, std::string_view name, bool& flag) {
  return winforms::form_check_box(area, control_rect(view, name), flag, control_text_label(view, name)).changed;
}

gui::Response text_box(const FormView& view, gui::DrawArea& area, std::string_view name, std::string& text,
                       bool masked, bool secret) {
  const ImRect r = control_rect(view, name);
  winforms::TextBoxStyle style;
  style.text = &text;
  if (const auto limit = parse_unsigned(control_prop(view, name, "MaxLength"))) {
    style.max_length = static_cast<std::size_t>(*limit);
  }
  style.font = control_font(view, area, name);
  style.text_colour = rgb(0x000000);
  style.password = masked;
  style.secret = secret;
  style.multiline = control_prop(view, name, "Multiline") == "true";
  style.border = true;
  return winforms::text_box(area, style, r);
}

void combo_box_face(const FormView& view, gui::DrawArea& area, std::string_view name, std::string_view text) {
  if (!area.enabled()) return;
  const ImRect r = control_rect(view, name);
  winforms::fill_rect(area, {{r.Min.x + 1.0f, r.Min.y + 1.0f}, {r.Max.x - 1.0f, r.Max.y - 1.0f}}, rgb(0xFFFFFF),
                      0.0f);
  winforms::paint_text_aligned(area, {{r.Min.x + 4.0f, r.Min.y}, {r.Max.x - 18.0f, r.Max.y}}, text,
                               control_font(view, area, name), rgb(0x000000),
                               winforms::alignment(winforms::kAlignStart, winforms::kAlignCentre));
  const float cx = r.Max.x - 9.0f;
  const float cy = (r.Min.y + r.Max.y) * 0.5f;
  ImDrawList& painter = area.painter();
  painter.AddLine({cx - 3.0f, cy - 1.5f}, {cx, cy + 1.5f}, rgb(0x000000), 1.0f);
  painter.AddLine({cx + 3.0f, cy - 1.5f}, {cx, cy + 1.5f}, rgb(0x000000), 1.0f);
}

std::uint64_t split_distance_key(const FormView& view, const gui::DrawArea& area, std::string_view name) {
  return area.make_id(fmt::format("{}\x1f{}\x1fsplit-distance", view.name, name));
}

FormView split_container(FormView view, gui::DrawArea& area, std::string_view name, const SplitFit& fit) {
  const ImRect r = control_rect(view, name);
  const float bar = real_prop(view, name, "SplitterWidth", 4.0f);
  const float stored = real_prop(view, name, "SplitterDistance", 230.0f);
  const std::uint64_t key = split_distance_key(view, area, name);
  const float upper = std::max(r.GetWidth() - bar - 25.0f, 0.0f);
  const float lower = std::min(upper, 25.0f);
  const float d = std::clamp(area.memory().read<float>(key).value_or(stored), lower, upper);
  const float room = std::max(r.GetWidth() - bar, 0.0f);
  const auto placed = [&](float distance) { return fit ? std::min(fit(distance, room), upper) : distance; };

  float shown = placed(d);
  if (shown <= 0.0f) {
    view.rect_overrides.insert_or_assign(std::string(name) + "__Panel1", ImRect{r.Min, {r.Min.x, r.Max.y}});
    view.rect_overrides.insert_or_assign(std::string(name) + "__Panel2", r);
    return view;
  }
  const ImRect bar_rect{{r.Min.x + shown, r.Min.y}, {r.Min.x + shown + bar, r.Max.y}};
  const gui::Response response = gui::interact(area, bar_rect, area.make_id("split-bar", key), gui::Sense::ClickAndDrag);
  if (response.hovered || response.dragged) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);

  if (response.dragged && ImGui::IsMousePosValid()) {
    const float moved = std::clamp(ImGui::GetIO().MousePos.x - r.Min.x - bar / 2.0f, lower, upper);
    area.memory().insert(key, moved);
    shown = std::max(placed(moved), 0.0f);
  }
  winforms::fill_rect(area, {{r.Min.x + shown, r.Min.y}, {r.Min.x + shown + bar, r.Max.y}}, rgb(0xFFFFFF), 0.0f);
  view.rect_overrides.insert_or_assign(std::string(name) + "__Panel1",
                                       ImRect{r.Min, {r.Min.x + shown, r.Max.y}});
  view.rect_overrides.insert_or_assign(std::string(name) + "__Panel2",
                                       ImRect{{r.Min.x + shown + bar, r.Min.y}, r.Max});
  return view;
}

}  // namespace haldora::editors::designer

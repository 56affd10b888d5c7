#include "haldora/editors/designer/readers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "haldora/i18n.hpp"

namespace haldora::editors::designer {
namespace {

constexpr std::string_view kForm = "$form";

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view last_segment(std::string_view text) {
  const auto dot = text.rfind('.');
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

std::string_view string_member(const nlohmann::json& object, std::string_view key) {
  const auto& value = member(object, key);
  return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view{};
}

[[noreturn]] void unknown_control(const FormView& view, std::string_view control_name) {
  std::fputs(fmt::format("unknown {} control {}\n", view.name, control_name).c_str(), stderr);
  std::abort();
}

bool is_strip_item_type(std::string_view type) {
  return type.size() >= 9 && type.starts_with("ToolStrip") && type != "ToolStrip" && type != "ToolStripEx" &&
         type != "ToolStripContainer";
}

const nlohmann::json& order_list(const FormView& view, std::string_view container) {
  return member(member(view.form(), "order"), container);
}

constexpr ImU32 rgba(std::uint32_t rgb, std::uint32_t a = 255) {
  return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, a);
}

struct NamedColour {
  std::string_view name;
  ImU32 colour;
};

// The program's own table; LightSeaGreen and MediumTurquoise are its own
// shades, not the usual web values.
constexpr NamedColour kNamedColours[] = {
    {"Red", rgba(0xFF0000)},           {"Gray", rgba(0x808080)},          {"White", rgba(0xFFFFFF)},
    {"Black", rgba(0x000000)},         {"Window", rgba(0xFFFFFF)},        {"Silver", rgba(0xC0C0C0)},
    {"Control", rgba(0xF0F0F0)},       {"Crimson", rgba(0xDC143C)},       {"DarkCyan", rgba(0x008B8B)},
    {"LightGray", rgba(0xD3D3D3)},     {"Highlight", rgba(0x0078D7)},     {"WindowText", rgba(0x000000)},
    {"ButtonFace", rgba(0xF0F0F0)},    {"WhiteSmoke", rgba(0xF5F5F5)},    {"ControlText", rgba(0x000000)},
    {"ControlDark", rgba(0xA0A0A0)},   {"Transparent", IM_COL32(0, 0, 0, 0)},
    {"ControlLight", rgba(0xE3E3E3)},  {"MidnightBlue", rgba(0x191970)},  {"LightSeaGreen", rgba(0x1DA099)},
    {"PaleTurquoise", rgba(0xAFEEEE)}, {"HighlightText", rgba(0xFFFFFF)}, {"MediumTurquoise", rgba(0x41BCB8)},
};

}  // namespace

std::string_view control_prop_in(const FormView& view, const nlohmann::json& control, std::string_view control_name,
                                 std::string_view property) {
  if (!view.text_overrides.empty()) return control_prop(view, control_name, property);
  const auto& value = member(member(control, "p"), property);
  return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view{};
}

std::optional<float> parse_real(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return static_cast<float>(value);
}

std::optional<unsigned long long> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view control_type(const FormView& view, std::string_view control_name) {
  return string_member(view.control(control_name), "type");
}

std::string_view control_parent(const FormView& view, std::string_view control_name) {
  return string_member(view.control(control_name), "parent");
}

namespace {

// The rectangle of a control and its stored size (the form's for "$form",
// 0 x 0 for the empty name), so that a child reads its parent's size from
// the same look-up.
struct Placed {
  ImRect rect;
  ImVec2 stored;
};

Placed place(const FormView& view, std::string_view name) {
  if (name.empty()) return {view.area, {0.0f, 0.0f}};
  if (name == kForm) return {view.area, {json_number_at(view.form(), "size", 0), json_number_at(view.form(), "size", 1)}};
  const auto& control = view.control(name);
  const ImVec2 own{json_number_at(control, "size", 0), json_number_at(control, "size", 1)};
  if (const auto it = view.rect_overrides.find(name); it != view.rect_overrides.end()) return {it->second, own};
  if (!control.is_object()) unknown_control(view, name);

  const std::string_view parent = string_member(control, "parent");
  const Placed outer = place(view, parent);
  const ImRect& r = outer.rect;
  float x = json_number_at(control, "xy", 0);
  float y = json_number_at(control, "xy", 1);
  float w = own.x;
  float h = own.y;
  const float dw = (r.Max.x - r.Min.x) - outer.stored.x;
  const float dh = (r.Max.y - r.Min.y) - outer.stored.y;
  const std::string_view type = string_member(control, "type");

  std::string_view dock = last_segment(control_prop_in(view, control, name, "Dock"));
  if (dock.empty() && (type == "ToolStripContentPanel" || (name.size() >= 12 && name.ends_with("ContentPanel")))) {
    dock = "Fill";
  }
  if (dock == "Top") {
    w += dw;
  } else if (dock == "Bottom") {
    y += dh;
    w += dw;
  } else if (dock == "Left") {
    h += dh;
  } else if (dock == "Right") {
    x += dw;
    h += dh;
  } else if (dock == "Fill") {
    w += dw;
    h += dh;
  } else {
    const std::string_view anchor = control_prop_in(view, control, name, "Anchor");
    if (anchor.find("Right") != std::string_view::npos) {
      if (anchor.find("Left") != std::string_view::npos) {
        w += dw;
      } else {
        x += dw;
      }
    }
    if (anchor.find("Bottom") != std::string_view::npos) {
      if (anchor.find("Top") != std::string_view::npos) {
        h += dh;
      } else {
        y += dh;
      }
    }
  }

  if (is_strip_item_type(type) && !control_prop(view, parent, "Name").empty() && parent != kForm) {
    const float grip = strip_has_grip(view, parent) ? 8.0f : 3.0f;
    const auto& items = order_list(view, parent);
    const float needed = grip + strip_items_width(view, items);
    const float right = std::isnan(view.area.Max.x) ? r.Max.x : std::min(r.Max.x, view.area.Max.x);
    const float available = right - r.Min.x + 0.5f;
    const bool collapsed = needed > available;
    x = grip;
    if (items.is_array()) {
      for (const auto& entry : items) {
        if (!entry.is_string()) continue;
        const auto& entry_name = entry.get_ref<const std::string&>();
        if (entry_name == name) break;
        if (control_visible(view, entry_name)) x += strip_item_width(view, entry_name, collapsed);
      }
    }
    w = strip_item_width(view, name, collapsed);
    y = 1.0f;
    if (type == "ToolStripTextBox" || type == "ToolStripComboBox") {
      y = 5.0f;
      h = 21.0f;
    }
  }

  const ImVec2 min{r.Min.x + x, r.Min.y + y};
  const auto extent = [](float v) { return v > 0.0f ? v : 0.0f; };  // negative and NaN count as 0
  return {{min, {min.x + extent(w), min.y + extent(h)}}, own};
}

}  // namespace

ImRect control_rect(const FormView& view, std::string_view control_name) {
  // The form's own rectangle is the area, whatever the overrides hold.
  if (control_name == kForm || control_name.empty()) return view.area;
  return place(view, control_name).rect;
}

bool control_visible(const FormView& view, std::string_view control_name) {
  std::string_view current = control_name;
  for (int guard = 0; guard < 4096; ++guard) {
    if (current == kForm || current.empty()) return true;
    bool forced_visible = false;
    if (const auto it = view.visible_overrides.find(current); it != view.visible_overrides.end()) {
      if (!it->second) return false;
      forced_visible = true;
    }
    const auto& control = view.control(current);
    if (!forced_visible && control_prop_in(view, control, current, "Visible") == "false") return false;
    const auto& parent = member(control, "parent");
    if (!parent.is_string() || parent.get_ref<const std::string&>().empty()) return false;
    current = parent.get_ref<const std::string&>();
  }
  return false;  // a parent cycle: never in the tree that the form shows
}

FontChoice font_choice(std::string_view text, std::string_view type) {
  using winforms::FormFontFamily;
  if (text.empty()) {
    if (type.size() > 8 && type.starts_with("ToolStrip")) return {FormFontFamily::SegoeUi, 9.0f};
    return {FormFontFamily::MsSansSerif, 8.25f};
  }
  const bool segoe = text.find("Segoe") != std::string_view::npos;
  const bool bold = text.find("Bold") != std::string_view::npos;
  FontChoice choice;
  choice.family = segoe ? (bold ? FormFontFamily::SegoeUiBold : FormFontFamily::SegoeUi)
                        : (bold ? FormFontFamily::MsSansSerifBold : FormFontFamily::MsSansSerif);
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return choice;
  std::string_view piece = text.substr(comma + 1);
  const auto next = piece.find(',');
  if (next != std::string_view::npos) {
    piece = piece.substr(0, next);
  } else if (const auto close = piece.find(')'); close != std::string_view::npos) {
    piece = piece.substr(0, close);
  }
  piece = trim(piece);
  // Only the designer's lower-case suffix is taken off.
  while (!piece.empty() && piece.back() == 'f') piece.remove_suffix(1);
  if (const auto size = parse_real(piece)) choice.points = *size;
  return choice;
}

gui::FontId control_font(const FormView& view, gui::DrawArea& area, std::string_view control_name) {
  const FontChoice choice =
      font_choice(control_prop(view, control_name, "Font"), control_type(view, control_name));
  return winforms::form_font(area.context(), choice.family, choice.points);
}

ImU32 control_fore_color(const FormView& view, std::string_view control_name) {
  std::string_view current = control_name;
  for (int guard = 0; guard < 4096 && current != kForm && !current.empty(); ++guard) {
    if (const auto colour = parse_form_color(control_prop(view, current, "ForeColor"))) return *colour;
    current = control_parent(view, current);
  }
  return rgba(0x000000);
}

std::optional<ImU32> parse_form_color(std::string_view text) {
  const std::string_view name = last_segment(text);
  if (name.size() >= 3 && name.size() <= 15) {
    for (const auto& named : kNamedColours) {
      if (named.name == name) return named.colour;
    }
  }
  const auto open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view inside = text.substr(open + 1);
  while (!inside.empty() && inside.back() == ')') inside.remove_suffix(1);
  std::vector<std::uint32_t> numbers;
  while (true) {
    const auto comma = inside.find(',');
    const std::string_view piece = trim(inside.substr(0, comma));
    if (const auto value = parse_unsigned(piece); value && *value <= 255) {
      numbers.push_back(static_cast<std::uint32_t>(*value));
    }
    if (comma == std::string_view::npos) break;
    inside.remove_prefix(comma + 1);
  }
  if (numbers.size() == 3) return IM_COL32(numbers[0], numbers[1], numbers[2], 255);
  if (numbers.size() != 4) return std::nullopt;
  const std::uint32_t a = numbers[0];
  if (a == 0) return IM_COL32(0, 0, 0, 0);
  if (a == 255) return IM_COL32(numbers[1], numbers[2], numbers[3], 255);
  const auto premultiply = [a](std::uint32_t c) {
    const std::uint32_t t = c * a + 128;
    return (t + (t >> 8)) >> 8;
  };
  return IM_COL32(premultiply(numbers[1]), premultiply(numbers[2]), premultiply(numbers[3]), a);
}

std::optional<std::string> control_image(const FormView& view, std::string_view control_name) {
  const std::string_view text = control_prop(view, control_name, "Image");
  constexpr std::string_view kGet = "GetObject(\"";
  if (const auto at = text.find(kGet); at != std::string_view::npos) {
    std::string_view key = text.substr(at + kGet.size());
    key = key.substr(0, key.find('"'));
    const auto& cls = member(view.form(), "class");
    if (!cls.is_string()) return std::nullopt;
    return cls.get_ref<const std::string&>() + "/" + std::string(key);
  }
  constexpr std::string_view kResources = "Resources.";
  if (const auto at = text.find(kResources); at != std::string_view::npos) {
    std::string_view piece = text.substr(at + kResources.size());
    piece = piece.substr(0, piece.find(kResources));
    return "FenwyrApps.Properties.Resources/" + std::string(piece);
  }
  return std::nullopt;
}

bool strip_has_grip(const FormView& view, std::string_view control_name) {
  const std::string_view type = control_type(view, control_name);
  if (type != "ToolStripEx" && type != "ToolStrip") return false;
  const std::string_view grip = control_prop(view, control_name, "GripStyle");
  return grip.size() < 7 || !grip.ends_with(".Hidden");
}

float strip_items_width(const FormView& view, const nlohmann::json& order) {
  float total = 0.0f;
  if (!order.is_array()) return total;
  for (const auto& entry : order) {
    if (!entry.is_string()) continue;
    const auto& name = entry.get_ref<const std::string&>();
    if (control_visible(view, name)) total += json_number_at(view.control(name), "size", 0);
  }
  return total;
}

float strip_item_width(const FormView& view, std::string_view item_name, bool collapsed) {
  if (collapsed) {
    if (const auto icon = strip_icon_width(view, item_name)) return *icon;
  }
  return json_number_at(view.control(item_name), "size", 0);
}

std::optional<float> strip_icon_width(const FormView& view, std::string_view control_name) {
  const std::string_view type = control_type(view, control_name);
  const bool with_arrow = type == "ToolStripDropDownButton" || type == "ToolStripSplitButton";
  if (type != "ToolStripButton" && !with_arrow) return std::nullopt;
  const std::string_view display = control_prop(view, control_name, "DisplayStyle");
  if (display.ends_with(".Text") || display.ends_with(".Image")) return std::nullopt;
  if (!control_image(view, control_name)) return std::nullopt;
  if (trim(control_text_label(view, control_name)).empty()) return std::nullopt;
  const auto& size = member(view.control(control_name), "size");
  float height = 23.0f;
  if (size.is_array() && size.size() > 1 && size[1].is_number()) height = json_number(size[1]);
  return std::max(height, 23.0f) + (with_arrow ? 9.0f : 0.0f);
}

std::string control_text_label(const FormView& view, std::string_view control_name) {
  const std::string_view text = control_prop(view, control_name, "Text");
  std::string caption;
  const auto literal = nlohmann::json::parse(text, nullptr, false);
  if (!literal.is_discarded() && literal.is_string()) {
    caption = literal.get<std::string>();
  } else {
    caption.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.substr(i, 4) == "\\r\\n") {
        caption += '\n';
        i += 3;
      } else {
        caption += text[i];
      }
    }
  }
  return std::string(i18n::tr(std::string_view(caption)));
}

}  // namespace haldora::editors::designer

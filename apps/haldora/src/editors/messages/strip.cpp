// The message panes' tool strip.

#include "editors/messages/strip.hpp"

#include <imgui.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/winforms/painting.hpp"

namespace haldora::editors::messages::look {
namespace {

namespace wf = winforms;

float text_width(gui::GuiContext& context, const gui::FontId& font, std::string_view text) {
  const gui::ResolvedFont resolved = wf::resolve_font(context, font);
  if (resolved.font == nullptr) return 0.0f;
  return resolved.font->CalcTextSizeA(resolved.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

}  // namespace

void fit_strip_captions(designer::FormView& view, const designer::FormView& stored, gui::DrawArea& area,
                        std::span<const StripItem> items) {
  float shift = 0.0f;
  for (const StripItem& item : items) {
    if (!designer::control_visible(view, item.name)) continue;
    ImRect rect = designer::control_rect(view, item.name);
    rect.Min.x += shift;
    rect.Max.x += shift;
    const bool image_alone = designer::control_prop(view, item.name, "DisplayStyle").ends_with(".Image");
    if (designer::control_type(view, item.name) != "ToolStripSeparator" && !image_alone) {
      const gui::FontId font = designer::control_font(view, area, item.name);
      const std::string laid_out =
          item.laid_out ? std::string(*item.laid_out) : designer::control_text_label(stored, item.name);
      const float more = std::ceil(text_width(area.context(), font, designer::control_text_label(view, item.name)) -
                                   text_width(area.context(), font, laid_out));
      if (more > 0.0f) {
        rect.Max.x += more;
        shift += more;
      }
    }
    view.rect_overrides[std::string(item.name)] = rect;
  }
}

gui::Response strip_button(const designer::FormView& view, const gui::DrawArea& area, std::string_view control,
                           bool enabled) {
  gui::DrawArea button_area = area;
  if (!enabled) button_area.disable();
  return designer::image_button(view, button_area, control);
}

std::optional<std::size_t> strip_menu(const char* popup, std::span<const std::string_view> entries) {
  if (!ImGui::BeginPopup(popup)) return std::nullopt;
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string label(entries[i]);
    if (ImGui::MenuItem(label.c_str())) chosen = i;
  }
  if (chosen) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return chosen;
}

void toggle_menu_under(const char* popup, const gui::Response& button) {
  if (!button.clicked) return;
  if (ImGui::IsPopupOpen(popup)) {
    ImGui::ClosePopupToLevel(0, true);
  } else {
    ImGui::OpenPopup(popup);
  }
}

}  // namespace haldora::editors::messages::look

#include "haldora/gui/hover.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "haldora/gui/fonts.hpp"

namespace haldora::gui {

ImFont* hover_face() {
  ImFont* form = registered_form_font(*ImGui::GetIO().Fonts, kFormFontPoints[0]);
  return form != nullptr ? form : ImGui::GetFont();
}

ImFont* hover_bold_face() { return registered_form_bold_font(*ImGui::GetIO().Fonts); }

HoverBox::HoverBox() : keep_alpha_(GImGui->Style.Alpha) {
  GImGui->Style.Alpha = 1.0f;
  ImGui::BeginTooltip();
  ImFont* face = hover_face();
  pushed_ = face != nullptr && face != ImGui::GetFont();
  if (pushed_) ImGui::PushFont(face);
}

HoverBox::~HoverBox() {
  if (pushed_) ImGui::PopFont();
  ImGui::EndTooltip();
  GImGui->Style.Alpha = keep_alpha_;
}

void hover_box(std::string_view text) {
  if (text.empty()) return;
  const HoverBox box;
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

}  // namespace haldora::gui

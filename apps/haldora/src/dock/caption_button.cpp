#include "dock/caption_button.hpp"

namespace haldora::dock {

bool hand_made_button(const ImRect& rect, ImGuiID id, bool* hovered, bool* held) {
  ImGui::KeepAliveID(id);
  if (!ImGui::ItemAdd(rect, id)) return false;
  return ImGui::ButtonBehavior(rect, id, hovered, held);
}

CaptionButtonResponse captioned_panel(const ImRect& bar, std::string_view pane_identity, bool active,
                                      ImDrawList& painter, int position, std::string_view key) {
  CaptionButtonResponse r;
  const float cx = bar.Max.x - 10.0f - 18.0f * static_cast<float>(position);
  const float cy = (bar.Min.y + bar.Max.y) * 0.5f;
  ImRect square(cx - 8.0f, cy - 8.0f, cx + 8.0f, cy + 8.0f);
  square.ClipWithFull(ImRect(painter.GetClipRectMin(), painter.GetClipRectMax()));
  r.rect = square;
  // The identity does not lean on the ID stack, so a button is the same
  // button wherever its pane is drawn, and two panes never share one.
  const ImGuiID salt = ImHashStr("pane-header");
  const ImGuiID pane = ImHashData(pane_identity.data(), pane_identity.size(), salt);
  r.id = ImHashStr(key.data(), key.size(), pane);
  if (square.GetWidth() <= 0.0f || square.GetHeight() <= 0.0f) return r;
  r.clicked = hand_made_button(square, r.id, &r.hovered, &r.held);
  if (r.hovered) painter.AddRectFilled(square.Min, square.Max, active ? kActiveCaptionHover : kCaptionHover);
  return r;
}

}  // namespace haldora::dock

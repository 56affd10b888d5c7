#include "bus_editor/widgets/validation_message.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"

namespace haldora::bus_editor::widgets {

namespace wf = editors::winforms;

namespace {

constexpr ImU32 kMessageColour = wf::rgb(0xDC143C);
constexpr float kEdge = 2.0f;

}  // namespace

MessagePlace message_place(float x, float y, float left, float right, float text_width) {
  float icon_x = x;
  if (x + kMessageIcon + text_width > right - kEdge)
    icon_x = std::max(right - kEdge - kMessageIcon - text_width, left + kEdge);
  MessagePlace place;
  place.icon = ImRect({icon_x, y}, {icon_x + kMessageIcon, y + kMessageIcon});
  place.text_at = {icon_x + kMessageIcon, y};
  place.wrap = std::max(right - kEdge - icon_x - kMessageIcon, kMessageMinWrap);
  return place;
}

MessagePlace paint_message(gui::DrawArea& area, float x, float y, float left, float right, std::string_view text) {
  gui::GuiContext& context = area.context();
  const gui::FontId font = wf::form_font(context, wf::FormFontFamily::MsSansSerif, 9.0f);
  const float width = wf::layout_text(context, text, font, kMessageColour, false, 0.0f).size.x;
  const MessagePlace place = message_place(x, y, left, right, width);
  wf::paint_glyph(area.painter(), place.icon, 2);
  wf::paint_text(area.painter(), place.text_at, wf::layout_text(context, text, font, kMessageColour, true, place.wrap));
  return place;
}

ImGuiID message_id(std::string_view name) {
  const ImGuiID salt = ImHashStr("haldora-bus-error");
  // A size of 0 would make the hash read up to a zero byte.
  return name.empty() ? salt : ImHashStr(name.data(), name.size(), salt);
}

void validation_message(gui::DrawArea& area, std::string_view name, ImVec2 at, float left, float right,
                        std::optional<std::string>& message) {
  const ImGuiID id = message_id(name);
  gui::ContextMemory& memory = area.memory();
  if (!message) {
    memory.remove<ShownMessage>(id);
    return;
  }
  const double now = ImGui::GetTime();
  std::optional<ShownMessage> shown = memory.read<ShownMessage>(id);
  if (!shown || shown->text != *message) {
    shown = ShownMessage{*message, now};
    memory.insert(id, *shown);
  }
  const double left_for = shown->start + kMessageSeconds - now;
  if (left_for > 0.0) {
    paint_message(area, at.x, at.y, left, right, *message);
    const auto delay = std::chrono::milliseconds(static_cast<long long>(std::ceil(left_for * 1000.0)));
    area.context().request_repaint_after(delay);
    return;
  }
  message.reset();
  memory.remove<ShownMessage>(id);
}

}  // namespace haldora::bus_editor::widgets

/*
 * Draws a picture by its address through the context's texture loading and returns the answer,
 * with a red outline and the error on hover when there is no ready texture.
 */
#include "haldora/gui/image.hpp"
#include "haldora/gui/hover.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace haldora::gui {

TextureLoad image(GuiContext& context, std::string_view address, ImVec2 size, const TextureOptions& options) {
  const ImGuiIO& io = ImGui::GetIO();
  const float scale = std::max(io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y);
  SizeHint hint = SizeHint::of_scale(scale > 0.0f ? scale : 1.0f);
  if (size.x > 0.0f && size.y > 0.0f) {
    // The given size is in logical units, the hint in framebuffer pixels: 24 by 24 at scale 2 asks
    // for 48 by 48.
    hint = SizeHint::of_size(static_cast<std::uint32_t>(std::lround(size.x * hint.scale)),
                             static_cast<std::uint32_t>(std::lround(size.y * hint.scale)));
  }
  auto answer = context.load_texture(address, options, hint);
  if (size.x <= 0.0f || size.y <= 0.0f) size = {answer.width, answer.height};
  if (answer.state == TextureLoad::State::Ready && answer.texture) {
    ImGui::Image(answer.texture->manager()->draw_id(answer.texture->id()), size);
  } else {
    // Read before Dummy, which moves the cursor on. The least side of 8 keeps the outline visible
    // when no size is known.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 box{std::max(size.x, 8.0f), std::max(size.y, 8.0f)};
    ImGui::Dummy(box);
    ImGui::GetWindowDrawList()->AddRect(at, {at.x + box.x, at.y + box.y}, IM_COL32(200, 40, 40, 255));
    if (ImGui::IsItemHovered()) gui::hover_box(answer.error);
  }
  return answer;
}

}  // namespace haldora::gui

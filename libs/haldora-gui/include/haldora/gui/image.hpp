#pragma once
// An image widget for image addresses: asks the context's texture loaders
// for the pixel size it paints into and draws the texture at the size in
// points the caller gives (the loader's display size when none is given).

#include <imgui.h>

#include <string_view>

#include "haldora/gui/context.hpp"

namespace haldora::gui {

// Returns the loader's answer; a failure is drawn as a framed placeholder
// whose hover text is the failure text.
TextureLoad image(GuiContext& context, std::string_view address, ImVec2 size = {0.0f, 0.0f},
                  const TextureOptions& options = TextureOptions::linear());

}  // namespace haldora::gui

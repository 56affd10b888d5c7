#pragma once
// The frame of the log conversion window: the stored form FormZVD laid over
// the pane's area in the form look, its tool strip's band, and the convert
// and export window drawn inside it.

#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "library/entry.hpp"
#include "logs/pickers.hpp"

namespace haldora::project::scheme {

inline constexpr float kLogStripBand = 40.0f;

// Where the frame put the form and its strip band.
struct DataLogFrame {
  ImRect form;
  ImRect strip;
};

// The form's and the strip's rectangles for an area (the strip band is 40
// high under the form's top, as wide as the form's "toolStrip1").
DataLogFrame data_log_frame(const ImRect& area);

// One frame of the window into the current toolkit window's area.
DataLogFrame data_log_toolbar(gui::DrawArea& area, logs::LogsPane& pane, const gui::GuiContextHandle& context,
                              const std::vector<haldora::library::LibraryEntry>& library,
                              logs::pickers::ConvertWindowDrawn* drawn = nullptr);

}  // namespace haldora::project::scheme

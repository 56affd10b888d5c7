#pragma once
// Form buttons with fixed pictures, over the form-look push button. Each
// disables its region first when the owner's flag is off, so that it is
// drawn greyed and does not react.

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::winforms {

inline constexpr std::string_view kSaveLogPicture = "Voverorodovo.Windows.FormTrace/btnSave.Image";
inline constexpr std::string_view kLiveDataPicture = "Voverorodovo.Windows.FormTrace/btnLiveData.Image";

// "Export Log" (translated) with the save picture.
gui::Response export_log_button(gui::DrawArea& area, const ImRect& rect, bool enabled);
// The save picture with the owner's caption (drawn as given).
gui::Response captioned_save_button(gui::DrawArea& area, const ImRect& rect, std::string_view caption, bool enabled);
// A toggle with the live-data picture and the owner's caption, drawn
// pressed while `on`.
gui::Response live_toggle_button(gui::DrawArea& area, const ImRect& rect, std::string_view caption, bool on,
                                 bool enabled);

}  // namespace haldora::editors::winforms

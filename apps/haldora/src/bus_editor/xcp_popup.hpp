#pragma once
// The bus editor window's XCP popup.

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bus_editor/state.hpp"
#include "editors/xcp/editor.hpp"

namespace haldora::bus_editor {

inline constexpr std::string_view kPreparingXcp = "Preparing the XCP module";
inline constexpr std::string_view kXcpPrepared = "Prepared the XCP module";

// Starts the XCP editor's preparation as a job that holds the project
// against edits while `work` (which copies the project itself) runs; its
// failure text becomes the job's. False while another job holds the project.
bool start_xcp_preparation(app::App& app, std::function<std::optional<std::string>()> work);

// What the XCP editor of CAN bus `bus` works on: the open project, its
// schema when one was loaded, and the preparation as a project job.
editors::xcp::XcpEditorArgs xcp_editor_args(app::App& app, std::uint8_t bus);

XcpPanelOutcome show_xcp_popup(app::App& app, gui::DrawArea& area, const BusEditorSelection& selection, ImVec2 at);
// Drops the popup's opening and any running preparation.
void forget_xcp_popup(gui::GuiContext& context);

}  // namespace haldora::bus_editor

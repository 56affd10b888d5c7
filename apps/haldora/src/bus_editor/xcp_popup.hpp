#pragma once
// The bus editor window's XCP popup.

#include <imgui.h>

#include "bus_editor/state.hpp"

namespace haldora::bus_editor {

XcpPanelOutcome show_xcp_popup(app::App& app, gui::DrawArea& area, const BusEditorSelection& selection, ImVec2 at);
// Drops the popup's opening and any running preparation.
void forget_xcp_popup(gui::GuiContext& context);

}  // namespace haldora::bus_editor

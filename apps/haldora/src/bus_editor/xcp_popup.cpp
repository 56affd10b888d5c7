// The XCP module of a CAN bus: the XCP editor in its popup, drawn at the
// window's position in place of the bus editor window.

#include <imgui_internal.h>

#include "app/app.hpp"
#include "bus_editor/state.hpp"
#include "bus_editor/xcp_popup.hpp"
#include "editors/xcp/editor.hpp"
#include "haldora/i18n.hpp"
#include "project/jobs.hpp"

namespace haldora::bus_editor {

bool start_xcp_preparation(app::App& app, std::function<std::optional<std::string>()> work) {
  if (project::job_holds_project(app)) return false;
  project::jobs::JobStart start;
  start.label = std::string(kPreparingXcp);
  start.holds_project = true;
  project::jobs::start_job(app, std::move(start), [work = std::move(work)](project::JobSender& sender) mutable {
    if (std::optional<std::string> failure = work()) {
      sender.send(project::JobMessage(i18n::Text::known(std::move(*failure))));
    } else {
      sender.send(project::JobMessage(project::ProjectJobResult(project::job_result::StatusText{i18n::Text::tr(kXcpPrepared)})));
    }
  });
  return true;
}

editors::xcp::XcpEditorArgs xcp_editor_args(app::App& app, std::uint8_t bus) {
  namespace xcp = editors::xcp;
  xcp::XcpEditorArgs args;
  args.project = &app.project_window.project;
  args.bus = bus;
  // The preparation writes the configuration through the codec, which exists
  // only when the schema was loaded.
  if (app.project_window.codec) args.schema = xcp::XcpSchema{app.project_window.codec, {}};
  args.start_project_job = [&app](std::function<std::optional<std::string>()> work) {
    return start_xcp_preparation(app, std::move(work));
  };
  return args;
}

XcpPanelOutcome show_xcp_popup(app::App& app, gui::DrawArea& area, const BusEditorSelection& selection, ImVec2 at) {
  namespace xcp = editors::xcp;
  xcp::XcpEditorArgs args = xcp_editor_args(app, selection.interface_index);
  // Each opening of the window is a new anchor, so the popup starts afresh.
  const ImGuiID anchor = ImHashData(&app.bus_editor.counter, sizeof app.bus_editor.counter,
                                    ImHashStr("haldora.bus-editor.xcp-anchor"));
  xcp::XcpPanelResult out;
  xcp::show_xcp_panel(out, area, at.x, at.y, area.enabled(), anchor, args);
  app.scheme.window.popup_rect = out.rect;
  return {.changed = out.changed, .close = args.dismissed};
}

void forget_xcp_popup(gui::GuiContext& context) {
  if (auto state = context.memory().read<std::shared_ptr<editors::xcp::XcpEditorState>>(editors::xcp::xcp_popup_id())) {
    // A running preparation is dropped with the popup; its result is never applied.
    (*state)->preparation.reset();
    (*state)->popup = {};
  }
}

}  // namespace haldora::bus_editor

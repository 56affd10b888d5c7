// The Convert Logs pane in the pane registry, and the logs worker's poll,
// which applies the pane's job results every frame, shown or not.

#include <utility>

#include "app/app.hpp"
#include "logs/pickers.hpp"
#include "logs/worker.hpp"
#include "panes/families.hpp"
#include "project/scheme/log_toolbar.hpp"

namespace haldora::logs {

using namespace app::registration;

namespace {

pickers::ConvertWindowDrawn& drawing() {
  static pickers::ConvertWindowDrawn last;
  return last;
}

void body(PaneViewer& viewer, const PaneKind& pane) {
  ImGui::BeginChild("data_logs", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_HorizontalScrollbar);
  app::App* owner = viewer.context.app;
  if (viewer.context.bodies.data_logs) {
    viewer.context.bodies.data_logs();
  } else if (owner != nullptr && owner->context) {
    gui::DrawArea area = gui::DrawArea::current(*owner->context);
    project::scheme::data_log_toolbar(area, owner->logs, owner->context, owner->library.state.entries, &drawing());
  } else {
    app::title_only(viewer, pane);
  }
  ImGui::EndChild();
}

void poll(app::App& owner) {
  poll_logs_worker(owner.logs, owner.context);
  // The viewer opens what the pane asks to see and comes to the front.
  if (auto log = std::exchange(drawing().view_request, std::nullopt)) owner.dropped.log_views.push_back(std::move(*log));
}

}  // namespace

const pickers::ConvertWindowDrawn& pickers::last_pane_drawing() { return drawing(); }

std::vector<PaneDescription> pane_descriptions() {
  PaneDescription convert;
  convert.tag = PaneTag::DataLogs;
  convert.id = "DataLogs";
  convert.title = "Convert Logs";
  convert.menu_caption = "Convert Logs";
  convert.menu_order = 8;
  convert.floating_size_follows_area = true;
  convert.body_margin = 1.0f;
  convert.body = body;
  convert.poll = poll;
  return {convert};
}

}  // namespace haldora::logs

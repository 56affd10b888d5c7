// Connects the project window to the Tools and Configuration panes, the
// dock's editor panes and the bus editor's settings panel, every frame
// (the hooks hold the App's address, settled only once the program's state
// is made).

#include <imgui.h>

#include <string>

#include "app/app.hpp"
#include "bus_editor/xcp_popup.hpp"
#include "haldora/i18n.hpp"
#include "haldora/common/logger_model.hpp"
#include "project/account_store.hpp"
#include "project/item_editor_view.hpp"
#include "project/scheme/device_box.hpp"
#include "project/scheme/section.hpp"
#include "project/scheme_hooks.hpp"
#include "project/tools.hpp"
#include "project/tree_actions.hpp"

namespace haldora::project {

namespace {

std::optional<std::uint8_t> kind_of(std::uint8_t code) {
  if (code == haldora::scheme::kNoElement) return std::nullopt;
  return code;
}

// The scheme's state for this frame: the host's input, with what the
// scheme leaves handed back.
void draw_scheme(app::App& app, haldora::scheme::SchemeFrameInput& input) {
  if (!app.context) return;
  gui::GuiContext& context = *app.context;
  scheme::SchemePaneState state;
  state.selection = input.selection;
  state.project = &app.project_window.project;
  state.pending_action = input.action;
  state.pending_anchor = input.action_point;
  // A tool hovered in the palette already lights the boxes that take it;
  // only a real drag drops.
  state.dragged_kind = kind_of(input.highlighted);
  state.drop_kind = kind_of(input.dragged);
  state.editable = input.editable;
  state.show_encrypt = input.options[0];
  state.show_triggers = input.options[1] != 0;
  state.released = input.released;
  scheme::SchemeColumns columns;
  columns.section = [&](std::string_view caption, float height, std::span<const scheme::SchemeBox> boxes,
                        haldora::scheme::SchemeFrameInput&) {
    return scheme::scheme_section(context, state, caption, height, boxes);
  };
  columns.device_row = [&](haldora::scheme::SchemeFrameInput&) { scheme::device_settings_box(context, state); };
  // The sections and the box follow each other without gaps.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, 0.0f});
  scheme::scheme_pane(app.project_window.project, input, columns);
  ImGui::PopStyleVar();
  input.action = state.pending_action;
  input.action_point = state.pending_anchor;
  input.selection_point = state.selection_anchor;
}

}  // namespace

LoggerCapabilities logger_capabilities(const common::ModelInputCounts& counts, std::uint8_t model,
                                       const device::ConnectedLogger* logger) {
  LoggerCapabilities capabilities;
  capabilities.analog_inputs = counts.analog_inputs;
  capabilities.digital_inputs = counts.digital_inputs;
  capabilities.output_bus = counts.can_buses;
  // A connected logger says what its firmware can do (feature level 0:
  // before partitions); a model chosen without one runs a firmware that has
  // them.
  capabilities.partitions = logger == nullptr || logger->feature_flags[0] != 0;
  capabilities.key = model;
  return capabilities;
}

namespace {

std::uint8_t default_item_editor(app::App& app, gui::DrawArea& area, const ItemEditorInput& input) {
  if (input.project == nullptr) return 0;
  ItemEditorContext context{{input.editor, input.interface_index},
                            *input.project,
                            logger_capabilities(input.upload_options,
                                                common::selected_model().load(std::memory_order_relaxed),
                                                app.device.connected_logger ? &*app.device.connected_logger : nullptr),
                            app.context,
                            &app.triggers,
                            input.project_generation,
                            input.editable,
                            input.keys,
                            &account_store(app),
                            input.credentials,
                            &app.cloud_publish_request};
  draw_item_editor(area, context);
  return context.changed ? kEditorChanged : 0;
}

std::vector<haldora::scheme::SchemeInterface> scheme_interfaces(const haldora_model::project::Project& project) {
  std::vector<haldora::scheme::SchemeInterface> interfaces;
  for (const ProjectInterface& interface : project.interfaces) {
    haldora::scheme::SchemeInterface shown{static_cast<std::uint8_t>(interface.kind), interface.index, {}};
    for (const SchemeItem& item : interface.databases) shown.element_codes.push_back(item.flag);
    interfaces.push_back(std::move(shown));
  }
  return interfaces;
}

}  // namespace

void connect_scheme_hooks(app::App& app) {
  haldora::scheme::SchemeFamily& family = app.scheme;
  family.window.interfaces = scheme_interfaces(app.project_window.project);
  family.hooks.apply_action = [&app](const ProjectAction& action) { apply_action(app, action); };
  family.tools_hooks.tools_palette = [&app] {
    if (!app.context) return haldora::scheme::kNoTool;
    const auto* project = app.project_window.configuration_loaded ? &app.project_window.project : nullptr;
    return scheme::tools_pane(*app.context, ImGui::GetContentRegionAvail().x, project).tool;
  };
  family.hooks.scheme_contents = [&app](haldora::scheme::SchemeFrameInput& input) { draw_scheme(app, input); };
  if (!app.parts.bodies.project_pane) {
    app.parts.bodies.project_pane = [&app](std::uint8_t code, std::uint8_t index) {
      if (!app.context) return;
      gui::DrawArea area = gui::DrawArea::current(*app.context);
      show_pane_body(app, area, code, index);
    };
  }
  auto& seams = app.project_window.item_editor_seams;
  if (!seams.draw_item_editor) {
    seams.draw_item_editor = [&app](gui::DrawArea& area, const ItemEditorInput& input) {
      return default_item_editor(app, area, input);
    };
  }
  if (!seams.xcp_editor) {
    // An XCP module chosen in the project's tree or pane: the same editor the
    // bus editor window shows in its popup, drawn in place.
    seams.xcp_editor = [&app](gui::DrawArea& area, std::uint8_t can_index, ImGuiID region,
                              const ItemEditorInput&) -> std::uint8_t {
      editors::xcp::XcpEditorArgs args = bus_editor::xcp_editor_args(app, can_index);
      return editors::xcp::show_xcp_editor(area, args, region) ? kEditorChanged : 0;
    };
  }
  auto& pages = app.bus_editor.pages;
  if (!pages.item_settings) {
    pages.item_settings = [&app](gui::DrawArea& area, haldora_model::project::Project&,
                                 const bus_editor::ItemReference& item,
                                 const std::vector<haldora_services::rsa_keys::LoggerKey>&) {
      const EditorRef ref{item.kind, item.interface_index, item.module_kind, item.interface_kind};
      return item_settings_panel(area, app, ref) == kEditorChanged;
    };
  }
  if (!pages.item_title) {
    pages.item_title = [](const haldora_model::project::Project& project, const bus_editor::ItemReference& item) {
      const EditorRef ref{item.kind, item.interface_index, item.module_kind, item.interface_kind};
      return std::string(item_editor_title(item_editor_kind(ref, project.interfaces)));
    };
  }
}

}  // namespace haldora::project

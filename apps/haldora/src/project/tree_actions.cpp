#include "project/tree_actions.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "app/app.hpp"
#include "bus_editor/editable.hpp"
#include "dock/show.hpp"
#include "editors/messages/event_pane.hpp"
#include "haldora/bus_editor/widgets.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons/greyed.hpp"
#include "project/request.hpp"

namespace haldora::project {

namespace {

using haldora_model::buses::BusSettings;
using haldora_model::buses::InputSettings;
using haldora_model::buses::LinSettings;
using haldora_model::buses::PartitionSettings;

constexpr std::uint8_t kItemLevel = bus_editor::kModuleSelection;

// The bus editor's window takes the size of what it holds, and the item
// editors paint their forms by position without taking layout room: the
// room they painted is reserved after them, or the window stays at its
// smallest and shows a corner of the form.
class PaintedRoom {
 public:
  PaintedRoom() : painter_(*ImGui::GetWindowDrawList()), first_(painter_.VtxBuffer.Size) {}
  void reserve(ImVec2 origin) const {
    ImVec2 far = origin;
    for (int i = first_; i < painter_.VtxBuffer.Size; ++i) {
      far.x = std::max(far.x, painter_.VtxBuffer[i].pos.x);
      far.y = std::max(far.y, painter_.VtxBuffer[i].pos.y);
    }
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({std::ceil(far.x - origin.x), std::ceil(far.y - origin.y)});
  }

 private:
  ImDrawList& painter_;
  int first_;
};

void reset_item_editor(ProjectWindowState& window) {
  window.item_editor.body.reset();
  ++window.item_editor.resets;
}

// Kinds whose new item is selected and its editor opened.
bool selects_new_item(std::uint8_t kind) {
  return kind == 10 || kind == 15 || (kind >= 18 && kind <= 28) || kind == 30 || kind == 32 || kind == 33 ||
         kind == 34;
}

// The triggers, the periodic messages, the snapshots and a bus's event
// messages are edited in dock panes of their own, not in the bus editor's
// window: selecting such an item or page shows its pane, or the item's chip
// and the Triggers tile would open nothing.
void show_item_pane(app::App& app, const TreeSelection& selection) {
  const auto& interfaces = app.project_window.project.interfaces;
  const std::optional<EditorRef> ref = editor_ref(selection, interfaces);
  if (!ref) return;
  using dock::PaneTag;
  switch (item_editor_kind(*ref, interfaces)) {
    case 12: dock::show_tab(app.dock, {PaneTag::Triggers, 0}); break;
    case 9: dock::show_tab(app.dock, {PaneTag::Periodic, 0}); break;
    case 14: dock::show_tab(app.dock, {PaneTag::Snapshots, 0}); break;
    case 10: dock::show_tab(app.dock, {PaneTag::EventMessages, ref->index}); break;
    default: break;
  }
}

void select_new_item(app::App& app, const action::AddItem& add, std::size_t position) {
  const TreeSelection selection{kItemLevel, add.interface_index, add.interface_kind, position};
  auto& current = app.scheme.window.selection;
  if (!same_selection(current, selection)) {
    current = selection;
    reset_item_editor(app.project_window);
  }
  app.scheme.window.open_selection_editor = true;
  show_item_pane(app, selection);
}

void add_item(app::App& app, const action::AddItem& add) {
  ProjectWindowState& window = app.project_window;
  ProjectInterface* interface =
      find_interface(std::span<ProjectInterface>(window.project.interfaces), add.interface_kind, add.interface_index);
  if (interface == nullptr || !scheme::interface_allowed(*interface, add.item_kind)) return;
  add_scheme_item(*interface, add.item_kind);
  const std::size_t position = interface->databases.size() - 1;
  const std::uint8_t kind = add.item_kind;
  using K = SchemeItemKind;
  // The setting the new item stands for; Log All and Errors are only a
  // flag and keep the selection where it is.
  bool stop = false;
  bool select_now = false;
  std::visit(
      [&](auto& settings) {
        using S = std::decay_t<decltype(settings)>;
        if constexpr (std::is_same_v<S, BusSettings>) {
          if (kind == kind_byte(K::LogAll)) settings.log_all = 1, stop = true;
          if (kind == kind_byte(K::Errors)) settings.log_can_errors = 1, stop = true;
        } else if constexpr (std::is_same_v<S, LinSettings>) {
          if (kind == kind_byte(K::LinLogAll)) settings.log_all = 1, stop = true;
          if (kind == kind_byte(K::Schedule)) settings.master_mode = 1;
        } else if constexpr (std::is_same_v<S, InputSettings>) {
          if (kind == kind_byte(K::Gnss)) {
            haldora_model::project::default_gnss_items(settings);
            select_now = true;
          }
        } else if constexpr (std::is_same_v<S, PartitionSettings>) {
          if (kind == kind_byte(K::LogAll)) settings.log_all = 1, stop = true;
        }
      },
      interface->settings);
  window.project_modified = true;
  if (stop) return;
  if (select_now || selects_new_item(kind)) select_new_item(app, add, position);
}

void delete_item(app::App& app, const action::DeleteItem& remove) {
  ProjectWindowState& window = app.project_window;
  if (auto refusal = tree::delete_item(window.project, remove.interface_kind, remove.interface_index, remove.position)) {
    window.project_dialog = dialog::Information{std::move(*refusal)};
    return;
  }
  window.project_modified = true;
  const TreeSelection& selected = app.scheme.window.selection;
  if (selected.level != kItemLevel || selected.interface_kind != remove.interface_kind ||
      selected.interface_index != remove.interface_index)
    return;
  if (remove.position == selected.element_index) {
    select_tree_item(app, TreeSelection{});
  } else if (remove.position < selected.element_index) {
    // The same item, one place up: its editor keeps its state.
    --app.scheme.window.selection.element_index;
  }
}

std::optional<std::uint64_t> editor_counter(const ProjectWindowState& window, SettingsEditor editor,
                                            std::uint8_t index) {
  const bool by_interface = editor == 10 || editor == kXcpEditor;
  for (const auto& [key, counter] : window.editor_generations)
    if (key.first == editor && (!by_interface || key.second == index)) return counter;
  return std::nullopt;
}

ItemEditorInput editor_input(app::App& app, SettingsEditor editor, std::uint8_t index) {
  ProjectWindowState& window = app.project_window;
  ItemEditorInput input;
  input.editor = editor;
  input.interface_index = index;
  input.editable = bus_editor::project_editable(app);
  input.generations_counter = window.editor_generations_counter;
  input.editor_counter = editor_counter(window, editor, index);
  input.project = &window.project;
  input.project_generation = window.generation;
  input.upload_options = upload_options();
  input.state = &window.item_editor;
  return input;
}

}  // namespace

bool same_selection(const TreeSelection& a, const TreeSelection& b) { return a == b; }

void select_tree_item(app::App& app, const TreeSelection& selection) {
  TreeSelection& current = app.scheme.window.selection;
  if (same_selection(current, selection)) return;
  current = selection;
  reset_item_editor(app.project_window);
}

void apply_action(app::App& app, const ProjectAction& action) {
  const bool editable = bus_editor::project_editable(app);
  std::visit(
      [&](const auto& chosen) {
        using A = std::decay_t<decltype(chosen)>;
        if constexpr (std::is_same_v<A, action::SelectItem>) {
          select_tree_item(app, chosen.selection);
          show_item_pane(app, chosen.selection);
        } else if (!editable) {
          return;
        } else if constexpr (std::is_same_v<A, action::AddItem>) {
          add_item(app, chosen);
        } else if constexpr (std::is_same_v<A, action::DeleteItem>) {
          delete_item(app, chosen);
        } else {
          auto& flag = app.project_window.project.general.live_all_can_to_usb;
          flag = flag != 0 ? 0 : 1;
          app.project_window.project_modified = true;
        }
      },
      action);
}

common::ModelInputCounts upload_options() { return common::model_input_counts(); }

ImGuiID editor_region_id(const gui::DrawArea& area, SettingsEditor editor, std::uint8_t index) {
  const bool per_interface = editor <= 8 || editor == 10;
  const std::uint64_t key = (std::uint64_t{editor} << 8) | (per_interface ? index : 0u);
  return area.make_id("item-editor", key);
}

std::uint8_t item_editor_id(gui::DrawArea& area, app::App& app, SettingsEditor editor, std::uint8_t index,
                            ItemEditorInput input) {
  const ItemEditorSeams& seams = app.project_window.item_editor_seams;
  input.editor = editor;
  input.interface_index = index;
  if (editor == kXcpEditor) {
    if (!seams.xcp_editor) return 0;
    return seams.xcp_editor(area, index, area.make_id("xcp-editor", index), input);
  }
  gui::DrawArea region = area.child(area.rect(), editor_region_id(area, editor, index));
  region.set_cursor(area.cursor());
  const std::uint8_t result = seams.draw_item_editor ? seams.draw_item_editor(region, input) : 0;
  // An OK of an input form raises the shared form flag while the editor
  // draws; the editor has applied its copy by now, and the edit ends. The
  // flag is left for the host that drew the editor: the bus editor window
  // takes it as its close request, a pane takes it once the body is drawn.
  if (editors::winforms::shared_form_flag(area.context())) reset_item_editor(app.project_window);
  return result;
}

std::uint8_t item_settings_panel(gui::DrawArea& area, app::App& app, const EditorRef& ref) {
  ProjectWindowState& window = app.project_window;
  const SettingsEditor editor = item_editor_kind(ref, window.project.interfaces);
  if (editor == kNoEditor) {
    ImGui::SetCursorScreenPos(area.cursor());
    ImGui::TextUnformatted(i18n::tr(kNoSettingsText));
    return 0;
  }
  const std::uint8_t index = ref.node == 1 ? 0 : ref.index;
  ItemEditorInput input = editor_input(app, editor, index);
  input.ref = ref;
  const ItemEditorSeams& seams = window.item_editor_seams;
  if (editor == 15) {
    input.keys = seams.logger_keys ? seams.logger_keys() : haldora_services::rsa_keys::cached_logger_keys();
  }
  if (editor == 16 || editor == 17) {
    if (seams.credential_store) {
      input.credentials = seams.credential_store();
    } else {
      // Opened once per GUI thread and reused.
      thread_local const std::optional<haldora_model::credential_store::CredentialStore> store =
          haldora_model::credential_store::shared_store();
      input.credentials = store;
    }
  }
  const PaintedRoom room;
  const std::uint8_t result = item_editor_id(area, app, editor, index, std::move(input));
  room.reserve(area.rect().Min);
  return result;
}

// The editor number the dock's event messages panes are opened with.
constexpr SettingsEditor kEventMessagesPane = 10;

void show_pane_body(app::App& app, gui::DrawArea& area, SettingsEditor editor, std::uint8_t index) {
  ProjectWindowState& window = app.project_window;
  ItemEditorInput input = editor_input(app, editor, index);
  input.ref = EditorRef{0, index, 0, 0};
  // Fresh widget identities whenever one of the counters moves.
  const std::uint64_t counters[] = {editor, index, input.generations_counter,
                                    input.editor_counter.value_or(~std::uint64_t{0})};
  const ImGuiID id = ImHashData(counters, sizeof counters, area.make_id("pane-editor"));
  std::uint8_t result = 0;
  // An OK raised before this body (the bus editor window's) is not this
  // pane's to take.
  const bool raised_before = editors::winforms::shared_form_flag(area.context());
  ImGui::SetCursorScreenPos(area.cursor());
  if (ImGui::BeginChild(id, ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_NoBackground)) {
    gui::DrawArea child = gui::DrawArea::current(area.context());
    if (editor == kEventMessagesPane) {
      // The dock's "Event messages CAN n" pane keeps the bus's event
      // messages; the item editor of a CAN item shows the bus's own form.
      if (!input.editable) child.disable();
      child.set_cursor(area.cursor());
      const bool changed =
          app.context && editors::messages::event_messages_host(child, app.context, window.project, index);
      result = changed && input.editable ? kEditorChanged : 0;
    } else {
      result = item_editor_id(child, app, editor, index, std::move(input));
    }
  }
  ImGui::EndChild();
  // Taken here, after the body: never taken, every later frame would apply
  // the form's copy again.
  if (!raised_before) (void)bus_editor::widgets::take_shared_form_flag(area.context());
  if (result == kEditorChanged) {
    window.project_modified = true;
    haldora_model::project::prune_orphan_triggers(window.project);
  }
}

namespace scheme {

bool delete_menu_entry(gui::GuiContext& context, std::optional<ProjectAction>& slot,
                       const action::DeleteItem& request) {
  const common::EntryResponse entry = common::menu_entry(i18n::tr("Delete"), true);
  icons::paint_entry_icon(context, entry.rect, std::string_view(kDeleteIcon), true);
  if (!entry.clicked) return false;
  slot = ProjectAction{request};
  return true;
}

}  // namespace scheme

}  // namespace haldora::project

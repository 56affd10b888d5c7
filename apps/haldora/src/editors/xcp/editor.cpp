/*
 * Draws the XCP editor form, alone or inside a popup, and turns its input into a module change in
 * the project. Each draw checks the state kept in the context memory against a key of the project
 * source, builds the source list, lets the form body edit the state, then acts on Cancel and OK.
 * OK starts a preparation on a copy of the project. The worker leaves its result in a
 * mutex-guarded cell, and a later draw takes it out and applies it to the real project, so the
 * worker does not write to the project on screen.
 */
#include "editors/xcp/editor.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "editors/xcp/apply_job.hpp"
#include "editors/xcp/form.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "fenwyr_files/xml_net.hpp"
#include "haldora/common/forms.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/i18n.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora_model/project/archive.hpp"
#include "haldora_model/project/xcp.hpp"
#include "haldora/gui/front.hpp"
#include "platform/worker.hpp"

namespace haldora::common {
void request_form_close(gui::GuiContext& context) { context_flag(context); }
}  // namespace haldora::common

namespace haldora::editors::xcp {

namespace {

namespace xn = fenwyr_files::xml_net;

constexpr float kFormWidth = 800.0f;
constexpr float kFormHeight = 450.0f;

// Reads through args.project without a test, so the caller must have set it before drawing the
// editor.
XcpSourceKey key_of(const XcpEditorArgs& args) {
  return {args.revision, args.bus, args.project->name, args.project->source_file};
}

// Two sources without a file are equal when the rest agrees; one with a file and one without never
// are. The paths go through same_file_path rather than a plain text comparison.
bool same_key(const XcpSourceKey& a, const XcpSourceKey& b) {
  if (a.revision != b.revision || a.bus != b.bus || a.name != b.name) return false;
  if (a.path.has_value() != b.path.has_value()) return false;
  return !a.path || haldora_services::xcp::same_file_path(a.path->generic_string(), b.path->generic_string());
}

// Each side falls back by itself: a stored width of 900 with a height of 0 gives 900 by 450.
ImVec2 form_size() {
  const auto stored = haldora::common::stored_form_size("FormXCP");
  return {stored.first > 0 ? stored.first : kFormWidth, stored.second > 0 ? stored.second : kFormHeight};
}

// Compares contents, not just the position or name, so an A2L replaced at the same position or a
// rewritten saved module is noticed. With no source loaded the answer is false, which makes OK
// refuse.
bool source_unchanged(const XcpEditorSource& source, const Project& project) {
  if (const auto* a2l = std::get_if<XcpSourceA2l>(&source)) {
    if (a2l->position >= project.a2l_files.size()) return false;
    return haldora_services::xcp::stored_bytes(project.a2l_files[a2l->position]) == a2l->bytes;
  }
  if (const auto* saved = std::get_if<XcpSourceSaved>(&source)) {
    const auto* entry = haldora_model::project::find_entry(project.entries, saved->file_name);
    return entry != nullptr && entry->content == saved->content;
  }
  return false;
}

// Starts the preparation; the cell, or the refusal text.
std::expected<std::shared_ptr<PreparationCell>, std::string> start_job(gui::GuiContext& context,
                                                                        const XcpEditorArgs& args,
                                                                        const XcpEditorState& state,
                                                                        XcpOnCanSetup setup, XcpSchema schema) {
  // Shared between the editor state and the worker. Closing or resetting the editor drops only the
  // editor's share, so a worker still running writes into a live cell that nobody reads any more.
  auto cell = std::make_shared<PreparationCell>();
  XcpEditorSeams& seams = editor_seams();
  // Prepares on the copy it is given and leaves the result in the cell;
  // the failure text, nothing on success.
  auto prepare = [cell, job = seams.job, name = state.module_file_name, setup = std::move(setup),
                  schema = std::move(schema), can_bus = args.bus,
                  repainter = context.repainter()](Project copy) mutable -> std::optional<std::string> {
    // This error stands when no job function is set; otherwise the job's result or the exception
    // text replaces it.
    std::expected<XcpPreparation, std::string> result = std::unexpected(std::string("The XCP preparation is unavailable."));
    try {
      // The captured values are moved out, which is why the lambda is mutable and one copy of it
      // can serve only one run.
      if (job) result = job(std::move(copy), std::move(name), std::move(setup), std::move(schema), can_bus);
    } catch (...) {
      result = std::unexpected("Stopped unexpectedly: " + haldora_services::panic_message(std::current_exception()));
    }
    std::optional<std::string> failure;
    // Taken before the result moves into the cell, since the error text would be moved away with
    // it.
    if (!result) failure = result.error();
    {
      std::lock_guard lock(cell->mutex);
      cell->slot = std::move(result);
    }
    // Asked for after the slot is filled and the lock released, so the draw it causes can find the
    // result.
    if (repainter) repainter->request_repaint();
    return failure;
  };
  bool started = false;
  try {
    if (args.start_project_job) {
      // The job holds the project while it runs, so nothing edits what the
      // worker copies.
      const Project* source = args.project;
      started = args.start_project_job([prepare, source]() mutable {
        Project copy;
        try {
          copy = *source;
        } catch (...) {
          return std::optional<std::string>("Stopped unexpectedly: " +
                                            haldora_services::panic_message(std::current_exception()));
        }
        return prepare(std::move(copy));
      });
    } else {
      // Here the project is copied on the calling thread before the body is handed on, so edits
      // made after OK do not reach the worker.
      auto body = [prepare, copy = *args.project]() mutable { prepare(std::move(copy)); };
      if (seams.start_thread) {
        started = seams.start_thread(std::move(body));
      } else {
        std::string refusal;
        started = platform::worker::start_worker("The XCP preparation", std::move(body),
                                                 [&refusal](std::string text) { refusal = std::move(text); });
        // Returns the worker's own refusal text in place of the general one below.
        if (!started) return std::unexpected(std::move(refusal));
      }
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!started) return std::unexpected(std::string("The XCP preparation could not be started."));
  return cell;
}

}  // namespace

// Built on first use and returned by reference, so a caller can replace a function before the
// editor is drawn. start_thread starts out empty, which makes start_job use the platform worker.
XcpEditorSeams& editor_seams() {
  static XcpEditorSeams seams = [] {
    XcpEditorSeams made;
    made.form_body = draw_xcp_form;
    made.job = apply_xcp_job;
    return made;
  }();
  return seams;
}

// Saved modules come first, then A2L files, and XcpEditorState::source_choice is a position in
// this order. A saved module is listed if it can be read, is on this bus, is marked as XCP and has
// at least one XCP polling item. Its one connection has the value 0.
std::vector<XcpSourceOption> xcp_source_options(const Project& project, std::uint8_t bus) {
  std::vector<XcpSourceOption> options;
  for (const auto* entry : haldora_model::project::xcp::module_entries(project)) {
    auto module = xn::read_module_xml(std::span<const std::uint8_t>(entry->content));
    if (!module || module->can_bus != bus || !module->config_ccpxcp.is_xcp) continue;
    const bool xcp = std::any_of(module->polling_item_list.begin(), module->polling_item_list.end(),
                                 [](const auto& p) { return p.service == xn::ModuleService::XCP; });
    if (!xcp) continue;
    options.push_back({entry->name, entry->name, std::nullopt, {{0, "Saved XCP setup"}}});
  }
  for (std::size_t i = 0; i < project.a2l_files.size(); ++i) {
    const auto& record = project.a2l_files[i].record;
    if (!record.Module) continue;
    XcpSourceOption option;
    option.label = record.FileName ? *record.FileName : record.Module->Name;
    option.a2l = i;
    const auto& list = record.Module->XcpSettingsList;
    for (std::size_t c = 0; c < list.size(); ++c) {
      if (!list[c].IsXcp) continue;
      // The value is the position in the full settings list, not among the XCP ones. If entry 0 is
      // not XCP and entries 1 and 2 are unnamed XCP ones, the choices are 1 "XCP connection 2" and
      // 2 "XCP connection 3".
      option.connections.push_back(
          {c, list[c].Name.empty() ? "XCP connection " + std::to_string(c + 1) : list[c].Name});
    }
    if (!option.connections.empty()) options.push_back(std::move(option));
  }
  return options;
}

std::shared_ptr<XcpEditorState> editor_state(gui::GuiContext& context, std::uint64_t id) {
  return context.memory().get_or_insert_with<std::shared_ptr<XcpEditorState>>(
      id, [] { return std::make_shared<XcpEditorState>(); });
}

void reset_editor(XcpEditorState& state) {
  // The popup part has to survive. show_xcp_editor calls this when the key is new, and with the
  // anchor lost show_xcp_panel would take the next pass for a fresh opening and reset again, on
  // every pass.
  XcpPopupPart popup = state.popup;
  state = XcpEditorState{};
  state.popup = popup;
}

designer::FormView xcp_form_view(ImVec2 origin) {
  const ImVec2 size = form_size();
  designer::FormView view =
      designer::form("FormXCP", ImRect(origin, {origin.x + size.x, origin.y + size.y}), {size.x, size.y});
  struct Place {
    const char* name;
    float x, y, w, h;
  };
  static constexpr Place kPlaces[] = {
      {"cbA2l", 11, 28, 121, 21},        {"cbA2lConfig", 154, 28, 121, 21}, {"tbCro", 14, 97, 86, 20},
      {"tbDto", 129, 97, 86, 20},        {"tbStationAddr", 14, 139, 86, 20}, {"cbByteOrder", 132, 139, 86, 21},
      {"cbRate", 14, 188, 86, 21},       {"gridOdt", 369, 28, 386, 365},     {"button1", 14, 411, 95, 29},
      {"btnOk", 710, 417, 75, 23}};
  // The places are offsets from the form's corner and do not scale with a stored form size. With
  // the origin at (100, 50), btnOk covers x 810 to 885 and y 467 to 490.
  for (const Place& p : kPlaces) {
    view.rect_overrides[p.name] = ImRect({origin.x + p.x, origin.y + p.y}, {origin.x + p.x + p.w, origin.y + p.y + p.h});
  }
  return view;
}

std::uint64_t xcp_popup_id() { return ImHashStr("haldora.xcp-editor.popup"); }

// Returns true only from the draw that applies a finished preparation, and then only if
// apply_xcp_preparation gives true. Waiting, Cancel, dismissal and refusals all return false; a
// refusal also leaves its text in state.message.
bool show_xcp_editor(gui::DrawArea& ui, XcpEditorArgs& args, std::uint64_t id) {
  gui::GuiContext& context = ui.context();
  // Holds a share for the whole draw, because `state` below is a bare reference into it.
  std::shared_ptr<XcpEditorState> held = editor_state(context, id);
  XcpEditorState& state = *held;
  Project& project = *args.project;

  XcpSourceKey key = key_of(args);
  // A new revision, bus, project name or file discards the form, the loaded source and any pending
  // preparation, so input made for one source is not applied to another.
  if (!state.key || !same_key(*state.key, key)) {
    reset_editor(state);
    state.key = std::move(key);
  }
  if (args.dismissed || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    // Dropping the cell does not stop the worker; it only means that its result is not applied.
    state.preparation.reset();
    return false;
  }
  const std::vector<XcpSourceOption> options = xcp_source_options(project, args.bus);

  const ImVec2 size = form_size();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // Reserves the form's area in the host's layout, then the cursor goes back so that the controls
  // are drawn over it.
  ImGui::Dummy(size);
  ImGui::SetCursorScreenPos(origin);
  winforms::apply_form_style(ui);
  // The form's own font for its labels and the toolkit controls inside it,
  // wherever the host draws the editor.
  struct FontScope {
    bool pushed = false;
    // A null font leaves the current one in place, and `pushed` keeps the pop matched to the push
    // on every return below.
    explicit FontScope(ImFont* font) : pushed(font != nullptr) {
      if (pushed) ImGui::PushFont(font);
    }
    ~FontScope() {
      if (pushed) ImGui::PopFont();
    }
  } font_scope(
      winforms::imgui_font(context, winforms::form_font(context, winforms::FormFontFamily::MsSansSerif, 8.25f)));
  const designer::FormView view = xcp_form_view(origin);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImU32 text = IM_COL32(0, 0, 0, 255);
  struct Label {
    float x, y;
    const char* text;
  };
  // The gradient panel runs across the top behind the source row; each
  // label stands above its control.
  draw->AddRectFilledMultiColor({origin.x, origin.y}, {origin.x + size.x, origin.y + 60.0f},
                                IM_COL32(255, 255, 255, 255), IM_COL32(255, 255, 255, 255),
                                IM_COL32(220, 232, 240, 255), IM_COL32(220, 232, 240, 255));
  const Label labels[] = {{11, 11, "Load from A2L"}, {154, 11, "Config"},     {14, 80, "CRO"},
                          {129, 80, "DTO"},          {14, 122, "Station Address"}, {132, 122, "Byte Order"},
                          {14, 171, "Baudrate"}};
  for (const Label& l : labels) {
    const std::string caption(i18n::tr(l.text));
    draw->AddText({origin.x + l.x, origin.y + l.y}, text, caption.c_str());
  }

  bool ok = false;
  // Read once before the body runs, so the whole draw agrees on whether a preparation is pending.
  const bool idle = state.preparation == nullptr;
  {
    if (!idle) ImGui::BeginDisabled();
    if (editor_seams().form_body) editor_seams().form_body(ui, view, idle, options, state, project, args.bus, ok);
    if (!idle) ImGui::EndDisabled();
  }

  // Cancel stands 90 points left of OK, as large as OK.
  const ImRect ok_rect = designer::control_rect(view, "btnOk");
  // Drawn after the disabled scope has ended, so a running preparation can still be cancelled.
  ImGui::SetCursorScreenPos({ok_rect.Min.x - 90.0f, ok_rect.Min.y});
  const std::string cancel = std::string(i18n::tr("Cancel")) + "##xcp-cancel";
  if (ImGui::Button(cancel.c_str(), ok_rect.GetSize())) {
    state.preparation.reset();
    haldora::common::request_form_close(context);
    return false;
  }

  if (ok && idle) {
    // The checks run in order and the first failure gives the message: source, field values,
    // schema, job start. The old message is cleared only once a job is running.
    if (!source_unchanged(state.source, project)) {
      state.message = std::string(kSourceChanged);
    } else if (auto setup = build_xcp_setup(state.form); !setup) {
      state.message = setup.error();
    } else if (!args.schema) {
      state.message = std::string(kNoSchema);
    } else if (auto cell = start_job(context, args, state, std::move(*setup), *args.schema); !cell) {
      state.message = cell.error();
    } else {
      state.preparation = std::move(*cell);
      state.message.reset();
    }
  }

  // Keeps draws coming while the job runs, which turns the spinner and looks into the cell about
  // every 50 ms.
  if (state.preparation) context.request_repaint_after(std::chrono::milliseconds(50));

  // A disabled editor leaves the result in the cell until a draw in which it is enabled again.
  if (state.preparation && ui.enabled()) {
    std::optional<std::expected<XcpPreparation, std::string>> result;
    {
      std::lock_guard lock(state.preparation->mutex);
      result = std::move(state.preparation->slot);
      // A moved-from optional still counts as filled, so the slot is emptied explicitly.
      state.preparation->slot.reset();
    }
    if (result) {
      // Safe to drop here because the lock's scope has closed; the cell owns the mutex and may be
      // destroyed by this. It also makes the form idle again before the outcome is known, so a
      // refusal can be corrected and OK pressed once more.
      state.preparation.reset();
      if (!*result) {
        state.message = result->error();
        return false;
      }
      auto applied = haldora_services::xcp::apply_xcp_preparation(std::move(**result), project);
      if (!applied) {
        state.message = applied.error();
        return false;
      }
      haldora::common::request_form_close(context);
      return *applied;
    }
  }
  return false;
}

float place_popup_edge(float requested, float screen_min, float screen_max, float form_extent) {
  const float low = screen_min + 10.0f;
  // The max keeps high from falling below low, which std::clamp requires. On a screen from 0 to
  // 1920 an 800 wide form asked for at 1500 lands at 1110; on one from 0 to 600, high would be
  // -210 and becomes 10.
  const float high = std::max(low, screen_max - 10.0f - form_extent);
  return std::clamp(requested, low, high);
}

void show_xcp_panel(XcpPanelResult& out, gui::DrawArea& ui, float x, float y, bool enabled, ImGuiID anchor,
                    XcpEditorArgs& args) {
  gui::GuiContext& context = ui.context();
  std::shared_ptr<XcpEditorState> held = editor_state(context, xcp_popup_id());
  XcpEditorState& state = *held;
  const std::uint64_t pass = context.pass();
  bool opened_earlier = false;
  // The same anchor means the popup is still the one opened before; another anchor starts with a
  // fresh state. opened_earlier stays false during the opening pass, so the click that opened the
  // popup neither dismisses it nor counts as a press inside.
  if (state.popup.anchor == anchor) {
    if (state.popup.opened_pass) {
      opened_earlier = *state.popup.opened_pass < pass;
    } else {
      state.popup.opened_pass = pass;
    }
  } else {
    reset_editor(state);
    state.popup.anchor = anchor;
    state.popup.opened_pass = pass;
  }

  const ImVec2 size = form_size();
  const ImGuiViewport* screen = ImGui::GetMainViewport();
  const ImVec2 at{place_popup_edge(x, screen->Pos.x, screen->Pos.x + screen->Size.x, size.x),
                  place_popup_edge(y, screen->Pos.y, screen->Pos.y + screen->Size.y, size.y)};
  const ImRect rect{at, {at.x + size.x, at.y + size.y}};
  const bool pressed = ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right);
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // Set before the editor is drawn, so show_xcp_editor handles the dismissal within this same
  // pass.
  if (opened_earlier && pressed && !rect.Contains(mouse)) args.dismissed = true;

  ImGui::SetNextWindowPos(at, ImGuiCond_Always);
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // The window's own background is transparent because the rounded white panel is painted by hand
  // below.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollWithMouse;
  bool on_top = false;
  if (ImGui::Begin("##xcp-popup", nullptr, kFlags)) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    gui::raise_below_popups(window);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    winforms::set_form_back_colour(context, winforms::rgb(0xFFFFFF));
    draw->AddRectFilled(rect.Min, rect.Max, IM_COL32(255, 255, 255, 255), 3.0f);
    gui::DrawArea inner = gui::DrawArea::current(context);
    if (!enabled) inner.disable();
    if (!enabled) ImGui::BeginDisabled();
    out.changed = show_xcp_editor(inner, args, xcp_popup_id());
    if (!enabled) ImGui::EndDisabled();
    draw->AddRect(rect.Min, rect.Max, IM_COL32(0x1D, 0xA0, 0x99, 255), 3.0f);
    ImGuiContext& g = *GImGui;
    // Child windows of the form share its root window and count as the form. A combo's open list
    // is a root of its own, so a press on it is not reported as inside even where it covers the
    // form.
    on_top = g.HoveredWindow == nullptr || g.HoveredWindow->RootWindow == window;
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  out.rect = rect;
  out.pressed_inside = opened_earlier && pressed && rect.Contains(mouse) && on_top;
}

}  // namespace haldora::editors::xcp

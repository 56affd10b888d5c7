#pragma once
// The XCP editor's frame: the per-editor state in the context memory, its
// reset by the source key, the source list, the OK sequence with its worker
// thread, and the pick-up of the prepared module on the GUI thread; and the
// popup that shows the editor over the CAN bus form.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "editors/xcp/setup.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/project.hpp"
#include "haldora_model/project/codec.hpp"
#include "haldora_services/xcp/preparation.hpp"

namespace haldora::common {
// Raises the kit's shared form flag: the host closes the form it shows.
void request_form_close(gui::GuiContext& context);
}  // namespace haldora::common

namespace haldora::editors::xcp {

using haldora_model::project::Project;
using haldora_services::xcp::XcpPreparation;

inline constexpr std::string_view kSourceChanged =
    "The source changed while this editor was open. Reopen it before applying the setup.";
inline constexpr std::string_view kNoSchema = "The configuration schema is unavailable; no XCP change was applied.";

// The loaded configuration schema (the codec that builds and checks a
// logger configuration) and the host's companion value, both only handed on
// to the preparation job.
struct XcpSchema {
  std::shared_ptr<haldora_model::project::ConfigurationCodec> codec;
  std::shared_ptr<const void> companion;
};

struct XcpEditorArgs {
  std::optional<XcpSchema> schema;
  std::uint64_t revision = 0;
  Project* project = nullptr;
  std::uint8_t bus = 0;
  bool dismissed = false;
  // Runs the preparation as a job of the project window that holds the
  // project against edits while it runs: the worker copies the project
  // itself, so the OK never waits on the copy of a project with large A2L
  // files. `work` gives its failure text, nothing when it succeeded; false:
  // the job did not start. Without it the copy is made at the OK.
  std::function<bool(std::function<std::optional<std::string>()> work)> start_project_job;
};

struct XcpSourceKey {
  std::uint64_t revision = 0;
  std::uint8_t bus = 0;
  std::string name;
  std::optional<std::filesystem::path> path;
};

struct XcpSourceNone {};
struct XcpSourceA2l {
  std::size_t position = 0;
  std::vector<std::uint8_t> bytes;  // the entry's GroBuf bytes when loaded
};
struct XcpSourceSaved {
  std::string file_name;
  std::vector<std::uint8_t> content;
};
using XcpEditorSource = std::variant<XcpSourceNone, XcpSourceA2l, XcpSourceSaved>;

// Where the job's result waits for the GUI thread.
struct PreparationCell {
  std::mutex mutex;
  std::optional<std::expected<XcpPreparation, std::string>> slot;
};

struct XcpPopupPart {
  std::optional<std::uint64_t> opened_pass;
  std::optional<ImGuiID> anchor;
};

// Which source and connection the loaded setup came from: an A2L's
// position in the project list or a saved module's entry name, and the
// connection's value.
struct XcpLoadedKey {
  std::variant<std::size_t, std::string> source;
  std::size_t connection = 0;
  friend bool operator==(const XcpLoadedKey&, const XcpLoadedKey&) = default;
};

struct XcpEditorState {
  XcpPopupPart popup;
  std::optional<XcpSourceKey> key;
  XcpSetupInputs form;
  XcpSetupMemo preview;  // the ODT preview's build of `form`
  // The preview's module, made from the memo's build `preview_build` on
  // bus `preview_bus`.
  std::optional<ModuleXml> preview_module;
  std::uint64_t preview_build = 0;
  std::uint8_t preview_bus = 0;
  std::optional<std::size_t> source_choice;      // position in the source list
  std::optional<std::size_t> connection_choice;  // connection value of that source
  std::optional<XcpLoadedKey> loaded_key;
  bool show_items = false;  // false: the ODT preview
  std::optional<std::size_t> grid_selection;
  std::string module_file_name;
  std::optional<std::string> message;
  XcpEditorSource source;
  std::shared_ptr<PreparationCell> preparation;
};

struct XcpConnectionChoice {
  std::size_t index = 0;
  std::string label;
};
struct XcpSourceOption {
  std::string label;
  std::optional<std::string> key;     // a saved setup's entry name
  std::optional<std::size_t> a2l;     // an A2L's position in the project list
  std::vector<XcpConnectionChoice> connections;
};

// The form body and the preparation job are drawn and run elsewhere; the
// editor calls them through these.
struct XcpEditorSeams {
  // Draws the interactive body; sets `ok` when its OK button was pressed.
  std::function<void(gui::DrawArea&, const designer::FormView&, bool idle, const std::vector<XcpSourceOption>&,
                     XcpEditorState&, const Project&, std::uint8_t bus, bool& ok)>
      form_body;
  // Prepares the module on the worker thread.
  std::function<std::expected<XcpPreparation, std::string>(Project copy, std::string module_file_name,
                                                           XcpOnCanSetup setup, XcpSchema schema,
                                                           std::uint8_t can_bus)>
      job;
  // Starts a thread; false when the system refused one.
  std::function<bool(std::function<void()>)> start_thread;
};
XcpEditorSeams& editor_seams();

std::vector<XcpSourceOption> xcp_source_options(const Project& project, std::uint8_t bus);

// The state of editor `id`, created with defaults on first use; shared, so
// the popup and the editor inside it see one state.
std::shared_ptr<XcpEditorState> editor_state(gui::GuiContext& context, std::uint64_t id);
// Every field but the popup part back to its default.
void reset_editor(XcpEditorState& state);

// The fixed id of the popup's editor.
std::uint64_t xcp_popup_id();

bool show_xcp_editor(gui::DrawArea& ui, XcpEditorArgs& args, std::uint64_t id);

struct XcpPanelResult {
  ImRect rect;
  bool changed = false;
  bool pressed_inside = false;
};
void show_xcp_panel(XcpPanelResult& out, gui::DrawArea& ui, float x, float y, bool enabled, ImGuiID anchor,
                    XcpEditorArgs& args);

// The stored form FormXCP over the form drawn at `origin`, its controls at
// the places this editor lays them: the source and connection combos at the
// top left, the connection fields below them, the grid on the right, the
// view toggle at the bottom left and OK at the bottom right.
designer::FormView xcp_form_view(ImVec2 origin);

// The popup's left or top edge: keeps 10 points inside the screen and sticks
// to the near margin on a screen smaller than the form.
float place_popup_edge(float requested, float screen_min, float screen_max, float form_extent);

}  // namespace haldora::editors::xcp

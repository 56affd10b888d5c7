#pragma once
// The project window's native file pickers. Each runs on a job of its own
// that holds the project and the file-dialog busy slot while the dialog is
// open, frees the slot as soon as it closes, and answers with a FilePicked
// of its purpose (0 open, 1 save as, 2 library files, 3 export) whether or
// not a file was chosen.

#include <cstdint>
#include <optional>
#include <string>

#include "haldora/file_picker.hpp"
#include "haldora/file_picker/launchers.hpp"
#include "haldora/gui/context.hpp"
#include "project/request.hpp"
#include "project/window.hpp"

namespace haldora::app {
struct App;
struct AppSettings;
}

namespace haldora::cloud_windows {
struct CloudWindows;
}

namespace haldora::project::pickers {

// Which native dialog a picker shows.
enum class DialogKind : std::uint8_t { OpenOne, OpenMany, SaveOne };

struct PickerRequest {
  std::uint8_t purpose = 0;
  DialogKind kind = DialogKind::OpenOne;
  // The save format or the ZVC flag; a library pick says here whether one
  // file (0) or several (1) were asked for.
  std::uint8_t flag = 0;
  // English, as a job's label; the status bar writes it out when drawn.
  std::string label;
  std::optional<ProjectRequest> follow_up;
};

// Shows the dialog on its own job. While a file dialog, a busy job or a job
// holding the project runs, nothing starts and the follow-up is dropped;
// false then.
bool run_file_dialog(app::App& app, const gui::GuiContextHandle& context, file_picker::FileDialog dialog,
                     PickerRequest request);

// The Open Project picker.
bool pick_project_file(app::App& app, const gui::GuiContextHandle& context);
// The Save As file dialog for a format (0 project file, 1 configuration
// XML); its path comes back as a save-as FilePicked.
void pick_save_as_file(app::App& app, std::optional<ProjectRequest> follow_up, const gui::GuiContextHandle& context,
                       std::uint8_t choice);
// The Import DBC picker of the project's databases: one file or several.
// A single file asks for the bus assignment after its import.
bool pick_library_files(app::App& app, const gui::GuiContextHandle& context, bool several);
// The export picker: the configuration as XML, or as ZVC with `zvc`; it
// proposes the project's name with the extension.
bool pick_export_file(app::App& app, const gui::GuiContextHandle& context, bool zvc);

// What travels with a logger-configuration file dialog: the project
// generation it was asked in, and either the input of a send from a file
// (Run from File) or the link to save the logger's configuration through.
struct ConfigFileData {
  std::uint64_t generation = 0;
  std::optional<SendCheckInput> input;
  app::LinkHandle link;
};
using ConfigFileSlot = file_picker::JobSlot<file_picker::ConfigFileChoice<ConfigFileData>>;

// Run from File: the open dialog for an XML or ZVC file to send over `link`.
void pick_run_from_file(app::App& app, const gui::GuiContextHandle& context, app::LinkHandle link);
// Save Logger Config to File: the save dialog for the ZVC file the logger's
// configuration goes to.
void pick_logger_config_file(app::App& app, const gui::GuiContextHandle& context, app::LinkHandle link);
// The frame's step: a chosen file starts the send or the save; a choice made
// for an earlier project is dropped.
void apply_config_file_choice(app::App& app);

// The logger information is read again: the stale mark set, the cached
// results dropped while no read runs, and the read started when it can.
void refresh_logger_info(app::App& app);
// The Send Credentials Password window opens, bound to no logger yet.
void open_credentials_password_window(cloud_windows::CloudWindows& windows);
// The online documentation page: the DocumentationAddress setting when it is
// an "https://" address, else the program's own.
std::string documentation_address(const app::AppSettings& settings);

}  // namespace haldora::project::pickers

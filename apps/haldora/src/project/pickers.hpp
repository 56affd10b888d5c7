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
#include "haldora/gui/context.hpp"
#include "project/request.hpp"

namespace haldora::app {
struct App;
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
// The export picker: the configuration as XML, or as ZVC with `zvc`.
bool pick_export_file(app::App& app, const gui::GuiContextHandle& context, bool zvc);

}  // namespace haldora::project::pickers

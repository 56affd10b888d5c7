#pragma once
// The "Open" dialog of the log viewer (and of the project window): one or
// more ZVD or ZVE logs chosen on a dialog job, the caller's flag kept beside
// the paths until the caller takes them.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "haldora/file_picker.hpp"
#include "haldora/file_picker/dialog_jobs.hpp"
#include "haldora/gui/context.hpp"

namespace haldora::zvd_view {

inline constexpr std::string_view kOpenLogTitle = "Open Zov data file";
inline constexpr std::string_view kLogFilesFilter = "Zov data files";

struct LogChooser {
  // The chosen paths (none: cancelled) once the dialog closed.
  file_picker::JobSlot<file_picker::ChosenFiles> slot;
  // The flag of the call that opened the dialog, for the paths it gives.
  bool flag = false;
};

// Opens the dialog on a job unless the chooser's slot holds one or another
// dialog or job has the busy slot; then nothing happens.
void pick_log_files(LogChooser& chooser, const gui::GuiContextHandle& context, bool flag);

}  // namespace haldora::zvd_view

/*
 * Starts the log-choosing dialog as a job whose result lands in the chooser's slot. A call that
 * finds the slot taken returns before building a dialog, so the flag stored for the earlier one
 * stays untouched.
 */
#include "zvd_view/pick.hpp"

#include <string>

#include "haldora/i18n.hpp"

namespace haldora::zvd_view {

void pick_log_files(LogChooser& chooser, const gui::GuiContextHandle& context, bool flag) {
  if (!chooser.slot.empty()) return;
  file_picker::FileDialog dialog = file_picker::new_dialog(*context);
  dialog.set_title(std::string(i18n::tr(kOpenLogTitle)));
  dialog.add_filter(std::string(i18n::tr(kLogFilesFilter)), {"zvd", "zve"});
  file_picker::spawn_job(chooser.slot, context, std::string(kOpenLogTitle), false, std::move(dialog),
                         file_picker::open_files_job);
  // Only a dialog that opened answers for this call's flag.
  if (!chooser.slot.empty()) chooser.flag = flag;
}

}  // namespace haldora::zvd_view

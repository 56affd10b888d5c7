#pragma once
// Job bodies that only return what the user chose in their dialog.

#include <filesystem>
#include <optional>
#include <vector>

#include "haldora/file_picker.hpp"

namespace haldora::file_picker {

using ChosenFiles = std::optional<std::vector<std::filesystem::path>>;

// Several files (the log viewer's open button).
inline void open_files_job(JobArgs<FileDialog, ChosenFiles> args) {
  ChosenFiles chosen = pick_files(std::move(args.inputs));
  args.busy.reset();
  args.ticket.release();
  args.sender.send(std::move(chosen));
}

}  // namespace haldora::file_picker

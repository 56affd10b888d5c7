#include "haldora/reflash/jobs.hpp"

#include <system_error>

namespace haldora::reflash {

std::filesystem::path firmware_folder() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty() || !program.has_parent_path()) return "Firmware";
  return program.parent_path() / "Firmware";
}

void pick_firmware_job(file_picker::JobArgs<PickFirmwareInputs, FirmwareOutcome> args) {
  std::error_code error;
  if (!args.inputs.firmware_folder.empty() && std::filesystem::is_directory(args.inputs.firmware_folder, error)) {
    args.inputs.dialog.set_directory(args.inputs.firmware_folder);
  }
  auto chosen = file_picker::pick_file(std::move(args.inputs.dialog));
  args.busy.reset();
  FirmwareOutcome outcome;
  if (chosen) outcome = args.inputs.loader->load_firmware_for_logger(*chosen, args.inputs.logger);
  args.ticket.release();
  args.sender.send(std::move(outcome));
}

void load_offered_firmware_job(file_picker::JobArgs<OfferedFirmwareInputs, FirmwareOutcome> args) {
  args.busy.reset();
  FirmwareOutcome outcome = args.inputs.loader->load_firmware_for_logger(args.inputs.file, args.inputs.logger);
  args.ticket.release();
  args.sender.send(std::move(outcome));
}

}  // namespace haldora::reflash

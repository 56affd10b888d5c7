#include "driver_setup/launcher.hpp"

#include <algorithm>
#include <utility>

namespace driver_setup::launcher {

Detection detect_windows(const WindowsProbe& probe) {
  Detection detection;
  detection.done = true;
  if (!probe.version_known || !probe.version_known()) return detection;
  const Wow64Answer answer = probe.is_wow64 ? probe.is_wow64() : Wow64Answer{};
  switch (answer.kind) {
    case Wow64Answer::Kind::Missing:
    case Wow64Answer::Kind::No:
      break;
    case Wow64Answer::Kind::Yes:
      detection.is_64bit = true;
      break;
    case Wow64Answer::Kind::Failed:
      detection.done = false;
      detection.error = answer.error.empty() ? std::string("The Windows version could not be checked.") : answer.error;
      break;
  }
  return detection;
}

std::string program_folder(std::string_view program_file) {
  const auto cut = program_file.find_last_of("/\\");
  if (cut == std::string_view::npos) return {};
  return std::string(program_file.substr(0, cut + 1));
}

std::string installer_path(std::string_view folder, bool is_64bit, std::string_view installer64,
                           std::string_view installer32) {
  std::string path(folder);
  path += is_64bit ? installer64 : installer32;
  return path;
}

std::string start_failure_text(std::string_view installer, int code) {
  // ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND, as the start call reports
  // a missing file or folder.
  if (code == 2 || code == 3) return "The driver installer " + std::string(installer) + " was not found.";
  return "The driver installer " + std::string(installer) + " could not be started (error " + std::to_string(code) +
         ").";
}

Launcher::Launcher(std::string label, std::string program_folder, std::string installer64, std::string installer32)
    : label_(std::move(label)),
      folder_(std::move(program_folder)),
      installer64_(std::move(installer64)),
      installer32_(std::move(installer32)),
      text_(label_) {}

void Launcher::detection_finished(Detection detection) {
  detection_ = std::move(detection);
  if (!detection_.done) message_ = detection_.error;
}

void Launcher::tick() {
  text_ += '.';
  if (text_.size() != label_.size() + kDotsBeforeStart) return;
  if (detection_.done) {
    phase_ = Phase::Starting;
    due_ = installer_path(folder_, detection_.is_64bit, installer64_, installer32_);
  } else {
    text_ = label_;
  }
}

std::optional<std::string> Launcher::advance(Millis since_shown) {
  const auto due_ticks = static_cast<int>(since_shown / kTick);
  while (phase_ == Phase::Detecting && ticks_run_ < due_ticks) {
    ++ticks_run_;
    tick();
  }
  return std::exchange(due_, std::nullopt);
}

void Launcher::started(Millis at, bool wait_for_end) {
  phase_ = Phase::Hidden;
  waiting_for_end_ = wait_for_end;
  end_at_ = at + kCloseDelay;
}

void Launcher::start_failed(std::string message) {
  phase_ = Phase::Failed;
  message_ = std::move(message);
}

void Launcher::installer_ended(bool ok, std::string message, Millis at) {
  if (phase_ != Phase::Hidden || !waiting_for_end_) return;
  waiting_for_end_ = false;
  if (ok) {
    end_at_ = std::max(end_at_, at);
  } else {
    start_failed(std::move(message));
  }
}

bool Launcher::done(Millis now) const { return phase_ == Phase::Hidden && !waiting_for_end_ && now >= end_at_; }

}  // namespace driver_setup::launcher

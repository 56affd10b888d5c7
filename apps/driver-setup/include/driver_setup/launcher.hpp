#pragma once
// The launcher's flow, the same on every system: the progress label grows by
// a dot every half second; at the third dot, once the system has been looked
// at, the installer beside the launcher is started, the window hides and the
// launcher ends two seconds later. The shells feed it their clock and what
// the system answered; nothing here touches the system itself, so the whole
// run can be played through in a test.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace driver_setup::launcher {

using Millis = std::chrono::milliseconds;

inline constexpr Millis kTick{500};
inline constexpr Millis kCloseDelay{2000};
inline constexpr int kDotsBeforeStart = 3;

inline constexpr std::string_view kDetectingWindows = "Detecting Windows Version";
inline constexpr std::string_view kInstaller64 = "dpinst64.exe";
inline constexpr std::string_view kInstaller32 = "dpinst.exe";

// What asking Windows whether this 32-bit process runs under WOW64 gave.
struct Wow64Answer {
  enum class Kind { Missing, No, Yes, Failed } kind = Kind::Missing;
  std::string error;  // the system's error text when the check failed
};

// The two questions the Windows detection asks, answered by the shell (or
// a test).
struct WindowsProbe {
  std::function<bool()> version_known;  // the version query succeeded
  std::function<Wow64Answer()> is_wow64;
};

struct Detection {
  bool done = false;      // false: the check failed, nothing gets started
  bool is_64bit = false;  // picks the 64-bit installer
  std::string error;      // why the check failed
};

// A failed version query leaves the 32-bit choice; a system without the
// WOW64 query is a 32-bit one; a failing WOW64 query stops the detection.
Detection detect_windows(const WindowsProbe& probe);

// The folder of the launcher's own file with a trailing separator; either
// separator is understood, and the one found is kept.
std::string program_folder(std::string_view program_file);
std::string installer_path(std::string_view folder, bool is_64bit, std::string_view installer64 = kInstaller64,
                           std::string_view installer32 = kInstaller32);

// The sentence for an installer the system refused to start; `code` is the
// start call's result (32 or less is a failure).
std::string start_failure_text(std::string_view installer, int code);

class Launcher {
 public:
  enum class Phase {
    Detecting,  // the label cycles
    Starting,   // the installer is due: the shell starts it now
    Hidden,     // started; the window is hidden until the end
    Failed,     // the start failed: the message stays until the window is closed
  };

  Launcher(std::string label, std::string program_folder, std::string installer64 = std::string(kInstaller64),
           std::string installer32 = std::string(kInstaller32));

  // The detection has run (it finishes before the first tick).
  void detection_finished(Detection detection);

  // The clock since the window was shown; runs every timer tick that fell
  // due. Gives the installer's path once, when it is to be started.
  std::optional<std::string> advance(Millis since_shown);

  // The shell started the installer at `at`; `wait_for_end` when the shell
  // also learns how the installer ended (then the end waits for it).
  void started(Millis at, bool wait_for_end);
  void start_failed(std::string message);
  // How the installer the shell waited for ended.
  void installer_ended(bool ok, std::string message, Millis at);

  // The message to show in a box, until dismissed; the label keeps cycling
  // behind a detection failure.
  const std::string& message() const { return message_; }
  void dismiss_message() { message_.clear(); }

  Phase phase() const { return phase_; }
  bool visible() const { return phase_ != Phase::Hidden; }
  bool timer_running() const { return phase_ == Phase::Detecting; }
  const std::string& progress_text() const { return text_; }
  // The launcher has nothing left to do and ends.
  bool done(Millis now) const;

 private:
  void tick();

  std::string label_;
  std::string folder_;
  std::string installer64_;
  std::string installer32_;
  std::string text_;
  std::string message_;
  Detection detection_;
  Phase phase_ = Phase::Detecting;
  int ticks_run_ = 0;
  std::optional<std::string> due_;
  bool waiting_for_end_ = false;
  Millis end_at_{0};
};

}  // namespace driver_setup::launcher

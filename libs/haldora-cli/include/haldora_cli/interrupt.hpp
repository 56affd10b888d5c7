#pragma once
// Interruptions of the console program. Ctrl-C, SIGTERM and SIGHUP do not
// end the process on the spot: they set the cancel flag that every console
// conversion carries, the running export stops at its next write and drops
// its temporary file, a running log download is stopped on its link and
// drops its temporary file, no further file is started, and the program
// then ends as the signal would have ended it. A second signal ends it at
// once, after removing the named temporary files it knows of; signals that
// arrive within kSameStop of the first (GNU timeout sends its SIGTERM to the
// program and to its process group) count as that first one.
// A closed standard output never ends it: SIGPIPE is ignored and the failed
// write is dropped by the Console.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "fenwyr_files/export/cancel.hpp"

namespace haldora_cli::interrupt {

// The cancel flag of the process's conversions; set only by a signal. Every
// copy shares one flag that lives until the process is gone.
fenwyr_files::export_::ExportCancel export_cancel();

inline constexpr std::chrono::milliseconds kSameStop{1000};

// A named temporary file the program is writing (or an empty folder of its
// own for such files): until it is forgotten, a second stop signal removes
// it before it ends the program. The slot, or -1
// when every slot is taken or the path is too long (the file is then only
// removed by its holder).
int track_temporary_file(const std::filesystem::path& path);
void forget_temporary_file(int slot);
// Removes every tracked file, as the second signal does (tests).
void remove_tracked_files();

// Installs the handlers of SIGINT, SIGTERM and SIGHUP and ignores SIGPIPE.
void install_handlers();

// The signal that asked the program to stop; 0 while none did.
int received_signal();

// The running command ran to its end on purpose although a stop signal
// arrived (a firmware update is never broken off): the program ends with
// the command's own exit code, not by the signal.
void keep_outcome();
bool outcome_kept();

// Calls `stop` from a thread of its own as soon as a stop signal has
// arrived, and again every `repeat` while it lives, so that a stop that
// came just before an operation began (and that the operation cleared)
// reaches it too. `stop` must be safe to call from another thread.
class StopOnSignal {
 public:
  explicit StopOnSignal(std::function<void()> stop,
                        std::chrono::milliseconds repeat = std::chrono::milliseconds(250));
  ~StopOnSignal();
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

 private:
  std::function<void()> stop_;
  std::chrono::milliseconds repeat_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

// When a stop signal has arrived (and the outcome is not kept), ends the
// process by it now: a command calls it once its temporary files are gone,
// so that a conversion with a large database does not first spend its time
// freeing what it built.
void end_now_if_stopped();

// Flushes the standard output and ends the process by `signal` with its
// default action, so the caller sees the usual status (128 + n in a shell).
[[noreturn]] void end_with_signal(int signal);

}  // namespace haldora_cli::interrupt

#pragma once
// What an SSH worker tells the GUI, and the GUI's handle of one worker.
// Nothing flows to a running worker but its stop flag: a different login is
// a new worker.

#include <atomic>
#include <memory>
#include <string>
#include <variant>

#include "fenwyr_core/channel.hpp"
#include "pro_health/report.hpp"

namespace haldora::pro_health {

struct ProSshEvent {
  // No fingerprint is remembered for the address; the worker has ended
  // without logging in.
  struct UnknownHostKey {
    std::string fingerprint;
  };
  // The Zoz accepted the login; probing begins at once.
  struct LoggedIn {};
  // One probe's result, in its own allocation so the event stays small.
  struct Report {
    std::unique_ptr<ProStatusReport> report;
  };
  // One sentence for the user; the worker has ended or ends right after.
  struct Failed {
    std::string message;
  };

  std::variant<UnknownHostKey, LoggedIn, Report, Failed> kind;
};

using ProSshSender = fenwyr_core::channel::Sender<ProSshEvent>;

struct SshWorker {
  fenwyr_core::channel::Receiver<ProSshEvent> events;
  // Set once, to true, by the GUI; the worker holds the other reference.
  std::shared_ptr<std::atomic<bool>> stop;
};

}  // namespace haldora::pro_health

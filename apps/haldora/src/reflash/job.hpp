#pragma once
// The reflash job: sends a checked image to the connected logger, waits
// while it restarts into its new firmware, finds it again and confirms that
// it runs the image's version. It runs on a job thread; the device panel
// reads its progress record each frame.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "haldora/file_picker.hpp"
#include "haldora/i18n_text.hpp"
#include "haldora/reflash/jobs.hpp"
#include "haldora/reflash/progress.hpp"
#include "kolven_link/link.hpp"
#include "platform/clock.hpp"

namespace haldora::reflash {

using Millis = std::chrono::milliseconds;

using reflash::ReflashProgress;
// The device panel knows the shared record by this name too.
using ReflashStatus = ReflashProgress;

// Replaces the status text under the record's lock.
inline void set_status(ReflashStatus& status, std::string text) { status.set_text(std::move(text)); }

// A fresh link to the same logger, or none while it cannot be reached.
using Reconnect = std::function<std::shared_ptr<kolven_link::LoggerLink>()>;

struct ReflashJob {
  FirmwareImage image;
  // The connected logger's serial number (its digits, or its serial text);
  // empty: any logger's answer counts.
  std::string expected_serial;
  Millis poll_interval{1000};
  Millis total_window{300000};
  Millis settle_delay{1000};
  Millis leave_wait{30000};
  Millis return_wait{180000};
  std::shared_ptr<kolven_link::LoggerLink> link;
  std::shared_ptr<ReflashProgress> progress;
  // USB: finds the logger by its serial number and opens it. A networked
  // logger gets none and the job keeps its link.
  Reconnect reconnect;
  // The owner's key for a logger that comes back locked.
  std::optional<kolven_link::UnlockSigner> key_source;
  // The job's time: tests pass a manual clock and a sleeper that moves it.
  const platform::Clock* clock = &platform::steady_clock();
  kolven_link::Sleeper sleep = kolven_link::real_sleeper();
};

struct ReflashSuccess {
  ConnectedLogger logger;
  std::shared_ptr<kolven_link::LoggerLink> link;
};
// A failed update, kept as its pattern and values (the job's thread runs
// in English). A logger that answered at the end (it refused the image, or
// came back on its old firmware) hands back its link, and its identity when
// it was read again, so that the program stays connected to it.
struct ReflashFailure {
  i18n::Text text;
  std::shared_ptr<kolven_link::LoggerLink> link;
  std::optional<ConnectedLogger> logger;
};
std::ostream& operator<<(std::ostream& out, const ReflashFailure& failure);

using ReflashResult = std::expected<ReflashSuccess, ReflashFailure>;

// The whole job on the calling thread.
ReflashResult reflash(ReflashJob job);
// The job body of the device panel's "reflash" job.
void run_reflash(file_picker::JobArgs<ReflashJob, ReflashResult> args);

}  // namespace haldora::reflash

/*
 * Sends a firmware image to a logger and then waits until it answers with the new version, answers
 * with its old one, or a deadline passes. reflash() does this in two phases: the upload, whose
 * result decides whether waiting makes sense, and a loop that gets a link, reads the identity and
 * lets judge_answer decide. Over USB the old link is given up and the logger is found again
 * through `reconnect`; over the network the same link is kept. Progress goes into the shared
 * record, and time comes from the job's own clock and sleeper. run_reflash wraps this as a job
 * body and sends the result.
 */
#include "reflash/job.hpp"

#include <algorithm>
#include <ostream>

#include <fmt/format.h>

#include "fenwyr_core/unicode.hpp"

#include "device/jobs.hpp"
#include "device/state.hpp"
#include "kolven_link/error.hpp"
#include "kolven_link/firmware_verdict.hpp"
#include "reflash/firmware_file.hpp"

namespace haldora::reflash {

namespace {

using Clock = platform::Clock;

// The upper bound for the steps in which a USB link is watched for its disconnection; a shorter
// poll_interval takes its place.
constexpr Millis kLeavePoll{250};

// Used where the outcome is unknown, so it claims neither success nor failure and hands back no
// link.
constexpr std::string_view kNotBack =
    "The logger has not come back yet. It may still be updating.\nLeave it plugged in for 10 minutes, then scan "
    "again.";


// The device part keeps either form of the serial: the digits or the
// logger's serial text.
bool same_serial(const kolven_link::LoggerIdentity& identity, std::string_view expected) {
  // Both sides are trimmed, so padding around a serial does not make the same logger look like
  // another one.
  const std::string_view wanted = fenwyr_core::unicode::trim(expected);
  using fenwyr_core::unicode::trim;
  return trim(identity.serial_number) == wanted || trim(identity.serial_text) == wanted;
}

device::FirmwareNumbers numbers_of(const kolven_link::LoggerIdentity& identity) {
  return {identity.firmware.major, identity.firmware.minor, identity.firmware.patch, 0};
}

// Compares the three numbers that version_text prints and ignores the fourth, which numbers_of
// merely sets to 0.
bool same_version(const device::FirmwareNumbers& a, const device::FirmwareNumbers& b) {
  return a.major == b.major && a.minor == b.minor && a.patch == b.patch;
}

i18n::Text old_firmware_text(const device::FirmwareNumbers& seen, const device::FirmwareNumbers& wanted) {
  return i18n::Text::trf("Reflash failed: the logger came back on its old firmware {}, not {}.\nIt is safe to try again.",
                         version_text(seen), version_text(wanted));
}

// Without a link the caller has no connection to keep; a link is passed only where the logger is
// believed to answer still.
ReflashFailure failed(i18n::Text text, std::shared_ptr<kolven_link::LoggerLink> answering = nullptr,
                      std::optional<ConnectedLogger> logger = std::nullopt) {
  return ReflashFailure{std::move(text), std::move(answering), std::move(logger)};
}

// The logger's answer on its old firmware, with the link it came on.
struct Answered {
  device::FirmwareNumbers version;
  std::shared_ptr<kolven_link::LoggerLink> link;
  ConnectedLogger logger;
};

// Sleeps `wanted`, but never past `deadline`.
void sleep_until_at_most(const ReflashJob& job, Millis wanted, Clock::time_point deadline) {
  const auto now = job.clock->now();
  if (now >= deadline) return;
  // The cast drops fractions of a millisecond, so one is added. With 0.4 ms left it would
  // otherwise sleep 0 ms, and the caller's loop would spin until the deadline.
  job.sleep(std::min(wanted, std::chrono::duration_cast<Millis>(deadline - now) + Millis(1)));
}

}  // namespace

// `link`, `progress` and `clock` must be set, as they are used without a test. `reconnect` may be
// empty, which counts as a logger that cannot be reached, and `key_source` may be absent.
ReflashResult reflash(ReflashJob job) {
  const Clock::time_point start = job.clock->now();
  const Clock::time_point window_end = start + job.total_window;
  ReflashProgress& progress = *job.progress;
  const auto& wanted = job.image.version;
  set_status(progress, fmt::format("Reflashing Started. \nSending Firmware {} for {} microcontroller", version_text(wanted),
                                 job.image.micro));

  const auto answer = job.link->update_firmware(
      job.image.bytes, [&](std::uint64_t sent, std::uint64_t total) { store_progress(progress, sent, total); });
  const std::uint64_t total = progress.total.load(std::memory_order_relaxed);
  // A total of 0 means that no progress was ever reported, which must not pass for a complete
  // upload.
  const bool all_sent = total != 0 && progress.sent.load(std::memory_order_relaxed) >= total;
  const bool network = job.link->is_network();
  if (answer) {
    // A refusal is an answer: the logger runs its old firmware and the
    // connection to it stays.
    if (answer->has_value() && **answer != 0)
      return std::unexpected(failed(
          i18n::Text::trf("Reflash failed: the logger rejected the firmware (error {}).\nIt still has its old firmware.",
                          **answer),
          job.link));
  } else if (!all_sent) {
    // Cut short by a reply it could not take, the logger still answers; a
    // lost connection takes the link with it.
    std::shared_ptr<kolven_link::LoggerLink> answering =
        answer.error().concerns_connection() ? nullptr : job.link;
    return std::unexpected(failed(i18n::Text::trf("Reflash failed: {}\nThe logger still has its old firmware.",
                                                  device::jobs::link_error_text(answer.error())),
                                  std::move(answering)));
  } else if (network) {
    // The whole image went out but the reply failed, so the update may be running. Over the
    // network the job ends here, while over USB it goes on and looks for the logger.
    return std::unexpected(failed(i18n::Text::tr(kNotBack)));
  }

  // Waiting for the logger to come back.
  const Clock::time_point upload_end = job.clock->now();
  // A slow upload does not eat up the time for the restart. With the defaults, an upload of 200 s
  // gives a deadline at 380 s, and one of 60 s keeps the full window of 300 s.
  const Clock::time_point deadline = std::max(upload_end + job.return_wait, window_end);
  // The text first: a frame that sees the flag finds the text that goes with it.
  set_status(progress, "Logger is updating. Waiting to reconnect...");
  progress.waiting_for_logger.store(true, std::memory_order_release);
  // Tells judge_answer whether the logger was seen to leave. It stays true for a network link,
  // where no disconnection is watched for.
  bool gone = true;
  std::shared_ptr<kolven_link::LoggerLink> kept = job.link;
  if (!network) {
    const Clock::time_point leave_by = std::min(upload_end + job.leave_wait, deadline);
    while (kept->is_connected() && job.clock->now() < leave_by)
      sleep_until_at_most(job, std::min(kLeavePoll, job.poll_interval), leave_by);
    gone = !kept->is_connected();
    // The job lets go of its own references to the old link before it tries to open a new one.
    kept.reset();
    job.link.reset();
  }

  std::optional<Answered> seen;
  for (;;) {
    if (job.clock->now() >= deadline) break;
    std::shared_ptr<kolven_link::LoggerLink> link;
    if (network) {
      link = kept;
    } else {
      job.sleep(job.poll_interval);
      link = job.reconnect ? job.reconnect() : nullptr;
      bool missed = false;
      // Retries once a second until a link is found or the deadline passes. A failed attempt also
      // proves that the logger was away, even if the earlier watch did not see it leave.
      while (!link) {
        missed = true;
        if (job.clock->now() >= deadline) break;
        job.sleep(Millis(1000));
        link = job.reconnect ? job.reconnect() : nullptr;
      }
      if (!link) break;
      if (missed) gone = true;
    }
    // Gives a logger that has just come back time to settle before it is asked for its identity.
    job.sleep(job.settle_delay);
    const auto identity = link->read_identity(job.key_source ? &*job.key_source : nullptr);
    bool counted = false;
    if (!identity) {
      // Still restarting: keep asking until the deadline.
    } else if (!job.expected_serial.empty() && !same_serial(*identity, job.expected_serial)) {
      // Another logger: ignored until the deadline.
    } else {
      counted = true;
    }
    if (counted) {
      const auto version = numbers_of(*identity);
      using kolven_link::firmware_verdict::Verdict;
      switch (kolven_link::firmware_verdict::judge_answer(same_version(version, wanted), network, gone)) {
        case Verdict::Updated:
          set_status(progress, "Reflash Completed!");
          return ReflashSuccess{device::connected_logger_from(*identity, link->get_link_flags()), link};
        case Verdict::OldFirmware:
          return std::unexpected(failed(old_firmware_text(version, wanted), link,
                                        device::connected_logger_from(*identity, link->get_link_flags())));
        case Verdict::KeepWaiting:
          break;
      }
      // Kept in case time runs out: the last answer that was not yet final then becomes the
      // reported result, together with its link.
      seen = Answered{version, link, device::connected_logger_from(*identity, link->get_link_flags())};
    }
    // The USB branch sleeps at the top of the loop instead, before it reconnects.
    if (network) job.sleep(job.poll_interval);
  }
  if (seen) return std::unexpected(failed(old_firmware_text(seen->version, wanted), seen->link, seen->logger));
  return std::unexpected(failed(i18n::Text::tr(kNotBack)));
}

std::ostream& operator<<(std::ostream& out, const ReflashFailure& failure) {
  return out << failure.text << (failure.link ? " (the logger still answers)" : "");
}

void run_reflash(file_picker::JobArgs<ReflashJob, ReflashResult> args) {
  ReflashResult result = reflash(std::move(args.inputs));
  // Busy mark and ticket are given up before the result is sent, so whoever receives it finds the
  // job already finished.
  args.busy.reset();
  args.ticket.release();
  args.sender.send(std::move(result));
}

}  // namespace haldora::reflash

#pragma once
// How the logger's answers after a firmware upload are judged: one rule for
// the desktop program and the console, so that both give the same verdict
// at the same moment.
//
// After the upload the program reads the logger's identity until the
// logger answers or the waiting time is over. A read that fails, and an
// answer from another logger, only mean "keep waiting": a logger restarting
// into its new firmware does not answer for a while. An answer with the
// image's version is success. An answer with another version is final once
// the logger can no longer be restarting: a USB logger that was seen away
// (its device left, a reconnect found nothing) has restarted, and a
// networked logger, whose leaving cannot be seen, answers only once its
// firmware has taken over or refused the image. A USB logger that never
// left may still restart, so its old version is only the verdict when the
// waiting time is over.

#include <cstdint>

namespace kolven_link::firmware_verdict {

enum class Verdict : std::uint8_t {
  Updated,      // the logger runs the image's version
  OldFirmware,  // it runs another version, and will not change any more
  KeepWaiting,  // no verdict yet
};

// One answer of our logger (the right serial number).
constexpr Verdict judge_answer(bool runs_image_version, bool network, bool seen_away) {
  if (runs_image_version) return Verdict::Updated;
  return network || seen_away ? Verdict::OldFirmware : Verdict::KeepWaiting;
}

}  // namespace kolven_link::firmware_verdict

/*
 * Puts a LoggerEmulator behind a fake USB device. Requests reach on_request through the responder,
 * which checks the framing, takes the faults for the code, asks the logger and queues the reply;
 * SD and live data are pulled by the device through two sources. lock_ guards the budget, the raw
 * answer length and the malformed count, while presence_ keeps replies from running once the face
 * is gone.
 */
#include "testkit/emu/usb_face.hpp"

#include <algorithm>
#include <numeric>

namespace testkit::emu {

namespace {

constexpr std::uint8_t kOut = 0x02;
constexpr std::uint8_t kReply = 0x82;
constexpr std::uint8_t kSd = 0x83;
constexpr std::uint8_t kLive = 0x84;

// The two legacy serial requests, sent without framing.
const Bytes kLegacySerialShort{0x04, 0xbc, 0x02, 0xbc};
const Bytes kLegacySerialLong{0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0xbc, 0x02, 0xbe};

std::uint8_t sum8(std::span<const std::uint8_t> b) {
  return static_cast<std::uint8_t>(std::accumulate(b.begin(), b.end(), 0u));
}

}  // namespace

UsbFace::UsbFace(std::shared_ptr<LoggerEmulator> logger, usb::FakeDeviceOptions options, ManualClock* clock)
    : logger_(std::move(logger)),
      packet_(options.high_speed ? 512 : 64),
      device_(usb::FakeUsbDevice::create(std::move(options), clock)) {
  // The device is shared and may outlive the face, so the responder holds its own reference to
  // presence_ and checks it before touching this.
  device_->set_responder([this, presence = presence_](usb::FakeUsbDevice& d, std::uint8_t ep,
                                                      std::span<const std::uint8_t> request) {
    std::shared_lock here(presence->lock);
    if (presence->here) on_request(d, ep, request);
  });
  // The streams are asked under the device's own lock, which the
  // destructor takes to remove them: no stream runs once the face is gone.
  device_->set_in_source(kSd, [this](std::size_t max) {
    std::lock_guard l(lock_);
    if (sd_budget_) max = std::min(max, *sd_budget_);
    if (max == 0) return Bytes{};
    Bytes out = logger_->sd_stream_bytes(max);
    // Charged with what the logger gave, not what was asked for: a budget of 1000 leaves 700 after
    // a 300-byte answer.
    if (sd_budget_) *sd_budget_ -= out.size();
    return out;
  });
  device_->set_in_source(kLive, [this](std::size_t max) {
    Bytes frame = logger_->live_frame();
    // Bytes beyond max are not kept for later, as the next pull asks the logger for a new frame.
    if (frame.size() > max) frame.resize(max);
    return frame;
  });
}

UsbFace::~UsbFace() {
  device_->set_in_source(kSd, {});
  device_->set_in_source(kLive, {});
  // A reply being made is finished first; none is made after.
  std::unique_lock gone(presence_->lock);
  presence_->here = false;
}

void UsbFace::stall_sd_after(std::size_t bytes) {
  std::lock_guard l(lock_);
  sd_budget_ = bytes;
}
void UsbFace::unplug_after_sd(std::size_t bytes) {
  {
    std::lock_guard l(lock_);
    sd_budget_ = bytes;
  }
  // Called after lock_ is released. The SD source takes lock_ under the device's lock, so taking
  // the two in the reverse order could deadlock.
  device_->unplug_when_source_dry(kSd);
}
void UsbFace::set_raw_answer_length(std::size_t bytes) {
  std::lock_guard l(lock_);
  raw_answer_length_ = bytes;
}
void UsbFace::unplug() { device_->unplug(); }

int UsbFace::malformed_requests() const {
  std::lock_guard l(lock_);
  return malformed_;
}

Bytes UsbFace::raw_serial_answer() const {
  // The serial record: a u64 at offset 9 and a u16 at offset 17, the same
  // values the identity page starts with.
  const auto page = logger_->state().identity_page;
  // At least 19 bytes are built so that the 10 copied to offset 9 fit; the resize below then sets
  // the wanted length. A length of 12 keeps three bytes of the record.
  Bytes out(std::max<std::size_t>(raw_answer_length_, 19), 0);
  out[0] = 0x02;
  std::copy_n(page.begin(), 10, out.begin() + 9);
  out.resize(raw_answer_length_);
  return out;
}

void UsbFace::on_request(usb::FakeUsbDevice& d, std::uint8_t endpoint, std::span<const std::uint8_t> request) {
  if (endpoint != kOut) return;
  const Bytes req(request.begin(), request.end());
  std::unique_lock l(lock_);
  if (req == kLegacySerialShort || req == kLegacySerialLong) {
    const Bytes answer = raw_serial_answer();
    l.unlock();
    d.push_in(kReply, answer);
    return;
  }
  // The shortest frame is 6 bytes: sequence, two of length, two of code and the checksum. The size
  // test comes first so that the indexes after it are valid. A 10-byte request must state 10 and
  // end in the sum of its first 9 bytes.
  const bool framed = req.size() >= 6 && static_cast<std::size_t>(req[1] | (req[2] << 8)) == req.size() &&
                      sum8(std::span(req).first(req.size() - 1)) == req.back();
  if (!framed) {
    ++malformed_;
    return;
  }
  l.unlock();
  const std::uint16_t code = static_cast<std::uint16_t>(req[3] | (req[4] << 8));
  const ReplyFaults faults = take_faults(code);
  auto answer = logger_->answer(code, std::span(req).subspan(5, req.size() - 6));
  const bool restarting = logger_->take_restart();
  if (answer && answer->unplug) {
    d.unplug();
    return;
  }
  if (!answer || faults.drop) {
    // Waits for replies already queued to be read before the device leaves the bus.
    if (restarting) d.unplug_when_drained();
    return;
  }
  if (faults.stall) {
    d.push_in_status(kReply, usb::Status::Stalled, {}, faults.delay);
    return;
  }
  ReplyFaults applied = faults;
  // Either the test or the logger can ask for a bad checksum. An echo fault likewise outranks the
  // logger's own echo inside reply_frame.
  applied.bad_checksum = faults.bad_checksum || answer->garble;
  const Bytes reply = reply_frame(req[0], answer->echo.value_or(code), answer->payload, applied);
  // A hardware-bus reply longer than a packet arrives packet by packet, and
  // its reader asks for the rest after the first.
  const bool hwbus = code == 0x01 || (code >= 0x3d && code <= 0x40);
  std::vector<std::size_t> pieces = faults.pieces;
  // With 64-byte packets a 150-byte reply gets two pieces of 64, and the remaining 22 bytes go out
  // after the loop. A reply of 128 is used up by its two pieces.
  if (pieces.empty() && hwbus) pieces.assign(reply.size() / packet_, packet_);
  for (int i = 0; i <= faults.repeat; ++i) {
    std::size_t at = 0;
    for (const std::size_t piece : pieces) {
      // Pieces that ask for more than is left are cut to the rest, so their sizes need not add up
      // to the reply.
      const std::size_t n = std::min(piece, reply.size() - at);
      d.push_in(kReply, Bytes(reply.begin() + static_cast<std::ptrdiff_t>(at), reply.begin() + static_cast<std::ptrdiff_t>(at + n)), faults.delay);
      at += n;
    }
    if (at < reply.size()) d.push_in(kReply, Bytes(reply.begin() + static_cast<std::ptrdiff_t>(at), reply.end()), faults.delay);
  }
  if (restarting) d.unplug_when_drained();
}

}  // namespace testkit::emu

// The hardware-bus exchange over arbitrary read pieces: each piece is a
// length byte and that many bytes; when the pieces run out, reads time out.
// Whatever arrives, an accepted reply is one whole frame of 6 to 1024 bytes
// with our sequence number, and a read's data lies inside it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "kvusb/hwbus.hpp"
#include "kvusb/usb.hpp"

namespace {

using kvusb::usb::Millis;
using kvusb::usb::TransferResult;

// Time moves only when a transfer waits.
class StepClock final : public platform::Clock {
 public:
  time_point now() const override { return now_; }
  void advance(duration d) { now_ += d; }

 private:
  time_point now_{std::chrono::hours(1000)};
};

// The outcome is fixed at submit: with a result the transfer is complete from the start, without
// one it stays pending until cancel().
class Piece final : public kvusb::usb::Transfer {
 public:
  Piece(StepClock& clock, std::optional<TransferResult> result) : clock_(clock), result_(std::move(result)) {}
  bool wait(Millis slice) override {
    if (result_) return true;
    // No real time passes here; the clock jumps by the slice, so a deadline measured on it comes
    // closer with each wait and a read without data can time out quickly.
    clock_.advance(slice);
    return cancelled_;
  }
  bool completed() const override { return result_.has_value() || cancelled_; }
  void cancel() override { cancelled_ = true; }
  TransferResult result() override {
    // A result given at submit wins over a later cancel(), and it is copied, so asking again gives
    // the same answer.
    if (result_) return *result_;
    TransferResult r;
    r.status = TransferResult::Status::Cancelled;
    return r;
  }

 private:
  StepClock& clock_;
  std::optional<TransferResult> result_;
  bool cancelled_ = false;
};

class Pieces final : public kvusb::usb::PipeBackend {
 public:
  Pieces(StepClock& clock, std::deque<std::vector<std::uint8_t>> pieces) : clock_(clock), pieces_(std::move(pieces)) {}
  std::optional<std::uint16_t> max_packet(std::uint8_t) const override { return 64; }
  std::expected<std::unique_ptr<kvusb::usb::Transfer>, kvusb::TransferError> submit(
      std::uint8_t endpoint, std::span<const std::uint8_t> out, std::size_t in_length) override {
    std::optional<TransferResult> r;
    // Bit 7 of a USB endpoint address is the direction. Clear means host to device: such a write
    // completes at once in full and uses up no piece.
    if ((endpoint & 0x80) == 0) {
      r = TransferResult{TransferResult::Status::Completed, {}, out.size(), {}};
    } else if (!pieces_.empty()) {
      auto data = std::move(pieces_.front());
      pieces_.pop_front();
      // What exceeds the requested length is dropped, not kept for the next read.
      if (data.size() > in_length) data.resize(in_length);
      const auto n = data.size();
      r = TransferResult{TransferResult::Status::Completed, std::move(data), n, {}};
    }
    return std::make_unique<Piece>(clock_, std::move(r));
  }
  std::optional<bool> still_listed() override { return true; }
  std::uint8_t descriptor_byte() const override { return 1; }
  std::optional<std::string> serial_number() const override { return std::nullopt; }

 private:
  StepClock& clock_;
  std::deque<std::vector<std::uint8_t>> pieces_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
  if (in.empty()) return 0;
  const bool read = (in[0] & 1) != 0;
  in = in.subspan(1);
  std::deque<std::vector<std::uint8_t>> pieces;
  while (!in.empty()) {
    // The loop condition keeps size() - 1 from wrapping. A length beyond the input is cut: 03 AA
    // BB gives min(3, 2) = 2 data bytes. A zero length makes an empty piece and still consumes its
    // own byte, so the loop ends.
    const std::size_t n = std::min<std::size_t>(in[0], in.size() - 1);
    pieces.emplace_back(in.begin() + 1, in.begin() + 1 + static_cast<std::ptrdiff_t>(n));
    in = in.subspan(1 + n);
  }
  // Declared before the pipe because the backend and its transfers hold references to it, and
  // locals are destroyed in reverse order.
  StepClock clock;
  auto pipe = std::make_shared<kvusb::UsbPipe>(std::make_shared<Pieces>(clock, std::move(pieces)), clock);
  kvusb::UsbLogger logger(pipe, {});
  if (read) {
    auto r = kvusb::hwbus::hwbus_read(logger, 2);
    if (r && r->second.size() > kvusb::hwbus::kMaxReplyFrame - 12) std::abort();
  } else {
    auto r = kvusb::hwbus::hwbus_transact(logger, kvusb::hwbus::kPing, {});
    if (r) {
      const auto& f = *r;
      // The size test comes first so the indexing stays in range. Bytes 1 and 2 hold the length,
      // low byte first: 00 04 means 1024.
      if (f.size() < 6 || f.size() > 1024 || f[0] != 0 || static_cast<std::size_t>(f[1] | (f[2] << 8)) != f.size()) std::abort();
    }
  }
  return 0;
}

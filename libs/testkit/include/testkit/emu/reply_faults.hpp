#pragma once
// Faults a test asks of the emulator's next reply, shared by its USB and
// TCP faces, and the reply frame both faces send.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "testkit/emu/logger_emulator.hpp"

namespace testkit::emu {

struct ReplyFaults {
  Millis delay{0};
  int repeat = 0;  // extra copies
  std::optional<std::uint8_t> sequence;
  std::optional<std::uint16_t> length_field;
  bool bad_checksum = false;
  std::optional<std::size_t> truncate;
  bool drop = false;
  bool stall = false;  // USB: the reply endpoint stalls; TCP: no reply
  std::optional<std::uint16_t> echo;    // echoed code in place of the request's
  std::optional<Bytes> payload;         // payload in place of the logger's own
  std::vector<std::size_t> pieces;      // USB: the reply arrives in reads of these sizes, then the rest
  std::optional<Bytes> raw;             // sent in place of the whole reply frame (noise on the line)
};

// Each knob applies to the next reply only.
class ReplyFaultKnobs {
 public:
  void delay_next(Millis delay);
  void repeat_next(int extra_copies);
  void foreign_sequence_next(std::uint8_t sequence);
  void length_field_next(std::uint16_t field);
  void corrupt_checksum_next();
  void truncate_next(std::size_t bytes);
  void drop_next();
  void stall_next();
  void echo_next(std::uint16_t code);
  void payload_next(Bytes payload);
  void pieces_next(std::vector<std::size_t> sizes);
  // `count` random bytes in place of the next reply's whole frame, drawn
  // from `seed` so that a failing run can be repeated.
  void garbage_next(std::size_t count, std::uint32_t seed = 1);
  // Faults for the next `times` replies to command `code` only (a negative
  // count: every reply to it from now on); other commands are answered as
  // usual. They come before the faults asked for the next reply.
  void faults_for(std::uint16_t code, ReplyFaults faults, int times = 1);
  // `count` random bytes drawn from `seed`.
  static Bytes garbage(std::size_t count, std::uint32_t seed);

 protected:
  // The faults of the next reply, to command `code` when it is known.
  ReplyFaults take_faults(std::optional<std::uint16_t> code = std::nullopt);

 private:
  struct Targeted {
    std::uint16_t code;
    ReplyFaults faults;
    int times;
  };
  std::mutex faults_lock_;
  ReplyFaults next_;
  std::vector<Targeted> targeted_;
};

// The reply frame: the request's sequence number, the total length, the
// echoed code, the payload and the checksum, changed as the faults say.
Bytes reply_frame(std::uint8_t sequence, std::uint16_t code, std::span<const std::uint8_t> payload,
                  const ReplyFaults& faults = {});

}  // namespace testkit::emu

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

 protected:
  ReplyFaults take_faults();

 private:
  std::mutex faults_lock_;
  ReplyFaults next_;
};

// The reply frame: the request's sequence number, the total length, the
// echoed code, the payload and the checksum, changed as the faults say.
Bytes reply_frame(std::uint8_t sequence, std::uint16_t code, std::span<const std::uint8_t> payload,
                  const ReplyFaults& faults = {});

}  // namespace testkit::emu

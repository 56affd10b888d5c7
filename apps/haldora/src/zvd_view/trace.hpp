#pragma once
// The bus frames of an open log, kept compact: a log tab holds up to five
// million of them. An entry is 32 bytes with up to 8 data bytes inline;
// longer data (CAN FD) and event names live in the trace's byte arena.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "zvd/trace.hpp"

namespace haldora::zvd_view {

enum class TraceKind : std::uint8_t { CanFrame = 0, CanError = 1, LinFrame = 2, Event = 3 };

// Flag bits of an entry, by kind.
inline constexpr std::uint8_t kTraceTx = 0x01;
inline constexpr std::uint8_t kCanExtended = 0x02;
inline constexpr std::uint8_t kCanRemote = 0x04;
inline constexpr std::uint8_t kCanFd = 0x08;
inline constexpr std::uint8_t kCanBitRateSwitch = 0x10;
inline constexpr std::uint8_t kLinNoResponse = 0x02;
inline constexpr std::uint8_t kLinChecksumError = 0x04;
inline constexpr std::uint8_t kLinTransmitError = 0x08;
inline constexpr std::uint8_t kCanErrorSecondSlot = 0x02;

inline constexpr std::size_t kInlineDataBytes = 8;

struct TraceEntry {
  double time = 0.0;  // seconds on the log's corrected time axis
  std::uint32_t identifier = 0;
  // Where the data (beyond 8 bytes) or the event's name starts in the arena.
  std::uint32_t arena_offset = 0;
  std::array<std::uint8_t, kInlineDataBytes> bytes{};  // inline data; an event's value
  std::uint8_t bus = 0;
  TraceKind kind = TraceKind::CanFrame;
  std::uint8_t flags = 0;
  std::uint8_t size = 0;    // data bytes held
  std::uint8_t length = 0;  // the frame's stated length (CAN byte count, LIN length)
  std::uint8_t spare = 0;
  // CAN error: code (low byte) and counter (high byte); event: name length.
  std::uint16_t extra = 0;

  bool data_inline() const { return size <= kInlineDataBytes; }
};
static_assert(sizeof(TraceEntry) == 32);

class Trace {
 public:
  // Appends the decoder's row of a CAN frame, CAN error, LIN frame or
  // event; false (nothing added) for any other row, and for one whose bytes
  // no longer fit the arena.
  bool push(const zvd::trace::TraceRow& row);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const TraceEntry& operator[](std::size_t i) const { return entries_[i]; }
  std::span<const TraceEntry> entries() const { return entries_; }

  std::span<const std::uint8_t> data(const TraceEntry& entry) const;
  std::string_view event_name(const TraceEntry& entry) const;
  // The entry as the decoder's row (the hidden flag and raw stamp are not
  // kept).
  zvd::trace::TraceRow row(std::size_t i) const;

  void clear() {
    entries_.clear();
    arena_.clear();
  }
  void reserve(std::size_t entries) { entries_.reserve(entries); }

 private:
  bool put_in_arena(TraceEntry& entry, std::span<const std::uint8_t> bytes);

  std::vector<TraceEntry> entries_;
  std::vector<std::uint8_t> arena_;
};

}  // namespace haldora::zvd_view

#pragma once
// The values of a live stream as the live view receives them, and the keys
// that follow a bus signal from one decoding selection to the next.

#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "fenwyr_files/export/selection.hpp"

namespace zvd::live {

// Where a live value comes from.
inline constexpr std::uint8_t kSourceChannel = 0;  // a channel of the logger
inline constexpr std::uint8_t kSourceCan = 1;
inline constexpr std::uint8_t kSourceLin = 2;

struct LiveValue {
  std::uint8_t source = kSourceChannel;
  bool j1939 = false;               // the name carries the source address
  std::uint8_t source_address = 0;  // CAN: low byte of the identifier
  std::uint16_t uid = 0;            // a channel of the logger: its block UID
  std::uint64_t entry = 0;          // position of the message or frame entry
  std::uint64_t signal = 0;         // position of the signal in that entry
  std::string group;                // "Inputs", "CAN<bus>", "LIN<bus>"
  std::string name;
  std::string unit;
  double value = 0.0;
  bool raw_exact = false;  // `raw` holds the raw value exactly
  double raw = 0.0;
  double time = 0.0;  // seconds
};

// A bus signal of a selection, independent of where it stands. The name is
// borrowed from the selection.
struct LiveChannelKey {
  std::string_view name;
  std::uint32_t identifier = 0;
  std::uint8_t list = 0;          // 0 CAN message entry, 1 LIN frame entry
  std::uint8_t message_kind = 0;  // CAN: the message kind code; LIN: 255
  std::uint8_t bus = 0;
  std::uint64_t occurrence = 0;   // earlier signals of the same name in the entry
  friend bool operator==(const LiveChannelKey&, const LiveChannelKey&) = default;
};

struct LiveChannelKeyHash {
  std::size_t operator()(const LiveChannelKey& k) const noexcept;
};

struct LiveChannelPosition {
  std::uint64_t entry = 0;
  std::uint8_t list = 0;
  std::uint64_t signal = 0;
  friend bool operator==(const LiveChannelPosition&, const LiveChannelPosition&) = default;
};

using LiveChannelMap = std::unordered_map<LiveChannelKey, LiveChannelPosition, LiveChannelKeyHash>;

// Every signal of every CAN message entry and LIN frame entry under its
// key; of equal keys the last position wins. Lives no longer than the
// selection.
LiveChannelMap live_channel_positions(const fenwyr_files::export_::ExportSelection& selection);

}  // namespace zvd::live

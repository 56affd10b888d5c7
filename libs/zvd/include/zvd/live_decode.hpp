#pragma once
// Decoding a live stream: the logger streams the same 512-byte sectors it
// writes to its card; each is repaired and collected like a log's sector
// (multi-frame messages carry over from one sector to the next) and its
// records become live values: bus signals decoded with the selection of bus
// databases, the logger's own channels with the configuration.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fenwyr_core/binary_data.hpp"
#include "fenwyr_files/export/selection.hpp"
#include "zvd/collectors.hpp"
#include "zvd/export.hpp"
#include "zvd/live.hpp"
#include "zvd/reader.hpp"

namespace zvd::live_decode {

using fenwyr_core::binary_data::RawValueLayout;
using live::LiveValue;

inline constexpr std::size_t kWorkBufferSize = 1536;

// What survives from one sector to the next.
struct LiveSectorState {
  std::vector<std::uint8_t> work;  // the sector at its start, zeros after it
  collectors::CollectorState transport_state;
  reader::ReadStats stats;  // invalid_can counts the records the collectors excluded
  bool raw = false;
};

LiveSectorState new_live_sector_state();

struct ChannelDecoder {
  RawValueLayout layout;
  std::string name;
  std::string unit;
};

struct LiveDecoder {
  LiveSectorState sector_state;
  export_::MessageIndex message_index;
  fenwyr_files::export_::ExportSelection selection;
  // Per CAN message entry, one layout per chosen signal (absent when the
  // signal is not a number).
  std::vector<std::vector<std::optional<RawValueLayout>>> message_layouts;
  std::vector<std::vector<RawValueLayout>> frame_layouts;  // per LIN frame entry
  std::shared_ptr<const reader::ZvdReader> config;
  std::unordered_map<std::uint16_t, ChannelDecoder> channels;  // by block UID
  std::vector<collectors::ParsedRecord> records;  // reused from sector to sector
};

LiveDecoder build_live_decoder(std::shared_ptr<const reader::ZvdReader> config,
                               fenwyr_files::export_::ExportSelection selection);

// The decoder of one channel block: its name, unit and physical-value
// converter; none when the block records no values or they are no number.
// The live decoder builds every channel with it, and a log reader that wants
// a single channel does the same.
std::optional<ChannelDecoder> block_decoder(const blocks::ConfigBlock& block, std::uint8_t temperature_unit);

// The records of one sector (empty when the collectors reject it).
std::vector<collectors::ParsedRecord> decode_live_sector(LiveSectorState& state,
                                                         const reader::ZvdReader& config,
                                                         std::span<const std::uint8_t> sector);
// The same into a list the caller reuses.
void decode_live_sector_into(LiveSectorState& state, const reader::ZvdReader& config,
                             std::span<const std::uint8_t> sector,
                             std::vector<collectors::ParsedRecord>& out);

// The values of one sector, in record order and, within a record, in
// signal order.
std::vector<LiveValue> decode_live_values(LiveDecoder& decoder, std::span<const std::uint8_t> sector);

}  // namespace zvd::live_decode

namespace zvd::reader {

// The physical-value converter of the channel block `uid` names in the log's
// configuration, with that UID; none without a UID, for a UID that names no
// block, a block that is no signal, or values that are no number.
std::optional<std::pair<std::uint16_t, fenwyr_core::binary_data::RawValueLayout>> channel_decoder(
    const ZvdReader& config, std::optional<std::uint16_t> uid);

}  // namespace zvd::reader

#pragma once
// References from a project to single signals of its bus databases: the
// database file, the message (CAN identifier or LIN frame identifier), the
// signal name and the logger's bus channel. The project keeps an Array of
// each kind.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "grobuf/records.hpp"

namespace grobuf::records {

struct DbcChannelReference {
  std::uint32_t MessageID = 0;  // CAN identifier
  std::optional<std::string> SignalName;
  std::uint8_t BusChannelIndex = 0;
  std::optional<std::string> FileName;  // the database file
  friend bool operator==(const DbcChannelReference&, const DbcChannelReference&) = default;
};

struct LdfChannelReference {
  std::uint8_t MessageID = 0;  // LIN frame identifier
  std::optional<std::string> SignalName;
  std::uint8_t BusChannelIndex = 0;
  std::optional<std::string> FileName;
  friend bool operator==(const LdfChannelReference&, const LdfChannelReference&) = default;
};

std::expected<DbcChannelReference, GroBufError> read_dbc_channel_ref(const GroValue& value);
std::expected<LdfChannelReference, GroBufError> read_ldf_channel_ref(const GroValue& value);
GroValue write_dbc_channel_ref(const DbcChannelReference& reference, const GroValue* earlier);
GroValue write_ldf_channel_ref(const LdfChannelReference& reference, const GroValue* earlier);

}  // namespace grobuf::records

#pragma once
// Trigger references: what one trigger of a project watches (a parameter of
// a database, a CAN identifier, a DM1 message, a digital input or an
// internal channel). The project keeps an Array of them.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "grobuf/records.hpp"

namespace grobuf::records {

enum class TriggerRefType : std::uint8_t {
  ByParameter = 0,
  ByCANId = 1,
  ByDM1 = 2,
  ByDigital = 3,
  ByInternalChannel = 4,
};

struct TriggerReference {
  std::optional<std::string> Name;
  // Names a database of the project as its records' FileNameSerialized does.
  std::optional<std::string> FileNameSerialized;
  std::optional<std::string> ParamName;
  std::uint32_t CanID = 0;
  TriggerRefType Type = TriggerRefType::ByParameter;
  friend bool operator==(const TriggerReference&, const TriggerReference&) = default;
};

std::expected<TriggerReference, GroBufError> read_trigger_ref(const GroValue& value);
GroValue write_trigger_ref(const TriggerReference& reference, const GroValue* earlier);
// The Type member into `field` (the enumeration rule; anything else leaves it).
void read_trigger_type(const codec::Object& object, TriggerRefType& field);

}  // namespace grobuf::records

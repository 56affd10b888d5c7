#include "haldora_model/project/trigger_use.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace haldora_model::project {

namespace {

struct Watched {
  std::uint32_t can_id = 0;
  std::uint8_t frame_kind = 0;
  std::string_view database;  // empty: none named by the condition
};

std::optional<Watched> watched_message(const TriggerSource& source) {
  if (const auto* message = std::get_if<trigger_source::CanMessage>(&source))
    return Watched{message->can_id, message->frame_kind,
                   message->database_name ? std::string_view(*message->database_name) : std::string_view{}};
  if (const auto* signal = std::get_if<trigger_source::CanSignal>(&source))
    return Watched{signal->can_id, signal->frame_kind, signal->database_name};
  return std::nullopt;
}

// Identifiers may carry the extended-frame bit on top of the 29 bits.
constexpr std::uint32_t kIdentifierBits = 0x1FFF'FFFF;

}  // namespace

bool uses_interface(std::span<const ProjectTrigger> triggers, const dbc::model::DbcDatabase& database) {
  const std::string_view own = database.FileNameSerialized;
  return std::ranges::any_of(triggers, [&](const ProjectTrigger& trigger) {
    const std::optional<Watched> watched = watched_message(trigger.source);
    if (!watched) return false;
    // Either name may be the one the editor filled in; a trigger that names
    // another database through both is not this database's.
    const std::string_view by_trigger = trigger.database_name ? std::string_view(*trigger.database_name) : "";
    const bool names_none = watched->database.empty() && by_trigger.empty();
    const bool names_this = !own.empty() && (watched->database == own || by_trigger == own);
    if (!names_none && !names_this) return false;
    const std::uint32_t id = watched->can_id & kIdentifierBits;
    return std::ranges::any_of(database.Messages, [&](const dbc::model::DbcMessage& message) {
      return (message.CANID & kIdentifierBits) == id &&
             static_cast<std::uint8_t>(message.MsgType) == watched->frame_kind;
    });
  });
}

}  // namespace haldora_model::project

#pragma once
// The short status table of the logger's modem, filled from the same lines
// as the LTE diagnostics report: each line is offered to update_summary,
// which recognises the replies that matter and keeps one readable text per
// field.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kolven_link::lte {

// The origin of a report line.
enum class LteSource : std::uint8_t {
  App = 0,     // the LTE session's own messages
  Kolven = 1,  // the logger's firmware: commands to the modem, marker lines
  Modem = 2,   // replies and unsolicited results of the modem
};

// "App", "Kolven" or "Modem".
std::string_view source_name(LteSource source);

struct LteSummary {
  enum Field : std::size_t {
    Firmware,
    ModemModel,
    Sim,
    OperatorRat,
    EpsRegistration,
    PacketRegistration,
    RejectCause,
    PacketAttach,
    CsqRssiBer,
    Signal,
    PdpTypeCid,
    Apn,
    PdpIp,
    kFieldCount,
  };
  std::array<std::optional<std::string>, kFieldCount> fields;
  // Set once a +CESQ or +QCSQ reply was seen; +CSQ then no longer sets the
  // signal field.
  bool signal_from_quality_report = false;

  const std::optional<std::string>& operator[](Field f) const { return fields[f]; }
};

void update_summary(LteSummary& summary, std::string_view text, LteSource source);

}  // namespace kolven_link::lte

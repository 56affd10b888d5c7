#pragma once
// The stored setup of one XCP or CCP slave (XcpSettings) with its DAQ lists,
// their ODTs, and its event channels. These records are kept only inside an
// A2L entry of a project archive. The types are plain records of this
// library; the XCP planning gives the fields their meaning.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "dbc/model.hpp"
#include "grobuf/records.hpp"
#include "grobuf/records/list.hpp"

namespace grobuf::records {

// One ODT of a DAQ list. Items and FilledSize are independent: the list is
// not cut or padded to the size.
struct XcpOdt {
  std::vector<std::uint32_t> Items;
  std::uint16_t FilledSize = 0;
  friend bool operator==(const XcpOdt&, const XcpOdt&) = default;
};

struct XcpDaqList {
  std::string Name;
  std::string SamplingStr = "100 msec";
  std::vector<XcpOdt> Odts;
  std::uint64_t Sampling = 100000000;
  std::uint32_t Ident = 0;
  std::int16_t FirstPid = 0;
  bool EventFixed = false;
  std::uint8_t DaqIndex = 0;
  std::uint8_t MaxOdt = 10;
  std::uint8_t MaxOdtEntries = 0;
  std::uint8_t EventChannel = 0;
  friend bool operator==(const XcpDaqList&, const XcpDaqList&) = default;
};

// One event channel. TimeUnit is the time-unit code of TimeCycle (0 is 1 ns,
// each further code ten times longer), so the default cycle is 100 ms.
struct XcpEvent {
  std::string Name;
  std::string ShortName;
  std::int32_t MaxDaqList = 10;
  std::uint32_t TimeCycle = 1;
  std::uint32_t Ident = 0;
  std::uint8_t Channel = 0;
  std::uint8_t TimeUnit = 8;
  friend bool operator==(const XcpEvent&, const XcpEvent&) = default;
};

enum class DaqType : std::uint8_t { Static = 0, Dynamic = 1 };

// The timestamp sizes and units that have names; the fields hold any byte.
namespace xcp_timestamp {
inline constexpr std::uint8_t NO_TIMESTAMP = 0, SIZE_BYTE = 1, SIZE_WORD = 2, SIZE_DWORD = 4;
}
namespace xcp_resolution {
inline constexpr std::uint8_t UNIT_1NS = 0, UNIT_10NS = 1, UNIT_100NS = 2, UNIT_1US = 3, UNIT_10US = 4,
                              UNIT_100US = 5, UNIT_1MS = 6, UNIT_10MS = 7, UNIT_100MS = 8, UNIT_1S = 9;
}

struct XcpSettings {
  std::string Name;
  std::uint32_t Cro = 0;  // CAN identifier of the command receive object
  std::uint32_t Dto = 0;  // CAN identifier of the data transmission object
  std::uint16_t StationAddress = 0;
  std::uint32_t MaxDaq = 0;
  std::uint32_t MaxEventChannels = 0;
  std::uint8_t MinDaq = 0;
  records::DaqType DaqType = records::DaqType::Static;
  dbc::model::DbcByteOrder ByteOrder = dbc::model::DbcByteOrder::Intel;
  std::uint32_t Baudrate = 0;    // bits per second
  std::uint32_t BaudrateFD = 0;  // data-phase bits per second
  std::uint16_t OdtSize = 7;
  std::uint16_t OdtEntrySize = 0;
  bool IsExtended = false;  // 29-bit identifiers
  bool IsCanFd = false;
  std::vector<XcpDaqList> Daqs;
  std::vector<XcpEvent> Events;
  std::optional<std::vector<std::string>> Cmmds;
  std::uint8_t Timestamp = 0;            // size in bytes (xcp_timestamp)
  std::uint8_t TimestampResolution = 0;  // unit code (xcp_resolution)
  bool IsXcp = false;                    // false: CCP
  bool SynchStartDaqChannels = false;
  bool UseSeedKey = false;
  std::string SeedFileCal;
  std::string SeedFileDaq;
  std::string SeedFilePgm;
  std::string SeedFileStim;
  friend bool operator==(const XcpSettings&, const XcpSettings&) = default;
};

std::expected<XcpOdt, GroBufError> read_odt(const GroValue& value);
GroValue write_odt(const XcpOdt& odt, const GroValue* earlier);

// A DAQ list record; an IdentHex text overrides Ident (0 when it is not
// hexadecimal).
std::expected<XcpDaqList, GroBufError> read_daq_list(const GroValue& value);
GroValue write_daq_list(const XcpDaqList& list, const GroValue* earlier);
// The Odts member of a DAQ list record into `odts` (a record list).
void read_odts(const codec::Object& daq_list, std::vector<XcpOdt>& odts);

std::expected<XcpEvent, GroBufError> read_xcp_event(const GroValue& value);
GroValue write_xcp_event(const XcpEvent& event, const GroValue* earlier);

// The settings record. Fails only when the value is not an Object.
std::expected<XcpSettings, GroBufError> read_xcp_settings(const GroValue& value);
GroValue write_xcp_settings(const XcpSettings& settings, const GroValue* earlier);

bool daq_list_eq(const XcpDaqList& a, const XcpDaqList& b);
bool xcp_event_eq(const XcpEvent& a, const XcpEvent& b);
bool xcp_settings_eq(const XcpSettings& a, const XcpSettings& b);

// The stored rate index of a bit rate: below 126 k gives 4, below 255 k 3,
// below 501 k 2, below 751 k 1, otherwise 0.
std::uint8_t rate_index_of(std::uint32_t baudrate);
// The bit rate an index stands for: 1 M, 750 k, 500 k, 250 k, and 125 k for
// every index from 4 up.
std::uint32_t rate_of_index(std::uint8_t index);

// "0x" and the number in upper-case hexadecimal, at least two digits.
std::string hex_ident_text(std::uint32_t value);

}  // namespace grobuf::records

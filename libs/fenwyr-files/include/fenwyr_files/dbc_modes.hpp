#pragma once
// Builders of bus databases: the UDS mode messages of a module's items, the
// merge of an ARXML import, and (re-exported here) the LIN database of an
// LDF and the empty database every builder starts from.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dbc/ldf_database.hpp"
#include "dbc/model.hpp"
#include "fenwyr_files/arxml.hpp"

namespace fenwyr_files::dbc_modes {

// What the mode messages read of one item of a module description.
struct UdsItem {
  std::uint8_t service_kind = 0;  // 0 = UDS; other kinds are not mode items
  std::uint8_t uds_service = 0;   // 0x22 or 0x23
  std::uint32_t rx_ident = 0;     // response CAN identifier
  std::uint32_t service_ident = 0;  // data identifier (0x22) or memory address (0x23)
  std::optional<std::string> name;
  std::optional<std::string> units;
  std::optional<std::string> comment;
  dbc::model::SignalConversion conversion;
  double maximum = 0.0;
  double minimum = 0.0;
  std::uint16_t start_bit = 0;
  std::uint16_t bit_count = 0;
  std::uint8_t endian = 0;  // 1 = Motorola, anything else Intel
  bool log = false;
  std::uint8_t data_type = 0;  // a DbcValueType code
  std::uint8_t item_type = 0;
};

inline constexpr std::uint8_t kUdsServiceKind = 0;

// The UDS items of one service grouped by response identifier, groups in the
// order their identifiers first appear, items in list order.
std::vector<std::vector<std::reference_wrapper<const UdsItem>>> group_by_response_id(
    const std::vector<UdsItem>& items, std::uint8_t service);

// One multiplexed message per response identifier: a switch over the
// `header_bytes`-byte response header and one signal per item. Items whose
// data would start beyond the 16-bit start-bit range are left out, and the
// message length stops at 255 bytes; a module cannot describe such answers.
dbc::model::DbcDatabase mode_database(bool extended, bool can_fd, const std::vector<UdsItem>& items,
                                      std::uint8_t service, std::uint8_t header_bytes);

enum class ModeError : std::uint8_t {
  // ADDRESS_SIZE + 1 does not fit the one-byte header length.
  HeaderTooLong,
};
std::string text(ModeError e);

// The response header length of a module: the service byte plus
// `address_size` bytes. Refused when that does not fit in a byte, rather
// than wrapping to a short header that would misplace every item.
std::expected<std::uint8_t, ModeError> mode_header_bytes(std::uint8_t address_size);

// The clusters of an ARXML import merged into one database: the first
// message wins an identifier, later ones are left out with a warning.
dbc::model::DbcDatabase from_arxml(const fenwyr_files::arxml::ArxmlImport& import);

}  // namespace fenwyr_files::dbc_modes

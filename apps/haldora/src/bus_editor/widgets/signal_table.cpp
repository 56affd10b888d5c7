#include "bus_editor/widgets/signal_table.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "fenwyr_files/common.hpp"
#include "library/labels.hpp"

namespace haldora::bus_editor::widgets {

namespace {

constexpr std::array<std::string_view, 8> kMessageTypes = {"CAN Standard",        "CAN Extended", "CAN FD Standard",
                                                           "CAN FD Extended",     "J1939 PG (ext. ID)", "Lin",
                                                           "KanCan",              "Unknown"};
constexpr std::array<std::string_view, 6> kValueTypes = {"Unsigned", "Signed", "IEEEFloat",
                                                         "IEEEDouble", "ASCII", "BYTES"};
constexpr std::array<std::string_view, 10> kA2lTypes = {"UBYTE", "SBYTE", "UWORD", "SWORD", "ULONG",
                                                        "SLONG", "A_UINT64", "A_INT64", "FLOAT32_IEEE", "FLOAT64_IEEE"};

// A table's text for a stored number; a number outside the table (from a
// damaged file) shows as empty rather than reading past the end.
template <std::size_t N>
std::string name_of(const std::array<std::string_view, N>& table, std::size_t number) {
  return number < N ? std::string(table[number]) : std::string();
}

RowCells row(std::string_view number, std::vector<std::string> cells) {
  cells.resize(10);
  return {std::string(kRowIconPrefix) + std::string(number), std::move(cells)};
}

std::string text(const std::optional<std::string>& value) { return value.value_or(std::string()); }

std::string database_icon(library::DatabaseKind kind) {
  switch (kind) {
    case library::DatabaseKind::Ldf:
      return "08";
    case library::DatabaseKind::A2l:
      return "09";
    default:
      return "00";
  }
}

std::string multiplexing(const dbc::model::DbcSignal& signal) {
  if (signal.Type == dbc::model::DbcSignalType::Mode) return "Mode";
  if (signal.Type == dbc::model::DbcSignalType::ModeDependent) return fmt::format("Mode dependent - 0x{:X}", signal.Mode);
  return {};
}

}  // namespace

std::string conversion_text(const dbc::model::SignalConversion& conversion) {
  return fenwyr_files::common::fmt_table_kind(conversion);
}

RowCells signal_table(const library::LibraryEntry& entry, const library::tree::NodeKey& key) {
  const library::DatabaseKind kind = entry.kind();
  if (!key.message) {
    const std::filesystem::path parent = entry.path.parent_path();
    return row(database_icon(kind), {library::database_display_name(entry.path), {}, {}, {}, {}, {}, {}, {}, {},
                                     library::path_text(parent)});
  }
  const std::size_t m = *key.message;
  if (const auto* a2l = entry.database.a2l_entry()) {
    const auto* item = library::a2l_item(*a2l, m);
    if (item == nullptr) return {};
    return row("11", {item->Name, std::to_string(item->Size), name_of(kA2lTypes, static_cast<std::size_t>(item->DataType)),
                      item->Units, {}, {}, {}, {}, item->CompuMethod ? item->CompuMethod->Name : std::string(),
                      fmt::format("0x{:08X}", item->EcuAddress)});
  }
  if (const auto* can = entry.database.can()) {
    if (m >= can->Messages.size()) return {};
    const auto& message = can->Messages[m];
    if (!key.signal) {
      const auto label = library::message_label(kind, entry.database, m);
      return row("01", {label->second, std::to_string(message.DLC),
                        name_of(kMessageTypes, static_cast<std::size_t>(message.MsgType)), text(message.Transmitter),
                        {}, {}, {}, {}, {}, text(message.Comment)});
    }
    if (*key.signal >= message.Items.size()) return {};
    const auto& signal = message.Items[*key.signal];
    return row("02", {signal.Name, {}, multiplexing(signal), signal.Units, std::to_string(signal.StartBit),
                      std::to_string(signal.BitCount),
                      signal.ByteOrder == dbc::model::DbcByteOrder::Motorola ? "Motorola" : "Intel",
                      name_of(kValueTypes, static_cast<std::size_t>(signal.ValueType)),
                      conversion_text(signal.Conversion), text(signal.Comment)});
  }
  if (const auto* lin = entry.database.lin()) {
    if (m >= lin->Messages.size()) return {};
    const auto& frame = lin->Messages[m];
    if (!key.signal) {
      const auto label = library::message_label(kind, entry.database, m);
      return row("01", {label->second, std::to_string(frame.DLC), "Lin", text(frame.Publisher), {}, {}, {}, {}, {},
                        text(frame.Comment)});
    }
    if (*key.signal >= frame.Items.size()) return {};
    const auto& signal = frame.Items[*key.signal];
    return row("02", {signal.Name, {}, {}, signal.Units, std::to_string(signal.StartBit), std::to_string(signal.BitCount),
                      "Intel", "Unsigned", conversion_text(signal.Conversion), text(signal.Comment)});
  }
  return {};
}

}  // namespace haldora::bus_editor::widgets

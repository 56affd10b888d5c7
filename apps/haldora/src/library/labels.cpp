/*
 * Builds the text a database's rows show: a numbered label for one message or frame, its signal
 * names, and a readable name for its file. The lookups by index answer with nothing when the
 * caller's kind differs from the database's own or the index is past the end, so a row that
 * outlived its database does no harm.
 */
#include "library/labels.hpp"

#include <fmt/format.h>

#include "fenwyr_core/utf8.hpp"

namespace haldora::library {

using dbc::model::DbcMsgType;

namespace {

bool extended(DbcMsgType type) {
  return type == DbcMsgType::Extended || type == DbcMsgType::CanFDExtended || type == DbcMsgType::J1939PG;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::string>> message_label(DatabaseKind kind, const LibraryDatabase& database,
                                                                   std::size_t index) {
  if (kind != database.kind()) return std::nullopt;
  if (const auto* can = database.can()) {
    if (index >= can->Messages.size()) return std::nullopt;
    const auto& message = can->Messages[index];
    // The extended bit goes into the returned identifier only, while the text keeps the plain
    // number. Standard 0x1A2 gives 0x1A2 and "[0x1A2]"; extended 0x1A2 gives 0x800001A2 and
    // "[0x000001A2]".
    if (extended(message.MsgType)) {
      return std::pair{message.CANID | kExtendedBit, fmt::format("[0x{:08X}] {}", message.CANID, message.Name)};
    }
    return std::pair{message.CANID, fmt::format("[0x{:03X}] {}", message.CANID, message.Name)};
  }
  if (const auto* lin = database.lin()) {
    if (index >= lin->Messages.size()) return std::nullopt;
    const auto& frame = lin->Messages[index];
    const auto id = static_cast<std::uint32_t>(frame.ID);
    return std::pair{id, fmt::format("[0x{:02X}] {}", id, frame.Name)};
  }
  return std::nullopt;
}

std::vector<std::string> message_signal_names(DatabaseKind kind, const LibraryDatabase& database, std::size_t index) {
  std::vector<std::string> names;
  if (kind != database.kind()) return names;
  // Generic, because the CAN and LIN message lists are different types that both offer Items with
  // a Name.
  const auto collect = [&names](const auto& messages, std::size_t i) {
    if (i >= messages.size()) return;
    for (const auto& signal : messages[i].Items) names.push_back(signal.Name);
  };
  if (const auto* can = database.can()) collect(can->Messages, index);
  if (const auto* lin = database.lin()) collect(lin->Messages, index);
  return names;
}

std::string path_text(const std::filesystem::path& path) { return fenwyr_core::utf8::repair(path.native()); }

std::string database_display_name(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty()) return path_text(path);
  // stem() keeps ".dbc" and ".." whole, as a name with no real extension.
  return path_text(path.stem());
}

}  // namespace haldora::library

#pragma once
// The names a database's rows show: message labels with their identifiers,
// the signal names of a message and the name of a database file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/entry.hpp"

namespace haldora::library {

// Set in a label's identifier for an extended CAN identifier, so that a
// standard and an extended message with the same number stay apart.
inline constexpr std::uint32_t kExtendedBit = 0x80000000u;

// The identifier and the label "[0x1A2] EngineData" of message (or LIN
// frame) `index`; none for an A2L database and past the end.
std::optional<std::pair<std::uint32_t, std::string>> message_label(DatabaseKind kind, const LibraryDatabase& database,
                                                                   std::size_t index);

// The signal names of message (or LIN frame) `index` in stored order; empty
// for an A2L database and past the end.
std::vector<std::string> message_signal_names(DatabaseKind kind, const LibraryDatabase& database, std::size_t index);

// The file stem of a path inside a named folder, else the whole path, as
// text with broken bytes replaced.
std::string database_display_name(const std::filesystem::path& path);

// A path as text with broken bytes replaced.
std::string path_text(const std::filesystem::path& path);

}  // namespace haldora::library

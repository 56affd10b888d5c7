#pragma once
// Small rules of the project library: the unique label of a database row
// within one build of the rows, and the test that keeps or drops a channel
// reference when signals of one message are removed.

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "project/library/deletion.hpp"

namespace haldora::project::library {

// The base is `primary`, or `fallback` when `primary` is empty. A base not
// in `used` is the label; otherwise the label is "base (fallback)". The
// label is inserted into `used` either way.
std::filesystem::path unique_path_label(std::set<std::filesystem::path>& used, std::string_view primary,
                                        std::string_view fallback);

// The bus kinds of the removal: CAN, CAN FD and LIN.
inline constexpr std::uint8_t kRemovalCan = 0;
inline constexpr std::uint8_t kRemovalCanFd = 1;
inline constexpr std::uint8_t kRemovalLin = 2;

// False only for a reference to one of `names` in the database `file_name`,
// on bus `bus_index` of a matching kind, in the message or frame
// `identifier`. Names compare byte for byte.
bool keeps_channel_reference(const ExportChannelRef& reference, std::span<const std::string> names,
                             std::string_view file_name, std::uint8_t bus_kind, std::uint8_t bus_index,
                             std::uint32_t identifier);

}  // namespace haldora::project::library

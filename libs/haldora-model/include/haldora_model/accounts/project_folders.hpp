#pragma once
// The project folder list and small text helpers the desktop program shares.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora_model/accounts.hpp"
#include "haldora_model/accounts/files.hpp"
#include "haldora_model/project_manager.hpp"

namespace haldora_model::accounts {

// The folders of the files in list order, each once: a folder equal to an
// earlier one after Unicode lower-casing is left out (the first spelling is
// kept).
std::vector<std::string> unique_parent_folders(std::span<const project_manager::ListedProject> files);

// Writes ProjectFolders.txt in the list's settings folder: last_project,
// then unique_parent_folders of the listed files, each line ending in CR LF.
IoResult<> save_project_folders(const project_manager::ProjectList& list);

// The numbers of a version text: the first three runs of ASCII digits count,
// and a run too large for 32 bits is skipped but still counts.
struct VersionNumberIter {
  std::string_view rest;
  int runs = 0;
};
inline VersionNumberIter version_number_iter(std::string_view text) { return {text, 0}; }
std::optional<std::uint32_t> next_version_number(VersionNumberIter& it);

// An address typed by the user or stored in an account file: white space at
// both ends is ignored, then the whole rest must be an IPv4 address in dotted
// decimal form or an IPv6 address in standard text form ("::" allowed);
// anything else is 0.0.0.0.
IpAddress parse_ip_address(std::string_view text);

// The usual text of an address: dotted decimal for IPv4; for IPv6 lower-case
// groups without leading zeros, the first longest run of two or more zero
// groups written as "::". An unset address is 0.0.0.0.
std::string ip_address_text(const IpAddress& address);

// The name of a trigger axis: X, Y, Z for 0, 1, 2, else the number itself.
std::string axis_letter(std::uint8_t value);

}  // namespace haldora_model::accounts

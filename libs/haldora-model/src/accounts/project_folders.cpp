/*
 * Turns project lists, version texts, network addresses and axis numbers into the forms that are
 * stored or shown. Saving the project folders first reduces the listed files to their distinct
 * parent folders and then writes them as text lines. The other helpers stand alone; the version
 * reader keeps its position in the iterator its caller passes in.
 */
#include "haldora_model/accounts/project_folders.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "fenwyr_core/unicode.hpp"

namespace haldora_model::accounts {

// Folders that differ only in case count as one. The first spelling and the order of first
// appearance are kept: Work, Plans, WORK gives Work, Plans.
std::vector<std::string> unique_parent_folders(std::span<const project_manager::ListedProject> files) {
  std::vector<std::string> folders;
  std::vector<std::string> lowered;
  for (const auto& file : files) {
    std::string folder = project_manager::folder_of(file.path);
    std::string key = fenwyr_core::unicode::to_lower(folder);
    if (std::find(lowered.begin(), lowered.end(), key) != lowered.end()) continue;
    lowered.push_back(std::move(key));
    folders.push_back(std::move(folder));
  }
  return folders;
}

IoResult<> save_project_folders(const project_manager::ProjectList& list) {
  std::vector<std::string> lines;
  // The first line is always the last project, even when it is empty, so the folders start at the
  // second line.
  lines.push_back(list.last_project);
  for (auto& folder : unique_parent_folders(list.project_files)) lines.push_back(std::move(folder));
  return write_text_lines(std::filesystem::path(list.settings_folder) / project_manager::kFoldersFileName, lines);
}

// Each call returns the next run of digits, and at most three runs are used up in all. A run too
// large for 32 bits is skipped but still counted: "1.99999999999.3" gives 1, then 3, then nothing.
std::optional<std::uint32_t> next_version_number(VersionNumberIter& it) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  while (it.runs < 3) {
    const auto start = std::find_if(it.rest.begin(), it.rest.end(), is_digit);
    if (start == it.rest.end()) {
      it.rest = {};
      return std::nullopt;
    }
    const auto end = std::find_if_not(start, it.rest.end(), is_digit);
    const std::string_view run(&*start, static_cast<std::size_t>(end - start));
    // The run is cut off before it is parsed, so a number that overflows can't be found again on
    // the next turn. The view in run still points at the caller's text.
    it.rest.remove_prefix(static_cast<std::size_t>(end - it.rest.begin()));
    ++it.runs;
    std::uint32_t value = 0;
    const auto r = std::from_chars(run.data(), run.data() + run.size(), value);
    if (r.ec == std::errc() && r.ptr == run.data() + run.size()) return value;
  }
  return std::nullopt;
}

IpAddress parse_ip_address(std::string_view text) {
  const std::string whole(fenwyr_core::unicode::trim(text));
  IpAddress address;
  // inet_pton reads only the strict forms: four decimal parts without
  // leading zeros, or the IPv6 text form; the whole text must match, so a
  // NUL inside it (which would end the C text early) refuses it.
  if (whole.find('\0') != std::string::npos) {
    address.length = 4;
  } else if (::inet_pton(AF_INET, whole.c_str(), address.bytes.data()) == 1) {
    address.length = 4;
  } else if (::inet_pton(AF_INET6, whole.c_str(), address.bytes.data()) == 1) {
    address.length = 16;
  } else {
    // Starts afresh, so that nothing from a failed attempt stays in the bytes.
    address = IpAddress{};
    address.length = 4;  // 0.0.0.0
  }
  return address;
}

std::string ip_address_text(const IpAddress& address) {
  const auto& b = address.bytes;
  if (address.length != 16) {
    if (address.length != 4) return "0.0.0.0";
    return std::to_string(b[0]) + '.' + std::to_string(b[1]) + '.' + std::to_string(b[2]) + '.' +
           std::to_string(b[3]);
  }
  std::array<unsigned, 8> groups{};
  // Two bytes make one group, the high byte first: 0x20 and 0x01 give 0x2001.
  for (std::size_t i = 0; i < 8; ++i) groups[i] = (unsigned{b[2 * i]} << 8) | b[2 * i + 1];
  // The first longest run of zero groups, when it is at least two long.
  std::size_t best_start = 8, best_len = 0;
  for (std::size_t i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // The strict comparison lets the first of two equally long runs win.
    if (j - i > best_len) best_start = i, best_len = j - i;
    i = j;
  }
  // 8 lies past the last group, so the loop below never meets it and writes no "::".
  if (best_len < 2) best_start = 8;
  std::string out;
  char hex[8];
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += "::";
      // The loop's own ++i takes the last step over the run. With 2001:db8:0:0:0:0:0:1 the run
      // starts at 2 and is 5 long, so i goes from 2 to 6 and then 7, giving 2001:db8::1.
      i += best_len - 1;
      continue;
    }
    // After "::" the colon is already there, so no other is added.
    if (!out.empty() && !out.ends_with(':')) out += ':';
    const auto r = std::to_chars(hex, hex + sizeof hex, groups[i], 16);
    out.append(hex, r.ptr);
  }
  return out;
}

std::string axis_letter(std::uint8_t value) {
  switch (value) {
    case 0: return "X";
    case 1: return "Y";
    case 2: return "Z";
    default: return std::to_string(value);
  }
}

}  // namespace haldora_model::accounts

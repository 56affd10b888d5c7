/*
 * Turns the counters of a ReadStats into one line of text for the user, its parts joined by "; "
 * and each written only when its counters call for it, so counters that are all zero give an empty
 * string.
 */
#include "zvd/reader/stats.hpp"

#include <fmt/format.h>

namespace zvd::reader {

std::string damage_report(const ReadStats& s) {
  std::string out;
  auto part = [&out](const std::string& text) {
    if (!out.empty()) out += "; ";
    out += text;
  };
  // One empty and two cut short sectors read as "3 damaged sector(s) (1 empty, 2 cut short, 0
  // skipped)".
  const std::uint64_t damaged = s.empty + s.cut_short + s.skipped;
  if (s.empty > 0 || s.cut_short > 0 || s.skipped > 0) {
    part(fmt::format("{} damaged sector(s) ({} empty, {} cut short, {} skipped)", damaged,
                     s.empty, s.cut_short, s.skipped));
  }
  // The sector count decides, not the record count: sectors from which nothing could be recovered
  // are still reported, with 0 records.
  if (s.wrong_length > 0) {
    part(fmt::format("{} record(s) recovered from {} sector(s) with a wrong length", s.recovered,
                     s.wrong_length));
  }
  if (s.bytes_not_read > 0) {
    part(fmt::format("the file ends inside a sector: its last {} bytes were not read",
                     s.bytes_not_read));
  }
  if (s.invalid_can > 0) {
    part(fmt::format("{} invalid CAN record(s) excluded before decoding", s.invalid_can));
  }
  if (s.impossible_timestamp > 0) {
    part(fmt::format("{} record(s) with an impossible timestamp excluded",
                     s.impossible_timestamp));
  }
  if (s.imu_out_of_range > 0) {
    part(fmt::format("{} IMU sample(s) far outside the sensor range excluded",
                     s.imu_out_of_range));
  }
  // Blocks with a wrong checksum are counted in two separate ways, left out here and used as read
  // below, so both parts can appear in one report.
  if (s.damaged_config_blocks > 0) {
    part(fmt::format("{} configuration block(s) with a wrong checksum left out",
                     s.damaged_config_blocks));
  }
  if (s.used_config_blocks > 0) {
    part(fmt::format("{} configuration block(s) with a wrong checksum used as read",
                     s.used_config_blocks));
  }
  if (s.unlinked > 0) {
    part(fmt::format("{} record(s) left out because no usable configuration block describes them",
                     s.unlinked));
  }
  return out;
}

}  // namespace zvd::reader

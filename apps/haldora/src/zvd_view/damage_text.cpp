/*
 * Words a log reading's counters as texts that are translated when shown. damage_report_text makes
 * one part for each kind of problem found and joins them; damage_note puts a sentence in front
 * that depends on how serious the findings are.
 */
#include "zvd_view/damage_text.hpp"

#include <vector>

namespace haldora::zvd_view {

using i18n::Text;

Text damage_report_text(const zvd::reader::ReadStats& s) {
  std::vector<Text> parts;
  // The three sector counters share one part with their sum: 2 empty, 1 cut short and 0 skipped
  // read "3 damaged sector(s) (2 empty, 1 cut short, 0 skipped)".
  if (s.empty > 0 || s.cut_short > 0 || s.skipped > 0) {
    parts.push_back(Text::trf("{} damaged sector(s) ({} empty, {} cut short, {} skipped)",
                              s.empty + s.cut_short + s.skipped, s.empty, s.cut_short, s.skipped));
  }
  // The recovered count has no part of its own and is told only along with sectors of a wrong
  // length.
  if (s.wrong_length > 0) {
    parts.push_back(
        Text::trf("{} record(s) recovered from {} sector(s) with a wrong length", s.recovered, s.wrong_length));
  }
  if (s.bytes_not_read > 0) {
    parts.push_back(Text::trf("the file ends inside a sector: its last {} bytes were not read", s.bytes_not_read));
  }
  if (s.invalid_can > 0) {
    parts.push_back(Text::trf("{} invalid CAN record(s) excluded before decoding", s.invalid_can));
  }
  if (s.impossible_timestamp > 0) {
    parts.push_back(Text::trf("{} record(s) with an impossible timestamp excluded", s.impossible_timestamp));
  }
  if (s.imu_out_of_range > 0) {
    parts.push_back(Text::trf("{} IMU sample(s) far outside the sensor range excluded", s.imu_out_of_range));
  }
  if (s.damaged_config_blocks > 0) {
    parts.push_back(
        Text::trf("{} configuration block(s) with a wrong checksum left out", s.damaged_config_blocks));
  }
  if (s.used_config_blocks > 0) {
    parts.push_back(Text::trf("{} configuration block(s) with a wrong checksum used as read", s.used_config_blocks));
  }
  if (s.unlinked > 0) {
    parts.push_back(
        Text::trf("{} record(s) left out because no usable configuration block describes them", s.unlinked));
  }
  return Text::join(std::move(parts), "; ");
}

std::optional<Text> damage_note(const zvd::reader::ReadStats& stats) {
  // Lost sectors outrank corrections: with 1 skipped sector and 5 invalid CAN records the log is
  // called damaged, and the report lists both.
  if (stats.empty + stats.cut_short + stats.skipped != 0)
    return Text::trf("This log is damaged: {}", damage_report_text(stats));
  if (stats != zvd::reader::ReadStats{})
    return Text::trf("This log was read with corrections: {}", damage_report_text(stats));
  return std::nullopt;
}

}  // namespace haldora::zvd_view

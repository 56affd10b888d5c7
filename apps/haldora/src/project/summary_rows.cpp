/*
 * Condenses a project into label and value rows, one builder per topic, and changes nothing in it.
 * The builders walk the interfaces, triggers, storage or general settings in stored order and
 * format numbers and translated words into a single value. Flags are integers, so non-zero means
 * on. Empty interface settings add no part or no row, whereas log size, logging time, sleep, cloud
 * storage and connection rows always appear. Fixed labels stay untranslated while values are
 * translated; only the fallback name of a trigger is a translated label.
 */
#include "project/summary_rows.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <variant>

#include "app/comparison.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/i18n_format.hpp"

namespace haldora::project {

namespace {

namespace pm = haldora_model::project;
namespace buses = haldora_model::buses;

constexpr std::string_view kJoin = " \u00B7 ";

// The separator goes in only when something is already there, so callers can append optional parts
// in any combination without a leading dot.
void add_part(std::string& text, std::string_view part) {
  if (!text.empty()) text += kJoin;
  text += part;
}

// An absent, empty or whitespace-only text counts as blank. Trimming serves this test only;
// callers show the stored text untrimmed.
bool blank(const std::optional<std::string>& text) {
  return !text || fenwyr_core::unicode::trim(*text).empty();
}

// "8 (10, 100 ms)": how many there are and their distinct periods.
template <class Inputs>
std::string count_and_periods(const Inputs& inputs) {
  std::vector<std::uint16_t> periods;
  periods.reserve(inputs.size());
  for (const auto& input : inputs) periods.push_back(input.sampling_rate);
  // std::unique drops only neighbouring repeats, so the sort must come first: 100, 10, 100 becomes
  // 10, 100, 100 and then 10, 100.
  std::ranges::sort(periods);
  periods.erase(std::unique(periods.begin(), periods.end()), periods.end());
  // The count covers all inputs, not the distinct periods. An empty list would read "0 ( ms)", so
  // both callers test for that first.
  return fmt::format("{} ({} ms)", inputs.size(), fmt::join(periods, ", "));
}

}  // namespace

SummaryRow summary_can_row(const pm::ProjectInterface& interface, const buses::BusSettings& settings) {
  std::string value;
  // Autodetection replaces the fixed rate, so one speed part comes first either way. A rate of
  // 500000 on a silent interface with nothing else set gives "500 kbit/s · silent".
  if (settings.autodetect != 0) add_part(value, i18n::tr("Auto speed"));
  else add_part(value, fmt::format("{} kbit/s", settings.bit_rate / 1000));
  if (settings.can_fd != 0) add_part(value, i18n::trf("FD data {} kbit/s", settings.fd_bit_rate / 1000));
  if (settings.log_all != 0) add_part(value, i18n::tr("Log All"));
  if (!settings.hardware_filters.empty()) add_part(value, i18n::trf("{} filter(s)", settings.hardware_filters.size()));
  if (!settings.j1939_filters.empty()) add_part(value, fmt::format("J1939 {}", settings.j1939_filters.size()));
  if (settings.log_can_errors != 0) add_part(value, i18n::tr("errors"));
  if (settings.silent_mode != 0) add_part(value, i18n::tr("silent"));
  // The label uses the interface's own index, not its place in the list, so reordering the
  // interfaces does not change which rows match.
  return {fmt::format("CAN{}", interface.index), std::move(value)};
}

SummaryRow summary_lin_row(const pm::ProjectInterface& interface, const buses::LinSettings& settings) {
  std::string value = fmt::format("{} bit/s", settings.lin_bit_rate);
  if (settings.master_mode != 0) add_part(value, i18n::tr("master"));
  if (settings.log_all != 0) add_part(value, i18n::tr("Log All"));
  if (!settings.frames.empty()) add_part(value, i18n::trf("{} message(s)", settings.frames.size()));
  return {fmt::format("LIN{}", interface.index), std::move(value)};
}

std::vector<SummaryRow> summary_can_rows(const pm::Project& project) {
  std::vector<SummaryRow> rows;
  for (const pm::ProjectInterface& interface : project.interfaces) {
    // Both the kind and the type held in the settings must fit. get_if gives null for another
    // type, so a mismatched interface is skipped instead of throwing.
    if (interface.kind != buses::InterfaceKind::Can && interface.kind != buses::InterfaceKind::CANFD) continue;
    if (const auto* settings = std::get_if<buses::BusSettings>(&interface.settings))
      rows.push_back(summary_can_row(interface, *settings));
  }
  return rows;
}

std::vector<SummaryRow> summary_lin_rows(const pm::Project& project) {
  std::vector<SummaryRow> rows;
  for (const pm::ProjectInterface& interface : project.interfaces) {
    if (interface.kind != buses::InterfaceKind::Lin) continue;
    if (const auto* settings = std::get_if<buses::LinSettings>(&interface.settings))
      rows.push_back(summary_lin_row(interface, *settings));
  }
  return rows;
}

std::vector<SummaryRow> summary_channel_rows(const pm::Project& project) {
  std::vector<SummaryRow> rows;
  for (const pm::ProjectInterface& interface : project.interfaces) {
    // The settings type alone selects the interface here; its kind is not looked at. Two
    // interfaces with input settings would yield rows with the same labels.
    const auto* inputs = std::get_if<buses::InputSettings>(&interface.settings);
    if (inputs == nullptr) continue;
    if (!inputs->analog.empty()) rows.push_back({"Analog", count_and_periods(inputs->analog)});
    if (!inputs->digital.empty()) rows.push_back({"Digital inputs", count_and_periods(inputs->digital)});
    if (inputs->accelerometer)
      rows.push_back({"Accelerometer", fmt::format("{} ms", inputs->accelerometer->sampling_rate)});
    if (inputs->gyroscope) rows.push_back({"Gyroscope", fmt::format("{} ms", inputs->gyroscope->sampling_rate)});
    if (inputs->orientation)
      rows.push_back({"Orientation", fmt::format("{} ms", inputs->orientation->sampling_rate)});
    if (inputs->imu_configuration) rows.push_back({"IMU", i18n::tr("On")});
    if (!inputs->gnss_items.empty()) rows.push_back({"GNSS", i18n::trf("{} item(s)", inputs->gnss_items.size())});
  }
  return rows;
}

std::vector<SummaryRow> summary_trigger_rows(const pm::Project& project) {
  std::vector<SummaryRow> rows;
  rows.reserve(project.triggers.size());
  for (std::size_t i = 0; i < project.triggers.size(); ++i) {
    const pm::ProjectTrigger& trigger = project.triggers[i];
    // The fallback number is the one-based position among all triggers, named or not: an unnamed
    // trigger after a named one is "Trigger 2".
    std::string label = blank(trigger.name) ? i18n::trf("Trigger {}", i + 1) : *trigger.name;
    std::string value =
        blank(trigger.description) ? i18n::trf("log {} s", trigger.post_log_time) : *trigger.description;
    // The state goes in front of whichever text was chosen, as in "Inactive · log 5 s".
    if (trigger.enabled == 0) value = fmt::format("{}{}{}", i18n::tr("Inactive"), kJoin, value);
    rows.push_back({std::move(label), std::move(value)});
  }
  return rows;
}

std::vector<SummaryRow> summary_transmitting_rows(const pm::Project& project) {
  std::vector<SummaryRow> rows;
  for (const pm::ProjectInterface& interface : project.interfaces) {
    if (interface.kind != buses::InterfaceKind::Custom) continue;
    const auto* custom = std::get_if<buses::CustomSettings>(&interface.settings);
    if (custom == nullptr) continue;
    if (!custom->messages.empty()) rows.push_back({"Periodic messages", std::to_string(custom->messages.size())});
    if (!custom->internal_parameter_messages.empty()) rows.push_back({"Hardware information", i18n::tr("On")});
  }
  // A project-wide flag, read after the loop so that it gives one row at most, even without a
  // custom interface.
  if (project.general.live_all_can_to_usb != 0) rows.push_back({"Live data", i18n::tr("On")});
  return rows;
}

std::vector<SummaryRow> summary_storage_rows(const pm::Project& project) {
  const pm::ProjectStorage& storage = project.storage;
  std::vector<SummaryRow> rows;
  // The shift divides by 1048576 and rounds down: 536870912 shows as 512 MB, and anything below
  // 1048576 as 0 MB.
  rows.push_back({"Max log size", fmt::format("{} MB", storage.max_log_size >> 20)});
  rows.push_back({"Max logging time", fmt::format("{} s", storage.max_log_time)});
  // The backup partitions are the down-sampled copies, one delay each.
  if (storage.downsampling != 0 && !storage.downsampling_delays.empty())
    rows.push_back({"Backup partitions", std::to_string(storage.downsampling_delays.size())});
  const pm::ProjectGeneral& general = project.general;
  std::string sleep;
  // Only two modes are tested; any other value is shown as normal sleep.
  if (general.sleep_mode == pm::kNoSleep) sleep = i18n::tr("No sleep");
  else if (general.sleep_mode == pm::kDeepSleep) sleep = i18n::trf("Deep sleep after {} min", general.can_sleep_minutes);
  else sleep = i18n::trf("Normal sleep after {} min", general.can_sleep_minutes);
  rows.push_back({"Sleep", std::move(sleep)});
  return rows;
}

std::vector<SummaryRow> summary_cloud_rows(const pm::Project& project) {
  const auto& cloud = project.general.cloud;
  std::vector<SummaryRow> rows;
  // Whether a summary comes back decides the branch: the check intervals are listed only beside an
  // account.
  std::optional<std::string> summary = app::cloud_account_summary(cloud);
  if (summary) {
    rows.push_back({"Cloud storage", std::move(*summary)});
    // The separators are passed as arguments, which keeps the dot out of the translated text. A
    // translation must keep the five placeholders in this order.
    rows.push_back({"Checks", i18n::trf("status {} s{}configuration {} s{}firmware {} s", cloud.status_send_time,
                                          kJoin, cloud.configuration_check_time, kJoin, cloud.firmware_check_time)});
  } else {
    rows.push_back({"Cloud storage", i18n::tr("None (S3 off)")});
  }
  const bool wifi = project.general.use_wifi != 0;
  const bool mobile = project.general.use_mobile != 0;
  // The case with both must be tested first, or it would show as Wi-Fi alone. The chosen English
  // text is then the translation key.
  rows.push_back({"Connection", i18n::tr(wifi && mobile ? "Wi-Fi and 4G" : wifi ? "Wi-Fi" : mobile ? "4G" : "None")});
  return rows;
}

}  // namespace haldora::project

#include "haldora_model/firmware_limits.hpp"

#include <algorithm>

#include "fenwyr_core/unicode.hpp"
#include "haldora_model/accounts/project_folders.hpp"
#include "haldora_model/buses.hpp"

namespace haldora_model::firmware_limits {
namespace {

constexpr std::uint32_t kFirstExtendedId = 2048;

struct FilterLimits {
  std::uint64_t standard;
  std::uint64_t extended;
};

FilterLimits filter_limits(std::uint8_t index) {
  return index <= 1 ? FilterLimits{128, 64} : FilterLimits{32, 16};
}

}  // namespace

std::vector<FirmwareLimitIssue> check_project(const project::Project& project) {
  std::vector<FirmwareLimitIssue> issues;
  if (project.snapshot_files.size() > kMaxSnapshotFiles) {
    issues.push_back(issue::TooManySnapshotFiles{project.snapshot_files.size()});
  }
  for (const auto& file : project.snapshot_files) {
    const std::uint64_t items = file.items.size() + file.item_groups.size();
    if (items > kMaxSnapshotItems) issues.push_back(issue::SnapshotTooLarge{file.name, items});
  }
  for (const auto& interface : project.interfaces) {
    const auto* bus = std::get_if<buses::BusSettings>(&interface.settings);
    if (bus == nullptr || bus->hardware_filtering != 1) continue;
    std::uint64_t standard = 0, extended = 0;
    for (const auto& f : bus->hardware_filters) {
      if (f.extended != 0 || f.from_id >= kFirstExtendedId || f.to_id >= kFirstExtendedId) {
        ++extended;
      } else {
        ++standard;
      }
    }
    const FilterLimits limits = filter_limits(interface.index);
    if (standard > limits.standard) {
      issues.push_back(issue::TooManyHardwareFilters{standard, limits.standard, interface.index, false});
    }
    if (extended > limits.extended) {
      issues.push_back(issue::TooManyHardwareFilters{extended, limits.extended, interface.index, true});
    }
  }
  return issues;
}

std::optional<std::uint16_t> parse_micro_type(std::string_view text) {
  const std::string_view t = fenwyr_core::unicode::trim(text);
  std::size_t start = t.size();
  while (start > 0 && t[start - 1] >= '0' && t[start - 1] <= '9') --start;
  if (start == t.size()) return std::nullopt;
  const std::string_view tail = t.substr(t.size() - start > 3 ? t.size() - 3 : start);
  std::uint16_t value = 0;
  for (char c : tail) value = static_cast<std::uint16_t>(value * 10 + (c - '0'));
  for (std::uint16_t known : {606, 608, 618, 628}) {
    if (value == known) return value;
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint32_t>> version_numbers(std::string_view text) {
  auto it = accounts::version_number_iter(text);
  std::vector<std::uint32_t> numbers;
  while (auto n = accounts::next_version_number(it)) numbers.push_back(*n);
  if (numbers.empty()) return std::nullopt;
  return numbers;
}

std::string text(const FirmwareMicroCheck& check) {
  if (std::holds_alternative<micro_check::NoMicroType>(check)) {
    return "The logger's Status.json does not give its microcontroller (micro_type), so the firmware can't be "
           "checked.";
  }
  if (const auto* w = std::get_if<micro_check::WrongMicro>(&check)) {
    return "This firmware is for microcontroller " + std::to_string(w->firmware_micro) +
           "; the logger has microcontroller " + std::to_string(w->logger_micro) + ".";
  }
  const auto& n = std::get<micro_check::NoCloudFirmware>(check);
  return "Loggers with microcontroller " + std::to_string(n.logger_micro) +
         " don't fetch firmware from the cloud (only " + std::to_string(kCloudMicro) + " does).";
}

}  // namespace haldora_model::firmware_limits

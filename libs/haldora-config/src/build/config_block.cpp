// The first steps of the assembly: time-out limits, GUID, name, the
// configuration block with its wake-up sources, and the USB interface.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "haldora_config/build.hpp"
#include "haldora_config/build/project_fields.hpp"
#include "haldora_config/rx.hpp"
#include "zvd/blocks/schema.hpp"

namespace haldora_config::build {

namespace blocks = zvd::blocks;
using blocks::PropValue;

namespace {

constexpr std::uint32_t kCanSleepMaxMinutes = 1092;     // 1092 × 60 s fits 16 bits
constexpr std::uint32_t kRestartMaxMinutes = 71582;     // 71582 × 60000 ms fits 32 bits
constexpr std::uint16_t kConfigVersion = 8;

// Seconds since 1970-01-01 00:00:00 of a date and time read as UTC:
// milliseconds divided by 1000 and cut toward zero, so a time before 1970
// gives 0; none for a date that is not a calendar date.
std::optional<std::uint64_t> epoch_seconds(const haldora_model::project::LocalDateTime& t) {
  using namespace std::chrono;
  // Tested before the conversion to days, whose result for an impossible date such as 30 February
  // would not be that date.
  if (!t.date.ok()) return std::nullopt;
  const std::int64_t days = sys_days{t.date}.time_since_epoch().count();
  // Worked in 64-bit milliseconds. 1970-01-02 00:01:00.999 gives 86,400,000 + 60,000 + 999 =
  // 86,460,999 ms, which is cut to 86,460 s.
  const std::int64_t ms = days * 86'400'000 + static_cast<std::int64_t>(t.seconds_of_day) * 1000 +
                          static_cast<std::int64_t>(t.nanoseconds / 1'000'000);
  const double seconds = std::trunc(static_cast<double>(ms) / 1000.0);
  if (!(seconds > 0)) return 0;
  // The bound is 2 to the power of 64. Converting a double that large to a 64-bit integer is
  // undefined in C++, so it is capped first.
  if (seconds >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(seconds);
}

}  // namespace

// Compares the limits in minutes, before any conversion to smaller units can overflow. 1092
// minutes are 65,520 s and pass; 1093 would be 65,580 s, above the 65,535 that 16 bits hold. The
// first value out of range is the one reported.
Result<> check_timeouts(const Project& project, bool compat) {
  const std::uint32_t can_sleep = fields::can_sleep_minutes(project);
  if (can_sleep > kCanSleepMaxMinutes) {
    return std::unexpected(ConfigBuildError(error::TimeoutRange{"CAN sleep", can_sleep, kCanSleepMaxMinutes}));
  }
  // The CAN limit holds in both modes; the restart limits are skipped in the older mode or when
  // the network is not in use. A connection that is switched off is not checked, whatever its
  // value.
  if (compat || !fields::network_in_use(project)) return {};
  if (fields::mobile_enabled(project) && fields::mobile_restart_minutes(project) > kRestartMaxMinutes) {
    return std::unexpected(ConfigBuildError(
        error::TimeoutRange{"Mobile", fields::mobile_restart_minutes(project), kRestartMaxMinutes}));
  }
  if (fields::wifi_enabled(project) && fields::wifi_restart_minutes(project) > kRestartMaxMinutes) {
    return std::unexpected(ConfigBuildError(
        error::TimeoutRange{"Wi-Fi", fields::wifi_restart_minutes(project), kRestartMaxMinutes}));
  }
  return {};
}

// Makes a new GUID when the project has none, or when both the caller and the project's own flag
// ask for renewal. The result is stored in the project, so the next build without renewal gives
// the same one. If the random source fails, the project's GUID stays as it was.
Result<blocks::Guid> settle_guid(Project& project, bool renew_guid, const RandomSource& random) {
  const bool none = project.uuid == blocks::Guid{};
  if (none || (renew_guid && fields::renew_guid_flag(project))) {
    std::array<std::uint8_t, 16> bytes{};
    if (auto r = random(bytes); !r) return std::unexpected(ConfigBuildError(error::NoRandom{r.error()}));
    project.uuid = haldora_model::project::uuid_v4(bytes);
  }
  return project.uuid;
}

// Drops the characters in kRemovedNameCharacters and keeps the rest in order, with nothing put in
// their place. A name made up only of such characters comes out empty.
std::string clean_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    if (kRemovedNameCharacters.find(c) == std::string_view::npos) out.push_back(c);
  }
  return out;
}

// Reverses the bytes within the first three GUID fields (4, 2 and 2 bytes) and keeps the last
// eight. 00112233-4455-6677-8899-aabbccddeeff becomes 33 22 11 00 55 44 77 66 88 99 and so on.
// Applying it twice gives the input back, so it must be applied exactly once.
blocks::Guid windows_guid_layout(const blocks::Guid& u) {
  return {u[3], u[2], u[1], u[0], u[5], u[4], u[7], u[6], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]};
}

// Collects the active wake-up sources as two lists that grow together: entry i of the parameters
// belongs to entry i of the types. Sources 0 to 2 count only when timed wake-up is on; 3 to 5
// depend on their own flags alone.
Result<WakeUpSources> wake_up_sources(const Project& project) {
  WakeUpSources out;
  const auto flags = fields::wake_sources(project);
  const auto add = [&](std::uint8_t type, std::uint64_t parameter, std::string_view what) -> Result<> {
    // The parameter is stored in 32 bits. As seconds since 1970 that reaches into February 2106; a
    // later wake-up time is refused here, not wrapped to an earlier one.
    if (parameter > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(ConfigBuildError(error::Limit{
          blocks::kConfigKind, 0, fmt::format("WakeupParameter of {} cannot hold {}", what, parameter)}));
    }
    out.types.push_back(type);
    out.parameters.push_back(static_cast<std::uint32_t>(parameter));
    return {};
  };
  if (fields::timed_wake_up(project)) {
    // The date is converted only if the daily or single wake-up uses it, so a bad date left in the
    // project does not stop a build that wakes periodically.
    if (flags[0] || flags[1]) {
      const auto t = epoch_seconds(project.general.wake_time);
      if (!t) {
        return std::unexpected(ConfigBuildError(
            error::Limit{blocks::kConfigKind, 0, "the wake-up time is not a calendar date"}));
      }
      if (flags[0]) {
        if (auto r = add(0, *t, "the daily wake-up"); !r) return std::unexpected(std::move(r.error()));
      }
      if (flags[1]) {
        if (auto r = add(1, *t, "the single wake-up"); !r) return std::unexpected(std::move(r.error()));
      }
    }
    if (flags[2]) {
      // Multiplied in 64 bits so that a large value reaches the range check in `add` unwrapped. 90
      // minutes give 5,400.
      const std::uint64_t seconds = std::uint64_t{project.general.wake_after_sleep_minutes} * 60;
      if (auto r = add(2, seconds, "the periodic wake-up"); !r) return std::unexpected(std::move(r.error()));
    }
  }
  for (std::uint8_t source = 3; source <= 5; ++source) {
    // A parameter of 0 always fits, so `add` cannot fail here and its result is dropped.
    if (flags[source]) (void)add(source, 0, "");
  }
  return out;
}

Result<> configuration_block(BuildContext& context, const Project& project, const blocks::Guid& guid,
                             std::string_view name) {
  // Comes first so that a refused wake-up time leaves the context untouched.
  auto wake = wake_up_sources(project);
  if (!wake) return std::unexpected(std::move(wake.error()));

  // The configuration block has UID 0 and is held apart from context.blocks. The counter is set to
  // 1 and next_uid advances before it gives a value, so the first block after this gets UID 2.
  // Running this step later would hand out UIDs twice.
  context.config_block = blocks::new_block(blocks::kConfigKind, kConfigVersion, 0);
  context.uid_counter = 1;
  blocks::ConfigBlock& b = context.config_block;

  const auto& g = project.general;
  const auto stored = fields::stored_interface_count(project);
  // The project's stored count wins over the real number of interfaces, except in the older mode
  // or when none is stored.
  const std::uint64_t interface_count =
      !context.compat && stored ? std::uint64_t{*stored} : std::uint64_t{project.interfaces.size()};

  blocks::ValueList types;
  for (const auto t : wake->types) types.push_back(PropValue::u8(t));
  blocks::ValueList parameters;
  for (const auto p : wake->parameters) parameters.push_back(PropValue::u32(p));

  // Counts saturate at 32 bits: the narrower count properties refuse any of
  // them beyond their width (rx::text_size does the same for texts).
  const auto count = [](std::uint64_t n) {
    return PropValue::u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFu)));
  };

  struct Write {
    std::string_view name;
    PropValue value;
  };
  Write writes[] = {
      {"GUID", PropValue::guid(windows_guid_layout(guid))},
      {"InterfaceCount", count(interface_count)},
      {"NameSize", rx::text_size(name)},
      {"Name", PropValue::text(std::string(name))},
      {"TimeStampSize", PropValue::u8(4)},
      {"TimeStampPrecision", PropValue::u32(10)},
      {"ConfigurationVersion", PropValue::u16(2)},
      {"WakeUpSourceListSize", PropValue::u8(4)},
      {"SleepMode", PropValue::u8(g.sleep_mode)},
      {"CANReceiveTimeout", PropValue::u32(std::uint32_t{fields::can_sleep_minutes(project)} * 60)},
      {"WakeUpSourceListSize", PropValue::u32(static_cast<std::uint32_t>(wake->types.size()))},
      {"WakeupSourceType", PropValue::list(std::move(types))},
      {"WakeupParameter", PropValue::list(std::move(parameters))},
      {"EncryptType", PropValue::u8(g.encryption_key.empty() ? 0 : 1)},
      {"EncryptKeySize", rx::text_size(g.encryption_key)},
      // The key goes to the logger as the user gave it; refusals name only
      // its size.
      {"EncryptKey", PropValue::text(g.encryption_key)},
      {"LockDevice", PropValue::boolean(g.lock_device != 0)},
      {"EncryptDataLog", PropValue::boolean(g.encrypt_data_log != 0)},
  };
  // Applied in the order of the array, so for a name that appears twice the later value is written
  // last. The first refusal ends the step and leaves the block partly filled.
  for (auto& w : writes) {
    if (auto r = rx::set_prop(b, w.name, std::move(w.value)); !r) return r;
  }
  return {};
}

Result<> usb_interface_block(BuildContext& context, const Project& project) {
  // Recorded in the context before the early return, so that it is set in both cases. With USB
  // live off, no block is added and no UID is used.
  context.usb_live = fields::usb_live(project);
  if (!context.usb_live) return {};
  auto uid = rx::next_uid(context, kind::kUsbInterface);
  if (!uid) return std::unexpected(std::move(uid.error()));
  auto position = rx::push_block(context, blocks::new_block(kind::kUsbInterface, 0, *uid));
  if (!position) return std::unexpected(std::move(position.error()));
  return {};
}

}  // namespace haldora_config::build

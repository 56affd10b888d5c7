// New projects, new interfaces and the small record operations the archive
// and the module scheme share.

#include <chrono>
#include <random>
#include <string>
#include <utility>

#include "haldora_model/project.hpp"
#include "platform/random.hpp"
#include "platform/time_zone.hpp"

namespace haldora_model::project {
namespace {

// A project identity must be unique, not secret. Should the system source
// ever fail (it does not on a working kernel), the identity still comes from
// the standard library's entropy mixed with the clock instead of ending the
// program.
void os_random_or_fallback(std::span<std::uint8_t> out) {
  if (platform::random::fill_os_random(out)) return;
  std::random_device device;
  std::seed_seq seed{device(), device(),
                     static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()),
                     static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count())};
  std::mt19937_64 engine(seed);
  for (auto& b : out) b = static_cast<std::uint8_t>(engine());
}

}  // namespace

LocalDateTime local_now() {
  using namespace std::chrono;
  const auto now = time_point_cast<nanoseconds>(system_clock::now());
  const auto offset = platform::time_zone::utc_offset_at(floor<seconds>(now));
  const auto local = now.time_since_epoch() + offset;
  const auto day = floor<days>(local);
  const auto in_day = local - day;
  LocalDateTime t;
  t.date = year_month_day{sys_days{day}};
  t.seconds_of_day = static_cast<std::uint32_t>(floor<seconds>(in_day).count());
  t.nanoseconds = static_cast<std::uint32_t>((in_day - floor<seconds>(in_day)).count());
  return t;
}

ProjectSources system_sources() { return ProjectSources{local_now, os_random_or_fallback}; }

std::array<std::uint8_t, 16> uuid_v4(std::array<std::uint8_t, 16> random) {
  random[6] = static_cast<std::uint8_t>((random[6] & 0x0F) | 0x40);
  random[8] = static_cast<std::uint8_t>((random[8] & 0x3F) | 0x80);
  return random;
}

Project new_project() { return new_project(system_sources()); }

Project new_project(const ProjectSources& sources) {
  Project project;
  project.general.wake_time = sources.local_now();
  std::array<std::uint8_t, 16> random{};
  sources.random_bytes(random);
  project.uuid = uuid_v4(random);
  return project;
}

ProjectInterface& add_standard_interfaces(Project& project) {
  using K = InterfaceKind;
  static constexpr std::pair<K, std::uint8_t> kStandard[] = {
      {K::Can, 0},    {K::Can, 1},    {K::Can, 2},    {K::Can, 3},    {K::Channels, 0}, {K::Lin, 0},
      {K::Lin, 1},    {K::Custom, 0}, {K::Custom, 1}, {K::Custom, 2}, {K::Custom, 3},
  };
  ProjectInterface* last = nullptr;
  for (const auto& [kind, index] : kStandard) last = &push_interface(project, kind, index);
  return *last;
}

ProjectInterface& push_interface(Project& project, InterfaceKind kind, std::uint8_t index) {
  ProjectInterface added;
  added.label = buses::kind_text(kind) + std::to_string(index);
  added.settings = buses::default_settings(kind);
  added.kind = kind;
  added.index = index;
  return project.interfaces.emplace_back(std::move(added));
}

KeptList<DbcChannelRef> copy_dbc_channel_refs(const KeptList<DbcChannelRef>& refs) { return refs; }
KeptList<LdfChannelRef> copy_ldf_channel_refs(const KeptList<LdfChannelRef>& refs) { return refs; }

std::optional<ModuleEntry> next_module_entry(ModuleEntryCursor& cursor, const Project& project) {
  while (cursor.position < project.entries.size()) {
    const ProjectEntry& entry = project.entries[cursor.position++];
    if (entry.name.find_first_of("/\\") != std::string::npos) continue;
    const EntryClass c = classify_entry(entry, project.scan_xml_as_text != 0);
    if (c.kind == EntryKind::Module) return ModuleEntry{&entry, c};
  }
  return std::nullopt;
}

}  // namespace haldora_model::project

// The LIN-schedules member is outside input: any bytes must be read or
// refused with warnings, never crash. A configuration entry whose digest the
// input can carry lets the table-by-table apply run too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "haldora_model/project/lin_schedules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace hp = haldora_model::project;
  hp::Project project = hp::new_project(hp::ProjectSources{[] { return hp::LocalDateTime{}; },
                                                           [](std::span<std::uint8_t> out) {
                                                             for (auto& b : out) b = 0;
                                                           }});
  hp::add_standard_interfaces(project);
  hp::ProjectEntry config;
  config.name = "a.xml";
  const std::string text = "<KOLVENCONFIG/>";
  config.content.assign(text.begin(), text.end());
  project.entries.push_back(config);
  project.lin_schedule_draft_1 = hp::LinScheduleDraft{"Table1", {{"F", 10, 1, 8}}};
  hp::lin_schedules::apply_lin_schedules(project, std::span(data, size));
  // One member-level warning, or one per table (at most two).
  if (project.open_warnings.size() > 2) std::abort();
  (void)hp::lin_schedules::lin_schedules_json(project, text);
  return 0;
}

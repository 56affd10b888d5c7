// The periodic-drafts member is outside input: any bytes give at most one
// warning, and tables that did apply are written back as a member that a
// fresh project accepts again without a warning.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "haldora_model/project/periodic_drafts.hpp"

namespace {

namespace hp = haldora_model::project;

const std::string kConfig = "<KOLVENCONFIG/>";

hp::Project fresh_project() {
  hp::Project project = hp::new_project(hp::ProjectSources{[] { return hp::LocalDateTime{}; },
                                                           [](std::span<std::uint8_t> out) {
                                                             for (auto& b : out) b = 0;
                                                           }});
  hp::add_standard_interfaces(project);
  hp::ProjectEntry config;
  config.name = "a.xml";
  config.content.assign(kConfig.begin(), kConfig.end());
  project.entries.push_back(config);
  return project;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hp::Project project = fresh_project();
  hp::periodic_drafts::apply_periodic_drafts(project, std::span(data, size));
  if (project.open_warnings.size() > 1) std::abort();
  const auto written = hp::periodic_drafts::periodic_drafts_json(project, kConfig);
  if (project.open_warnings.empty() && written) {
    hp::Project again = fresh_project();
    hp::periodic_drafts::apply_periodic_drafts(
        again, std::span(reinterpret_cast<const std::uint8_t*>(written->data()), written->size()));
    if (!again.open_warnings.empty()) std::abort();
  }
  return 0;
}

// Hostile configuration bytes (ZVC or XML) loaded into a project with the
// standard interfaces, with and without the bus database. A load that
// succeeds keeps exactly the bytes it was given.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "config_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& service = config_fuzz::service();
  const std::span bytes(data, size);
  for (const bool skip_database : {false, true}) {
    haldora_model::project::Project project;
    haldora_model::project::add_standard_interfaces(project);
    auto r = service.load_into(project, bytes, skip_database);
    if (!r) continue;
    if (!project.preserved_configuration ||
        project.preserved_configuration->text != std::string(reinterpret_cast<const char*>(data), size)) {
      std::abort();
    }
  }
  return 0;
}

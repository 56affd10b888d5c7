#pragma once
// Console services with fixed folders, and a runner that captures output.

#include <sstream>
#include <string>
#include <vector>

#include "haldora_cli/console.hpp"

namespace haldora_cli::testing {

class FakeServices final : public console::ConsoleServices {
 public:
  std::optional<std::filesystem::path> folder;
  std::vector<std::filesystem::path> settings;
  std::optional<std::filesystem::path> program_folder() const override { return folder; }
  std::vector<std::filesystem::path> settings_file_candidates() const override { return settings; }
};

struct RunResult {
  int code = -1;
  std::string out;
};

inline RunResult run_line(std::vector<std::string> args, const console::ConsoleServices& services) {
  std::ostringstream out;
  console::Console c(out);
  RunResult r;
  r.code = console::run(args, c, services);
  r.out = out.str();
  return r;
}

}  // namespace haldora_cli::testing

/*
 * Lets a test run a complete command line in memory: run_line gives console::run a Console over a
 * string stream together with the test's services, and hands back exit code and text.
 */
#pragma once
// Console services with fixed folders, and a runner that captures output.

#include <sstream>
#include <string>
#include <vector>

#include "haldora_cli/console.hpp"

namespace haldora_cli::testing {

class FakeServices final : public console::ConsoleServices {
 public:
  // Both stay empty until a test fills them in, which means no program folder and no settings
  // file.
  std::optional<std::filesystem::path> folder;
  std::vector<std::filesystem::path> settings;
  std::optional<std::filesystem::path> program_folder() const override { return folder; }
  std::vector<std::filesystem::path> settings_file_candidates() const override { return settings; }
  // The converter tests reach no logger.
  console::OpenedLogger open_logger(const console::LoggerTarget&) const override {
    // The dispatcher tests expect this exact text as the second line of their no-logger output.
    return std::unexpected(std::string("No KOLVEN logger found on USB"));
  }
  std::shared_ptr<kolven_link::LoggerLink> reopen_logger(const console::LoggerTarget&,
                                                         std::string_view) const override {
    return nullptr;
  }
  console::OwnerKeyPtr default_unlock_key() const override { return nullptr; }
};

struct RunResult {
  // Replaced by the result of run; -1 marks a result not yet filled in.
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

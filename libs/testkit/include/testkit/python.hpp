#pragma once
// Runs a reference script with Debian's own Python (/usr/bin/python3, which
// has the Debian python3-* packages) and captures what it prints.

#include <filesystem>
#include <string>
#include <vector>

namespace testkit {

struct PythonRun {
  int status = -1;     // the exit status; -1 when the interpreter could not be started
  std::string output;  // standard output and standard error together
};

// The script and each argument are passed as separate words (no shell
// interpretation of their content).
PythonRun run_python(const std::filesystem::path& script, const std::vector<std::string>& args);

// Any tool by absolute path with its words, in `folder` when one is given
// (the archivers name members after the working folder).
PythonRun run_command(const std::vector<std::string>& words, const std::filesystem::path& folder = {});

}  // namespace testkit

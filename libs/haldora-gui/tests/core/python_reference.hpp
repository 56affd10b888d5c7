#pragma once
// Checking results against an independent reference in Python: the cases go
// to a text file, one a line, and a script beside these tests reads them.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace python_reference {

// Runs tests/core/`script` on `lines` written to `file_name`.
inline testkit::PythonRun run(std::string_view script, std::string_view file_name, const std::string& lines) {
  testkit::TempDir dir;
  const auto file = dir.write(std::string(file_name), lines);
  return testkit::run_python(testkit::source_dir() / "libs/haldora-gui/tests/core" / script, {file.string()});
}

// The same, expecting the script to agree with every line.
inline void check(std::string_view script, std::string_view file_name, const std::string& lines) {
  const testkit::PythonRun r = run(script, file_name, lines);
  EXPECT_EQ(r.status, 0) << r.output;
}

// Lower-case hex digits, two a byte.
inline std::string hex_bytes(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", c);
    out += pair;
  }
  return out;
}

}  // namespace python_reference

#pragma once
// What a program prints on standard output, for the Zoz health tests that
// use system tools as oracles. The words are passed as arguments, never as
// shell text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"

namespace pro_health_test {

inline std::string capture(const std::vector<std::string>& argv) {
  testkit::TempDir dir;
  const auto out = dir / "out.txt";
  std::vector<std::string> sh = {"/bin/sh", "-c", "\"$@\" >\"$0\" 2>/dev/null", out.string()};
  sh.insert(sh.end(), argv.begin(), argv.end());
  const auto status = testkit::run_program(sh);
  EXPECT_EQ(status.value_or(-1), 0) << (status ? std::string() : status.error());
  return testkit::TempDir::read(out);
}

}  // namespace pro_health_test

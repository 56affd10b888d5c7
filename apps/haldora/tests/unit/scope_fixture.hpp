#pragma once
// What the scope's tests share: a series from times and values with its
// summary levels, and the answer lines of a reference script run over a
// file of queries.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scope/series.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace scope_fixture {

inline haldora::scope::ChannelSeries make_series(std::vector<double> times, std::vector<double> values) {
  haldora::scope::ChannelSeries s;
  s.name = "Speed";
  s.times = haldora::scope::SeriesColumn<double>(std::move(times));
  s.values = haldora::scope::SeriesColumn<double>(std::move(values));
  haldora::scope::build_summary_levels(s);
  return s;
}

// The lines /usr/bin/python3 prints for `script` (in this folder) given
// `args` and then a file holding `queries`; an empty list, with a test
// failure, when the script fails.
inline std::vector<std::string> reference_lines(const std::string& script, const std::vector<std::string>& args,
                                                const std::string& queries) {
  testkit::TempDir dir;
  std::ofstream(dir / "queries.txt") << queries;
  std::vector<std::string> all = args;
  all.push_back((dir / "queries.txt").string());
  const auto run = testkit::run_python(std::filesystem::path(HALDORA_TEST_DIR) / script, all);
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<std::string> lines;
  if (run.status != 0) return lines;
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace scope_fixture

/*
 * Builds a small log in memory and moves bytes and text between memory and disk for the tests. The
 * log's records use the ids that its configuration declares, so the two functions have to change
 * together.
 */
#pragma once
// Small ZVD logs and configuration files for the converter tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/xml.hpp"

namespace haldora_cli::testing {

namespace cfg = testkit::zvd_config;

// One CAN bus with one message, one analogue channel; the GUID from `seed`.
inline zvd::blocks::ZvdConfig small_config(std::uint8_t seed = 1) {
  auto c = cfg::log_config(10, seed);
  cfg::can_interface(c, 1, 0);
  cfg::can_message(c, 2, 1);
  cfg::channel(c, 3);
  return c;
}

inline testkit::LogBytes small_log(std::uint8_t seed = 1, std::uint32_t first_time = 1000) {
  testkit::ZvdLogBuilder b(cfg::config_area(small_config(seed)));
  std::vector<testkit::LogBytes> records;
  // Gives 100 records in rising time order: with the default start the message stamps are 1000,
  // 1010, 1020 and the channel's samples lie halfway, at 1005, 1015, 1025.
  for (std::uint32_t i = 0; i < 50; ++i) {
    records.push_back(testkit::can_record(2, first_time + i * 10, 0x123, 0, {1, 2, 3, 4}));
    records.push_back(testkit::sample_u32(3, first_time + 5 + i * 10, i));
  }
  b.records(records);
  return b.build();
}

inline std::filesystem::path write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  // Binary mode keeps newline bytes unchanged on platforms that would translate them.
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return p;
}

inline std::filesystem::path write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
  return p;
}

// A file that cannot be opened reads as an empty string.
inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The schema file kept with the configuration library.
inline std::filesystem::path schema_file() {
  return std::filesystem::path(HALDORA_SOURCE_ROOT) / "libs" / "zvd" / "data" / "ZovConfig.xsd";
}

inline zvd::xml::ConfigXsd load_schema() {
  auto s = zvd::xml::load_schema(read_all(schema_file()));
  // Throwing ends the calling test with the parser's message, so callers receive a loaded schema
  // or nothing.
  if (!s) throw std::runtime_error("schema does not load: " + s.error().text());
  return *s;
}

}  // namespace haldora_cli::testing

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "haldora/cloud_browser/log_name.hpp"
#include "haldora/common/channels.hpp"
#include "haldora/common/cloud_logs.hpp"
#include "haldora/common/logger_model.hpp"
#include "python_reference.hpp"

namespace haldora::common {
namespace {

using namespace std::chrono;

std::string hex_bytes(std::string_view bytes) { return bytes.empty() ? "-" : python_reference::hex_bytes(bytes); }

void check_with_reference(const std::string& lines) { python_reference::check("helpers_reference.py", "cases.txt", lines); }

TEST(PositionChannels, NamedCases) {
  struct Case {
    const char* name;
    bool latitude;
    bool longitude;
  };
  const Case cases[] = {
      {"Latitude", true, false},
      {"GNSS_LATITUDE_deg", true, false},
      {"GNSS Latitude", true, false},
      {"LatitudeAccuracy", false, false},
      {"latitude error", false, false},
      {"latitude_error", false, false},
      {"Longitude", false, true},
      {"GNSS_LONGITUDE", false, true},
      {"Longitude ERROR", false, false},
      {"Speed", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_latitude_channel(c.name), c.latitude) << c.name;
    EXPECT_EQ(is_longitude_channel(c.name), c.longitude) << c.name;
  }
}

TEST(PositionChannels, AgreeWithPythonLowerCasing) {
  // Names whose lower-casing needs more than ASCII: the Kelvin sign lowers
  // to "k", the dotted capital I to "i" and a combining dot, and capitals of
  // other scripts must not disturb the match.
  const std::vector<std::string> names = {
      "Latitude", "LATITUDE", "GNSS_LATITUDE_deg", "LatitudeAccuracy", "latitude error", "Longitude",
      "LONGITUDE_ERR", "LONGİTUDE", "LATİTUDE", "ΣLatitude", "Latitude\xe2\x84\xaa" "accuracy",
      "Latitude ACCURACY", "Breite (Latitude) ÄÖÜ", "ÉRROR Latitude", "LATITUDE ERROR", "Longitude Ⓔrror",
      "Latitudeε", "Łatitude", "LATITUDE_Ａccuracy", "longitude",
  };
  std::string lines;
  for (const std::string& name : names) {
    lines += "channel " + hex_bytes(name) + " " + (is_latitude_channel(name) ? "1" : "0") + " " +
             (is_longitude_channel(name) ? "1" : "0") + "\n";
  }
  check_with_reference(lines);
}

TEST(ModelInputCounts, SelectionMapsToTheLimitTableModel) {
  struct Case {
    std::uint8_t selected;
    std::uint8_t code;
  };
  const Case cases[] = {{0, 3}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {7, 3}, {255, 3}};
  for (const Case& c : cases) EXPECT_EQ(limit_model_code(c.selected), c.code) << int(c.selected);
}

TEST(ModelInputCounts, CountsAreTheMaximumsLowByteAtMostFour) {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> asked;
  const LimitLookup lookup = [&asked](std::uint8_t code, std::uint8_t kind) -> std::optional<InterfaceLimit> {
    asked.emplace_back(code, kind);
    switch (kind) {
      case 3: return InterfaceLimit{"analog", 0, 16};      // over four
      case 4: return InterfaceLimit{"digital", 1, 0x102};  // low byte 2
      case 0: return std::nullopt;                         // no answer
      default: return InterfaceLimit{"leds", 0, 3};
    }
  };
  const ModelInputCounts counts = model_input_counts(7, lookup);
  EXPECT_EQ(counts, (ModelInputCounts{5, 4, 2, 4, 3, 0}));
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> want = {{3, 3}, {3, 4}, {3, 0}, {3, 6}};
  EXPECT_EQ(asked, want);
}

TEST(ModelInputCounts, SelectedModelReadsTheProjectTable) {
  auto& selected = selected_model();
  const std::uint8_t before = selected.load();
  selected = 1;  // code 0: two analog and digital inputs, up to four CAN buses, four LEDs
  EXPECT_EQ(model_input_counts(), (ModelInputCounts{5, 2, 2, 4, 4, 0}));
  selected = 2;  // code 1: two of each
  EXPECT_EQ(model_input_counts(), (ModelInputCounts{5, 2, 2, 2, 2, 0}));
  selected = before;
}

TEST(ModelInputCounts, InterfaceLimitKindMapping) {
  ASSERT_TRUE(model_interface_limit(1, 0));
  EXPECT_EQ(model_interface_limit(1, 0)->maximum, 2u);
  EXPECT_EQ(model_interface_limit(1, 1)->maximum, 2u);  // kind 1 is CAN buses too
  EXPECT_FALSE(model_interface_limit(0, 2));
  EXPECT_FALSE(model_interface_limit(0, 5));
  EXPECT_FALSE(model_interface_limit(4, 0));
}

TEST(LocalLogName, ReadsTheStartTimeFromTheName) {
  const auto at = [](int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s};
  };
  EXPECT_EQ(cloud_browser::log_download::local_log_name("00001234_20240229_235958.ZVD"), at(2024, 2, 29, 23, 59, 58));
  EXPECT_EQ(cloud_browser::log_download::local_log_name("LOG_20230101120000.zve"), at(2023, 1, 1, 12, 0, 0));
  EXPECT_EQ(cloud_browser::log_download::local_log_name("LOG1.ZVD"), std::nullopt);
  EXPECT_EQ(cloud_browser::log_download::local_log_name("x_20230230_120000.zvd"), std::nullopt);
}

std::vector<std::string> entry_keys(const std::vector<cloud_browser::S3Object>& items, std::string_view prefix) {
  std::vector<std::string> keys;
  for (const CloudLogObject& entry : cloud_log_entries(items, prefix)) keys.push_back(entry.key);
  return keys;
}

TEST(CloudLogEntries, KeepsOnlyLogFilesInDayFolders) {
  struct Case {
    std::string key;
    bool kept;
  };
  const std::string p = "logs/ABC/";
  const Case cases[] = {
      {p + "20240101/sub/LOG1.ZVD", true},
      {p + "20240101/LOG2.zve", true},
      {p + "20240101/a.ZvD", true},
      {p + "2024010/sub/LOG1.ZVD", false},   // seven digits
      {p + "2024010a/LOG1.ZVD", false},      // not all digits
      {p + "20240101/", false},              // the folder alone
      {p + "20240101", false},               // the folder name alone
      {p + "20240101/.hidden.zvd", false},
      {p + "20240101/a?b.zvd", false},
      {p + "20240101/x.zvdx", false},
      {p + "20240101/a:b.zvd", false},
      {p + "20240101/a\\b.zvd", false},
      {p + "20240101/a\x01" "b.zvd", false},
      {p + "20240101/a\x7f" "b.zvd", false},
      {p + "20240101/a\xc2\x85" "b.zvd", false},  // NEL, a C1 control
      {p + "20240101/\xc3\xa4.zvd", true},        // other non-ASCII letters pass
      {p + "20240101/.zvd", false},
      {p + "20240101/zvd", false},
      {"other/20240101/LOG1.ZVD", false},        // not under the prefix
  };
  std::vector<cloud_browser::S3Object> items;
  std::vector<std::string> want;
  for (const Case& c : cases) {
    items.push_back({c.key, "", 7});
    if (c.kept) want.push_back(c.key);
  }
  EXPECT_EQ(entry_keys(items, p), want);
}

TEST(CloudLogEntries, EntryCarriesNameSizeAndTimes) {
  const std::vector<cloud_browser::S3Object> items = {
      {"f/junk", "", 1},
      {"f/20240101/x/00000001_20240101_101500.ZVD", " 2024-01-01T10:20:30.5Z\n", 4096},
      {"f/20240101/LOG1.ZVD", "yesterday", 9},
  };
  auto range = cloud_log_entries(items, "f/");
  auto it = range.begin();
  ASSERT_FALSE(it == range.end());
  EXPECT_EQ(it->file_name, "00000001_20240101_101500.ZVD");
  EXPECT_EQ(it->key, items[1].key);
  EXPECT_EQ(it->size, 4096u);
  EXPECT_EQ(it->start_time, sys_days{2024y / 1 / 1} + 10h + 15min);
  EXPECT_EQ(it->last_modified, sys_days{2024y / 1 / 1} + 10h + 20min + 30s + 500ms);
  ++it;
  ASSERT_FALSE(it == range.end());
  EXPECT_EQ(it->file_name, "LOG1.ZVD");
  EXPECT_EQ(it->start_time, std::nullopt);
  EXPECT_EQ(it->last_modified, std::nullopt);
  ++it;
  EXPECT_TRUE(it == range.end());
}

TEST(CloudLogEntries, LastModifiedAgreesWithPython) {
  const std::vector<std::string> texts = {
      "2024-01-01T10:20:30Z", " 2024-01-01T10:20:30.123Z ", "2024-01-01T10:20:30+02:00",
      "2024-01-01T10:20:30-05:30", "2024-01-01 10:20:30Z", "2023-12-31T23:59:59.999999Z",
      "2024-02-30T10:20:30Z", "2024-01-01T25:00:00Z", "2024-01-01T10:20:30", "yesterday", "",
      "\t2000-01-01T00:00:00+00:00\r\n", "1969-12-31T23:59:59.5Z", "2024-13-01T00:00:00Z",
  };
  std::string lines;
  for (const std::string& text : texts) {
    const CloudLogObject entry = cloud_log_entry("LOG1.ZVD", "k", 0, text);
    std::string value = "-";
    if (entry.last_modified) {
      const auto micros = floor<microseconds>(*entry.last_modified).time_since_epoch().count();
      const long long secs = micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000);
      char buf[48];
      std::snprintf(buf, sizeof buf, "%lld.%06lld", secs, static_cast<long long>(micros - secs * 1000000));
      value = buf;
    }
    lines += "modified " + hex_bytes(text) + " " + value + "\n";
  }
  check_with_reference(lines);
}

}  // namespace
}  // namespace haldora::common

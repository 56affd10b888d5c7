/*
 * Pins the exact wording of damage_report with a table that pairs counters with the full text
 * expected. The cases show that clauses without anything to report are left out, that the others
 * are joined by "; " in a fixed order, and that undamaged stats give an empty string.
 */
#include <gtest/gtest.h>

#include "zvd/reader/stats.hpp"

namespace zvd::reader {
namespace {

// The sector clause adds up its three counters, so 1 empty and 2 cut short give 3, and it prints
// the zero ones too.
TEST(DamageReport, Texts) {
  struct Case {
    ReadStats stats;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{.empty = 1, .cut_short = 2}, "3 damaged sector(s) (1 empty, 2 cut short, 0 skipped)"},
      {{.skipped = 4}, "4 damaged sector(s) (0 empty, 0 cut short, 4 skipped)"},
      {{.bytes_not_read = 100},
       "the file ends inside a sector: its last 100 bytes were not read"},
      {{.wrong_length = 2, .recovered = 5, .invalid_can = 4},
       "5 record(s) recovered from 2 sector(s) with a wrong length; 4 invalid CAN record(s) "
       "excluded before decoding"},
      {{.impossible_timestamp = 7}, "7 record(s) with an impossible timestamp excluded"},
      {{.imu_out_of_range = 1}, "1 IMU sample(s) far outside the sensor range excluded"},
      {{.empty = 1, .cut_short = 0, .wrong_length = 1, .recovered = 2, .skipped = 1,
        .bytes_not_read = 3, .invalid_can = 4, .impossible_timestamp = 5, .imu_out_of_range = 6},
       "2 damaged sector(s) (1 empty, 0 cut short, 1 skipped); 2 record(s) recovered from 1 "
       "sector(s) with a wrong length; the file ends inside a sector: its last 3 bytes were not "
       "read; 4 invalid CAN record(s) excluded before decoding; 5 record(s) with an impossible "
       "timestamp excluded; 6 IMU sample(s) far outside the sensor range excluded"},
      {{.damaged_config_blocks = 2},
       "2 configuration block(s) with a wrong checksum left out"},
      // Recovered records alone, without a wrong-length sector, say nothing.
      {{.recovered = 9}, ""},
  };
  // EXPECT rather than ASSERT, so one run shows every text that differs.
  for (const auto& c : cases) EXPECT_EQ(damage_report(c.stats), c.text);
}

}  // namespace
}  // namespace zvd::reader

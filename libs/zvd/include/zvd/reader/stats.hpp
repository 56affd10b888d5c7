#pragma once
// What a reading of a log lost or mended, counted per record iteration, and
// the one line of text that tells the user about it.

#include <cstdint>
#include <string>

namespace zvd::reader {

struct ReadStats {
  std::uint64_t empty = 0;         // sectors emptied by the repair (used length above 510)
  std::uint64_t cut_short = 0;     // sectors whose used length the repair cut back
  std::uint64_t wrong_length = 0;  // sectors with records beyond their used length
  std::uint64_t recovered = 0;     // records recovered in those sectors
  std::uint64_t skipped = 0;       // sectors that failed validation or were rejected
  std::uint64_t bytes_not_read = 0;         // bytes of an incomplete last sector
  std::uint64_t invalid_can = 0;            // implausible CAN records excluded
  std::uint64_t impossible_timestamp = 0;   // records outside their sector's window
  std::uint64_t imu_out_of_range = 0;       // IMU samples far outside the sensor range
  std::uint64_t damaged_config_blocks = 0;  // configuration blocks left out (wrong checksum)
  std::uint64_t used_config_blocks = 0;     // blocks with a wrong checksum whose fields were used
  std::uint64_t unlinked = 0;               // records no usable configuration block describes
  friend bool operator==(const ReadStats&, const ReadStats&) = default;
};

// The counters that are not 0, as one line; empty when all are 0.
std::string damage_report(const ReadStats& stats);

}  // namespace zvd::reader

#pragma once
// One recorded CAN frame of a JTD recording. Header-only and free of the
// reader, so that the trace-row code below this library can take the frames
// without linking the recording reader.

#include <cstdint>
#include <vector>

namespace fenwyr_files::jtd {

struct JtdFrame {
  // The frame's bytes: as many as the smaller of the DLC and 8.
  std::vector<std::uint8_t> data;
  // Milliseconds since the earliest record time stamp of the recording.
  std::uint32_t time = 0;
  // The identifier word as recorded (all 32 bits, read big-endian).
  std::uint32_t identifier = 0;
  // The bus the frame was recorded on, 0 to 15 (the frame's channel).
  std::uint8_t slot = 0;
  // The DLC as recorded; may exceed 8.
  std::uint8_t dlc = 0;

  std::uint8_t channel() const { return slot; }
};

// The name the trace-row code uses for the same frame.
using JtdCanFrame = JtdFrame;

}  // namespace fenwyr_files::jtd

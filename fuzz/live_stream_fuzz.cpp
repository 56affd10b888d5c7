// The USB live-frame assembly and the frame walk over arbitrary read
// sequences: each read is a length byte pair then that many bytes. Whatever
// arrives, no frame comes out whose used length the walk would refuse, and
// the pending bytes never pass one frame.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kvusb/live.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvusb::live::FrameAssembler assembler;
  std::span<const std::uint8_t> in(data, size);
  while (in.size() >= 2) {
    const std::size_t want = (in[0] | (in[1] << 8)) % 1025;
    in = in.subspan(2);
    const auto n = std::min(want, in.size());
    auto frame = assembler.take(in.first(n));
    in = in.subspan(n);
    if (assembler.pending() >= kvusb::live::kFrameSize) std::abort();
    if (frame) (void)kvusb::live::frame_shape(*frame);
  }
  return 0;
}

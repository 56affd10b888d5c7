// The LTE traffic intake over arbitrary event splits: the first two bytes
// give two cut points, the rest is the modem bus traffic. Fed whole or in
// three events, the report gets the same lines, and the line block never
// passes its bound. (A result longer than the intake waits for may be cut
// differently when split; inputs here are far shorter than that.)

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "kolven_link/lte/diag.hpp"

namespace {

std::vector<std::string> lines(const kolven_link::lte::LteMonitor& m) {
  std::vector<std::string> out;
  for (const auto& e : m.entries()) out.push_back(e.text);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kolven_link::lte::LteMonitor;
  using kolven_link::lte::LteTime;
  if (size < 2 || size > 60000) return 0;
  const std::span<const std::uint8_t> stream(data + 2, size - 2);
  const std::size_t a = stream.empty() ? 0 : data[0] % (stream.size() + 1);
  const std::size_t b = a + (stream.size() - a == 0 ? 0 : data[1] % (stream.size() - a + 1));
  const LteTime t{std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::seconds(1797000000)),
                  std::chrono::seconds(3600)};
  LteMonitor whole;
  whole.feed_bytes(t, stream);
  if (whole.line_block.size() >= kolven_link::lte::kLteMaxBlock) std::abort();
  whole.finish_intake(t);
  LteMonitor split;
  split.feed_bytes(t, stream.first(a));
  split.feed_bytes(t, stream.subspan(a, b - a));
  split.feed_bytes(t, stream.subspan(b));
  split.finish_intake(t);
  if (lines(whole) != lines(split)) std::abort();
  return 0;
}

// The expected positive response of a diagnostic request row.

#include <algorithm>

#include "fenwyr_files/output_messages.hpp"

namespace fenwyr_files::output_messages {

std::vector<std::uint8_t> expected_response_prefix(std::span<const std::uint8_t> data, std::uint32_t rx_ident) {
  const std::size_t n = data.size();
  if (n < 2 || rx_ident == 0) return {};
  std::size_t length = 0;   // the payload length the frame announces
  std::size_t service = 0;  // where the service identifier stands
  switch (data[0] >> 4) {
    case 0x0:  // single frame
      length = data[0] & 0x0F;
      if (length < 1 || length > n - 1) return {};
      service = 1;
      break;
    case 0x1:  // first frame
      if (n < 3) return {};
      length = std::size_t{data[0] & 0x0Fu} * 256 + data[1];
      if (length < 8) return {};
      service = 2;
      break;
    default:
      return {};
  }
  const std::uint8_t sid = data[service];
  if (sid < 0x01 || sid > 0x3F) return {};
  std::vector<std::uint8_t> prefix{static_cast<std::uint8_t>(sid + 0x40)};
  const auto after = data.begin() + static_cast<std::ptrdiff_t>(service + 1);
  if (sid == 0x22) {
    // The identifiers echoed: as many as the request announces and the
    // frame holds.
    const std::size_t count = std::min(length - 1, n - service - 1);
    prefix.insert(prefix.end(), after, after + static_cast<std::ptrdiff_t>(count));
  } else if (sid == 0x23 && service + 1 < n) {
    // The address bytes that the low nibble of the format byte counts.
    const std::size_t count = std::min<std::size_t>(data[service + 1] & 0x0F, n - service - 2);
    prefix.insert(prefix.end(), after + 1, after + 1 + static_cast<std::ptrdiff_t>(count));
  }
  return prefix;
}

std::vector<std::uint8_t> expected_response_prefix(const MessageRow& row) {
  return expected_response_prefix(row.data, row.rx_identifier);
}

}  // namespace fenwyr_files::output_messages

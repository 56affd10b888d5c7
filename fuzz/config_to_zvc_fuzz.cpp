// Hostile configuration bytes (ZVC or XML) into the conversion to ZVC: the
// strict block check, the log reader and the encoder. ZVC that passes comes
// back byte for byte; XML that reads is encoded into a block stream that
// itself passes the strict check (unless it lists a second configuration
// block, which the strict check refuses).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "config_common.hpp"
#include "haldora_config/load.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span input(data, size);
  auto zvc = config_fuzz::service().to_zvc(input);
  if (!zvc) return 0;
  if (!haldora_config::load::is_xml(input)) {
    if (!std::equal(zvc->begin(), zvc->end(), input.begin(), input.end())) std::abort();
    return 0;
  }
  // A CONFIG element among the list blocks is read as a listed kind-1
  // block, as the reader's rules say; the strict check then refuses the
  // stream's second configuration block, which is expected.
  for (std::size_t at = 0; at + 6 <= zvc->size();) {
    const unsigned kind = (*zvc)[at] | ((*zvc)[at + 1] << 8);
    const unsigned length = (*zvc)[at + 4] | ((*zvc)[at + 5] << 8);
    if (at > 0 && kind == 1) return 0;
    if (length == 0) break;
    at += length;
  }
  if (!haldora_config::load::check_zvc_blocks(*zvc)) std::abort();
  return 0;
}

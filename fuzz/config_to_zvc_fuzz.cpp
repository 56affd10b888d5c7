// Hostile configuration bytes (ZVC or XML) into the conversion to ZVC: the
// strict block check, the log reader and the encoder. ZVC that passes comes
// back byte for byte; XML that reads is encoded into a block stream that
// itself passes the strict check: the conversion never writes what it
// would refuse to read.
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
  if (!haldora_config::load::check_zvc_blocks(*zvc)) std::abort();
  return 0;
}

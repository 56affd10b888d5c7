// Hostile status output into the Tailscale status reader: any text gives a
// list (possibly empty) of well-formed records, never a crash.
#include <kolven_link/discovery/tailscale.hpp>

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& r : kolven_link::discovery::read_status(text)) {
    in_addr a{};
    if (::inet_pton(AF_INET, r.address.c_str(), &a) != 1) std::abort();
    if (r.name != "ts:" + r.host || r.host.empty() || r.port != 5053) std::abort();
  }
  return 0;
}

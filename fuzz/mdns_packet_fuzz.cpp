// Hostile datagrams into the multicast-DNS message reader: it must stay
// inside the bytes, end on pointer loops, and keep names within 255 bytes.
#include <kolven_link/discovery/mdns.hpp>

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto m = kolven_link::discovery::mdns::parse_message(std::span(data, size));
  if (!m) return 0;
  // A decoded name is at most 255 wire bytes: at most 254 text bytes plus
  // the final dot of the root.
  for (const auto& q : m->questions)
    if (q.name.size() > 255) std::abort();
  for (const auto& r : m->records) {
    if (r.name.size() > 255 || r.target.size() > 255) std::abort();
    if (r.txt.size() > size) std::abort();
  }
  // What we read we can ask about again.
  std::vector<kolven_link::discovery::mdns::Question> again(m->questions.begin(), m->questions.end());
  if (!kolven_link::discovery::mdns::parse_message(kolven_link::discovery::mdns::build_query(again))) std::abort();
  return 0;
}

// Feeds arbitrary bytes to the encrypted-log decryptor (as a whole file) and to
// the private-key blob reader; neither may crash, hang or read out of bounds.
// The key is fixed (zve_fuzz_key.hpp) and the seeds are encrypted with it, so
// the session key unwraps and the AES pass, the length rules and the check of
// the recovered configuration are reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zve_fuzz_key.hpp"
#include "zvd/zve.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  auto plain = zvd::zve::decrypt_log(std::move(bytes), fuzz_key::key());
  // Decrypting only ever drops the header sectors and a ragged tail.
  if (plain && plain->size() > size) std::abort();
  if (!plain) (void)plain.error().text();
  (void)zvd::zve::key_from_blob(std::span(data, size));
  return 0;
}

// Feeds arbitrary bytes to the encrypted-log decryptor (as a whole file) and to
// the private-key blob reader; neither may crash, hang or read out of bounds.
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zvd/zve.hpp"

namespace {

const zvd::zve::RsaPrivateKey& fuzz_key() {
  static const zvd::zve::RsaPrivateKey key = [] {
    EVP_PKEY* pkey = EVP_RSA_gen(1024);
    return *zvd::zve::RsaPrivateKey::adopt(pkey);
  }();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  (void)zvd::zve::decrypt_log(std::move(bytes), fuzz_key());
  (void)zvd::zve::key_from_blob(std::span(data, size));
  return 0;
}

#pragma once
// The RSA key of the encrypted-log harness and of its seeds. One fixed key,
// so that the session key of a seed unwraps and every finding reproduces.
// It protects nothing: it exists only to fuzz the decryptor.
#include <openssl/bio.h>
#include <openssl/pem.h>

#include <cstdlib>

#include "zvd/zve.hpp"

namespace fuzz_key {

inline constexpr const char* kPem = R"(
-----BEGIN PRIVATE KEY-----
MIICdgIBADANBgkqhkiG9w0BAQEFAASCAmAwggJcAgEAAoGBAMxGJkfzPSsKLFG3
NPttDZ3ooIMSqXtUjqPYzS5uCbxQkFwSbLBj0BQHHZLkHApgZZYV/n5RGV3n6lVp
oasthwaNLiy3lnMfDzNQRJLIs787Cm5cBIUZNqr55hOHmXmd7DlT5YP8Au8p61i1
tU/UR9yklcJsn1Z7YK4CVeeuai6dAgMBAAECgYEAitPyGFwbajDTxgV5IJcQ9gyv
aeU5AfSJrJkfeTqXq0AlnC15aLetJq9fTgFxfSveXo48E6USVFvVSo8rrKaYaIiL
0LEfuOaRCPvXNqgLFUkbP5dhjOE7ccbQaViia9xUq+GxzKHWz0D4FDhQSiYr3uBY
bWvjd1pdm1qGIc46wgECQQDpi2X4f8TKA6ScMutHYy0f7jS/uxlTHLbhLxl9oNHZ
WCUrF7LETNDf4tGfuBOhUeB2XXAtdv2FuRv8AolY7QQhAkEA3+pFGOMrpAGyct3X
mw3eEM6yY0lfnmr0eXJNjsQkXGe0qnvvOO7gMWQpSDh9nbess25uUP5BkVF1+bfh
oYna/QJAEe2gk1YDnlpvPYpvI1jKswPPStSrGgU/SMQb2dgJo/yvRcKY95bKBhXc
b71qzFyDtbJwlRzoU2alblAniQsQ4QJASutvwyv/ZhjLRHPFuDOjoawHNAFQ5QiU
VC5SlPo70E9Cu+hL2pjSmrQQvAFqxmK2fjLs5lysQ5smBi/oZsxhYQJACrpsct1i
3JvACnS/HuQheb6AVhJkdQ4PRwH5cUC18+h7mWHBBDrDvMRwkBcNlbAXdjMS3xTL
Zv7F5ZBbj/BM8g==
-----END PRIVATE KEY-----
)";

// The key, read once per process; aborts when it does not read, since every
// run after that would be meaningless.
inline const zvd::zve::RsaPrivateKey& key() {
  static const zvd::zve::RsaPrivateKey k = [] {
    BIO* bio = BIO_new_mem_buf(kPem, -1);
    EVP_PKEY* pkey = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    auto adopted = zvd::zve::RsaPrivateKey::adopt(pkey);
    if (!adopted) std::abort();
    return *adopted;
  }();
  return k;
}

}  // namespace fuzz_key

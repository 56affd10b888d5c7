// Small driver for the interop checks of encrypted logs and key blobs:
//   decrypt <key.pem> <in.zve> <out.zvd>
//   to-blob <key.pem> <out.blob>
//   from-blob <in.blob> <out.pem>    (PKCS#1 RSA PRIVATE KEY, owner-only)
// Exit status 0 on success; failures print the error text.

#include <openssl/pem.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atomic_file.hpp"
#include "zvd/zve.hpp"

namespace zve = zvd::zve;
namespace af = platform::atomic_file;

namespace {

// Three commands convert between files: each loads its whole input, calls the zve functions on it
// in memory and writes one output at the end. A key comes either from PEM through OpenSSL or from
// a blob through key_from_blob. Failures go through fail, whose result 1 becomes the exit status,
// and an output is written only once its conversion has succeeded.
std::optional<zve::RsaPrivateKey> load_pem(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return std::nullopt;
  // With no callback given, OpenSSL's default one asks for a pass phrase on the terminal if the
  // PEM is encrypted, so such a key can make the tool wait for input.
  EVP_PKEY* pkey = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return zve::RsaPrivateKey::adopt(pkey);
}

std::optional<std::vector<std::uint8_t>> read_bytes(const char* path) {
  auto text = af::read_file(path);
  if (!text) return std::nullopt;
  return std::vector<std::uint8_t>(text->begin(), text->end());
}

int fail(std::string_view what) {
  // A string_view need not end in a zero byte, so the length is passed as the precision.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
  return 1;
}

int decrypt(const char* key_path, const char* in, const char* out) {
  auto key = load_pem(key_path);
  if (!key) return fail("cannot load key");
  auto bytes = read_bytes(in);
  if (!bytes) return fail("cannot read input");
  // The input buffer is moved in and must not be used after this call.
  auto zvd = zve::decrypt_log(std::move(*bytes), *key);
  if (!zvd) return fail(zvd.error().text());
  if (!af::write_file(out, std::as_bytes(std::span(*zvd)))) return fail("cannot write output");
  return 0;
}

int to_blob(const char* key_path, const char* out) {
  auto key = load_pem(key_path);
  if (!key) return fail("cannot load key");
  auto blob = zve::key_to_blob(*key);
  if (!af::write_file(out, std::as_bytes(std::span(blob)), af::FileMode::OwnerOnly)) {
    return fail("cannot write output");
  }
  return 0;
}

int from_blob(const char* in, const char* out) {
  auto bytes = read_bytes(in);
  if (!bytes) return fail("cannot read input");
  auto key = zve::key_from_blob(*bytes);
  if (!key) return fail(key.error().text());
  auto num = key->numbers();
  zve::SecretBytes body;
  // A PKCS#1 private key begins with a version number, which is 0 for a key of two primes.
  zve::der_integer(std::vector<std::uint8_t>{0}, body);
  // PKCS#1 fixes this order; the integers carry no names, so a swap would still encode but give a
  // wrong key.
  for (const auto* x : {&num.n, &num.e, &num.d, &num.p, &num.q, &num.dp, &num.dq, &num.qinv}) {
    zve::der_integer(*x, body);
  }
  // 0x30 is the DER tag of a SEQUENCE, which wraps all nine integers.
  auto written = zve::write_private_key_pem(out, "RSA PRIVATE KEY", zve::der_tlv(0x30, body));
  if (!written) return fail(written.error().text());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view cmd = argc > 1 ? argv[1] : "";
  // argc counts the program name and the command too, so three paths make 5.
  if (cmd == "decrypt" && argc == 5) return decrypt(argv[2], argv[3], argv[4]);
  if (cmd == "to-blob" && argc == 4) return to_blob(argv[2], argv[3]);
  if (cmd == "from-blob" && argc == 4) return from_blob(argv[2], argv[3]);
  return fail("usage: zve_interop_tool decrypt KEY IN OUT | to-blob KEY OUT | from-blob IN OUT");
}

#include "editors/cloud/account_crypt.hpp"

#include <openssl/evp.h>

#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "fenwyr_core/base64.hpp"
#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "platform/atomic_file.hpp"

namespace haldora::editors::cloud::account_crypt {
namespace {

using json = nlohmann::json;
using Kind = AccountFileError::Kind;
using platform::key_store::SecretBytes;
using platform::key_store::wipe;

AccountFileError error(Kind kind, std::string_view value = {}) {
  return AccountFileError::of(kind, std::string(value));
}

bool same_name(std::string_view written, std::string_view name) {
  return written.size() == name.size() && haldora::common::ascii_lowercase_text(written) == name;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

int checked_int(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw std::length_error("too long to seal");
  return static_cast<int>(n);
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// A text named by the file: missing, not a text, or the value read.
std::expected<std::string_view, AccountFileError> text_key(const KeyTable& table, std::string_view key) {
  const json* v = haldora::common::get_key_ignore_case(table, key);
  if (v == nullptr) return std::unexpected(error(Kind::Missing, key));
  if (!v->is_string()) return std::unexpected(error(Kind::NotText, key));
  return std::string_view(v->get_ref<const std::string&>());
}

struct KeyWipe {
  Key& key;
  ~KeyWipe() { wipe(key.data(), key.size()); }
};

}  // namespace

std::string sealed_header_text(std::uint64_t version, std::uint64_t iterations, std::string_view salt_base64,
                               std::string_view nonce_base64) {
  std::string out(account_files::kSealedFormat);
  out += '\n';
  out += std::to_string(version);
  out += '\n';
  out += kKdf;
  out += '\n';
  out += std::to_string(iterations);
  out += '\n';
  out += salt_base64;
  out += '\n';
  out += kCipher;
  out += '\n';
  out += nonce_base64;
  return out;
}

void derive_key(std::string_view password, std::span<const std::uint8_t> salt, std::uint32_t iterations,
                std::span<std::uint8_t> out) {
  if (iterations == 0 || iterations > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
    throw std::invalid_argument("iteration count out of range");
  }
  if (PKCS5_PBKDF2_HMAC(password.data(), checked_int(password.size()), salt.data(), checked_int(salt.size()),
                        static_cast<int>(iterations), EVP_sha256(), checked_int(out.size()), out.data()) != 1) {
    throw std::bad_alloc();  // with valid arguments OpenSSL fails only without memory
  }
}

std::vector<std::uint8_t> gcm_seal(const Key& key, std::span<const std::uint8_t> nonce, std::string_view header,
                                   std::span<const std::uint8_t> plaintext) {
  std::vector<std::uint8_t> out(plaintext.size() + kTagSize);
  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, checked_int(nonce.size()), nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(header.data()),
                        checked_int(header.size())) == 1 &&
      EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(), checked_int(plaintext.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), out.data() + plaintext.size(), &len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          out.data() + plaintext.size()) == 1;
  if (!ok) throw std::bad_alloc();  // OpenSSL fails here only without memory
  return out;
}

std::optional<SecretBytes> gcm_open(const Key& key, std::span<const std::uint8_t> nonce, std::string_view header,
                                    std::span<const std::uint8_t> sealed) {
  if (sealed.size() < kTagSize) return std::nullopt;
  const std::size_t n = sealed.size() - kTagSize;
  std::array<std::uint8_t, kTagSize> tag{};
  std::copy(sealed.begin() + static_cast<std::ptrdiff_t>(n), sealed.end(), tag.begin());
  SecretBytes plain(n);
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw std::bad_alloc();
  int len = 0;
  // The final step compares the whole tag; on a mismatch the bytes already
  // decrypted are dropped (and wiped) here.
  const bool ok =
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, checked_int(nonce.size()), nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(header.data()),
                        checked_int(header.size())) == 1 &&
      (n == 0 || EVP_DecryptUpdate(ctx.get(), plain.data(), &len, sealed.data(), checked_int(n)) == 1) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + n, &len) == 1;
  if (!ok) return std::nullopt;
  return plain;
}

std::string sealed_account_text(const CloudAccount& account, std::string_view password, const Salt& salt,
                                const Nonce& nonce, std::uint32_t iterations) {
  std::string plaintext = account_files::account_to_json(account, true);
  Key key{};
  KeyWipe key_wipe{key};
  derive_key(password, salt, iterations, key);
  const std::string salt_text = fenwyr_core::base64::encode(salt);
  const std::string nonce_text = fenwyr_core::base64::encode(nonce);
  const std::vector<std::uint8_t> sealed =
      gcm_seal(key, nonce, sealed_header_text(1, iterations, salt_text, nonce_text), bytes_of(plaintext));
  wipe_string(plaintext);
  const std::pair<std::string_view, std::string> pairs[] = {
      {"format", account_files::json_string(account_files::kSealedFormat)},
      {"version", "1"},
      {"kdf", account_files::json_string(kKdf)},
      {"iterations", std::to_string(iterations)},
      {"salt", account_files::json_string(salt_text)},
      {"cipher", account_files::json_string(kCipher)},
      {"nonce", account_files::json_string(nonce_text)},
      {"data", account_files::json_string(fenwyr_core::base64::encode(sealed))},
  };
  return account_files::object_text(pairs);
}

std::expected<std::string, std::string> seal_account(const CloudAccount& account, std::string_view password,
                                                     const RandomSource& random) {
  Salt salt{};
  Nonce nonce{};
  // The salt first, then the nonce.
  if (!random || !random(salt) || !random(nonce)) {
    return std::unexpected(std::string(account_password::kRandomUnavailable));
  }
  return sealed_account_text(account, password, salt, nonce);
}

std::expected<std::vector<std::uint8_t>, AccountFileError> base64_field(const KeyTable& table, std::string_view key,
                                                                        std::optional<std::size_t> length) {
  auto text = text_key(table, key);
  if (!text) return std::unexpected(text.error());
  const std::string_view trimmed = fenwyr_core::unicode::trim(*text);
  auto bytes = fenwyr_core::base64::decode(trimmed);
  // Only the canonical text of the bytes: exact padding and no stray bits in
  // the last character, so one set of bytes has one spelling.
  if (!bytes || fenwyr_core::base64::encode(*bytes) != trimmed) return std::unexpected(error(Kind::BadBase64, key));
  if (length && bytes->size() != *length) return std::unexpected(error(Kind::WrongLength, key));
  return std::move(*bytes);
}

std::expected<CloudAccount, AccountFileError> open_sealed(std::span<const std::uint8_t> bytes,
                                                          std::string_view password) {
  if (bytes.size() > account_files::kMaxFileBytes) return std::unexpected(error(Kind::TooLarge));
  const std::string_view text =
      account_files::without_bom({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  auto parsed = account_files::parse_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->is_object()) return std::unexpected(error(Kind::NotObject));
  const KeyTable table = account_files::keys_ignore_case(*parsed);

  auto format = text_key(table, "format");
  if (!format) return std::unexpected(format.error());
  if (!same_name(*format, account_files::kSealedFormat)) return std::unexpected(error(Kind::NotAccountFile));

  const json* v = haldora::common::get_key_ignore_case(table, "version");
  if (v == nullptr) return std::unexpected(error(Kind::Missing, "version"));
  const auto read = account_files::read_version(*v);
  if (!read) return std::unexpected(read.error());
  const std::uint64_t version = *read;

  auto kdf = text_key(table, "kdf");
  if (!kdf) return std::unexpected(kdf.error());
  if (!same_name(*kdf, kKdf)) return std::unexpected(error(Kind::UnsupportedKdf, *kdf));
  auto cipher = text_key(table, "cipher");
  if (!cipher) return std::unexpected(cipher.error());
  if (!same_name(*cipher, kCipher)) return std::unexpected(error(Kind::UnsupportedCipher, *cipher));

  const json* it = haldora::common::get_key_ignore_case(table, "iterations");
  if (it == nullptr) return std::unexpected(error(Kind::Missing, "iterations"));
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() < kMinIterations ||
      it->get<std::uint64_t>() > kMaxIterations) {
    return std::unexpected(error(Kind::BadIterations));
  }
  const auto iterations = static_cast<std::uint32_t>(it->get<std::uint64_t>());

  auto salt = base64_field(table, "salt", kSaltSize);
  if (!salt) return std::unexpected(salt.error());
  auto nonce = base64_field(table, "nonce", kNonceSize);
  if (!nonce) return std::unexpected(nonce.error());
  auto data = base64_field(table, "data", std::nullopt);
  if (!data) return std::unexpected(data.error());
  if (data->size() < kTagSize) return std::unexpected(error(Kind::WrongLength, "data"));

  // From the values read, not the file's spelling of them.
  const std::string header = sealed_header_text(version, iterations, fenwyr_core::base64::encode(*salt),
                                                fenwyr_core::base64::encode(*nonce));
  Key key{};
  KeyWipe key_wipe{key};
  derive_key(password, *salt, iterations, key);
  const std::optional<SecretBytes> plain = gcm_open(key, *nonce, header, *data);
  if (!plain) return std::unexpected(error(Kind::WrongPassword));
  const std::string_view plaintext(reinterpret_cast<const char*>(plain->data()), plain->size());
  if (!fenwyr_core::utf8::is_valid(plaintext)) return std::unexpected(error(Kind::NotUtf8));
  return account_files::account_from_json(plaintext);
}

Stopped stopped_by(std::exception_ptr failure) { return stopped_with(haldora_services::panic_message(std::move(failure))); }

Stopped stopped_with(std::string text) {
  if (text.empty()) text = "unknown error";
  return Stopped{i18n::Text::trf("Stopped unexpectedly: {}", std::move(text))};
}

void open_sealed_job(std::vector<std::uint8_t> bytes, SecretText password, OpenResultSlot slot) {
  std::optional<OpenOutcome> outcome;
  try {
    auto account = open_sealed(bytes, password.view());
    if (account) {
      outcome.emplace(std::in_place_type<CloudAccount>, std::move(*account));
    } else {
      outcome.emplace(std::in_place_type<AccountFileError>, std::move(account.error()));
    }
  } catch (...) {
    outcome.emplace(stopped_by(std::current_exception()));
  }
  password.clear();
  if (!slot) return;
  std::lock_guard lock(slot->mutex);
  slot->outcome = std::move(outcome);
}

void export_job(file_picker::JobArgs<ExportInputs, TransferOutcome> args) {
  const std::optional<std::filesystem::path> path = file_picker::save_file(std::move(args.inputs.dialog));
  args.busy.reset();
  if (!path) {
    args.ticket.release();
    args.sender.send(account_files::Cancelled{});
    return;
  }
  std::string text;
  if (args.inputs.password) {
    auto sealed = seal_account(args.inputs.account, args.inputs.password->view(), args.inputs.random);
    // Without random bytes nothing is written and nothing is sent: the
    // poll reports the worker stopped.
    if (!sealed) return;
    text = std::move(*sealed);
  } else {
    text = account_files::account_to_json(args.inputs.account, false);
  }
  const auto written = platform::atomic_file::write_file(*path, text, platform::atomic_file::FileMode::OwnerOnly);
  TransferOutcome outcome = written ? TransferOutcome(account_files::Exported{*path, std::move(args.inputs.password)})
                                    : TransferOutcome(account_files::WriteFailed{written.error().message()});
  args.ticket.release();
  args.sender.send(std::move(outcome));
}

}  // namespace haldora::editors::cloud::account_crypt

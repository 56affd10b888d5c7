// A file chosen for account import is outside input: any bytes either fail
// with a message in both languages or give an account that writes and reads
// back to itself; a sealed file opens or fails the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "editors/cloud/account_crypt.hpp"
#include "editors/cloud/account_files.hpp"

namespace {

namespace af = haldora::editors::cloud::account_files;
using haldora::i18n::UiLanguage;

void check_error(const af::AccountFileError& error) {
  if (error.text(UiLanguage::English).empty() || error.text(UiLanguage::Chinese).empty()) std::abort();
}

void check_account(const af::CloudAccount& account) {
  const auto again = af::account_from_json(af::account_to_json(account, true));
  if (!again || !haldora::editors::cloud::account_eq(*again, account)) std::abort();
  const auto plain = af::account_from_json(af::account_to_json(account, false));
  if (plain && !plain->secret_key.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const af::TransferOutcome outcome = af::read_import(bytes, "/fuzz/key.json");
  if (const auto* failed = std::get_if<af::Failed>(&outcome)) check_error(failed->error);
  if (const auto* account = std::get_if<af::Account>(&outcome)) check_account(account->account);
  if (std::holds_alternative<af::Encrypted>(outcome)) {
    const auto opened = haldora::editors::cloud::account_crypt::open_sealed(bytes, "fuzz");
    if (opened) {
      check_account(*opened);
    } else {
      check_error(opened.error());
    }
  }
  return 0;
}

#pragma once
// The account records as the account files hold them: one GroBuf Object per
// record, members named by hash, choices as Enum values. Reading accepts any
// numeric encoding of a number; writing goes over the object the record was
// read from, so members this program does not know, the stored member order
// and the stored encoding of unchanged values all survive. Other GroBuf
// writers of the same records share these files.
//
// Stored passwords may be kept protected for the current user: the text
// "zvdpapi:" and the Base64 of the protected UTF-8 bytes.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "grobuf/codec.hpp"
#include "grobuf/error.hpp"
#include "grobuf/hash.hpp"
#include "haldora_model/accounts.hpp"
#include "haldora_model/accounts/files.hpp"

namespace haldora_model::accounts::encoding {

using grobuf::codec::GroBufError;
using grobuf::codec::GroValue;

// The defaults a record read from an account file starts from.
CloudAccount stored_cloud_account();
FtpAccount stored_ftp_account();
MobileAccount stored_mobile_account();
WifiNetwork stored_wifi_network();

// A record from its Object; a value that is not an Object fails with the
// GroBuf error "expected object, found {type}". Members of a kind a field
// does not accept leave the field at its default.
std::expected<CloudAccount, GroBufError> read_cloud_account(const GroValue& value);
std::expected<FtpAccount, GroBufError> read_ftp_account(const GroValue& value);
std::expected<MobileAccount, GroBufError> read_mobile_account(const GroValue& value);
std::expected<WifiNetwork, GroBufError> read_wifi_network(const GroValue& value);

// The record's Object. `earlier` is the stored object it is written over
// (null for a new object) and `previous` that object read as a record: a
// member whose value equals the previous one keeps its stored encoding.
// Without a previous record the earlier object is read here.
GroValue write_cloud_account(const CloudAccount& account, const GroValue* earlier,
                             const CloudAccount* previous = nullptr);
GroValue write_ftp_account(const FtpAccount& account, const GroValue* earlier, const FtpAccount* previous = nullptr);
GroValue write_mobile_account(const MobileAccount& account, const GroValue* earlier,
                              const MobileAccount* previous = nullptr);
GroValue write_wifi_network(const WifiNetwork& network, const GroValue* earlier,
                            const WifiNetwork* previous = nullptr);

// ---------------------------------------------------------------------------
// Protected passwords

inline constexpr std::string_view kProtectedPrefix = "zvdpapi:";
// The entropy text every stored account password is protected with.
inline constexpr std::string_view kSecretsEntropy = "Meadow.Pebble.Crescent.Ox";

// The protected form of a password; an empty password and one already in the
// protected form are returned as they are.
IoResult<std::string> protect_password(std::string_view password);

// The password of a protected form (white space inside the Base64 text is
// ignored); none when it does not decode, does not open for this user, or
// is not UTF-8. A text without the prefix is not a protected form: none.
std::optional<std::string> open_password(std::string_view protected_text);

struct OpenedPasswords {
  std::size_t failed = 0;        // protected forms that did not open (now empty)
  bool held_protected = false;   // at least one member was in the protected form
  bool held_plain = false;       // at least one non-empty member was not
};

// Opens, in place, every String member named `member` of every Object in an
// Array value (any other value is left alone). A form that does not open
// becomes the empty text and is counted.
OpenedPasswords open_protected_passwords(GroValue& value, grobuf::hash::MemberName member);

// A copy of an Array value in which every non-empty String member named
// `member` not yet in the protected form is protected. The first protect
// failure is returned.
IoResult<GroValue> protect_passwords(const GroValue& value, grobuf::hash::MemberName member);

}  // namespace haldora_model::accounts::encoding

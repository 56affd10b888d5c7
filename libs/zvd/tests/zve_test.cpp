/*
 * Encrypts small logs with the test fixture and checks that zve::decrypt_log gives back the
 * plaintext or the expected ZveError. options_for describes an encrypted file, build turns that
 * into bytes and releases the key in it, and key_of supplies the reader's private key. A test
 * provokes a failure by changing the plaintext before build, which leaves the encryption valid, or
 * the bytes after it. The header sits at offset 0 or 512, and the second place brings stricter
 * checks of length and configuration.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "testkit/zve_fixture.hpp"
#include "zvd/zve.hpp"
#include "zve_internal.hpp"
#include "zvd/zvd.hpp"

namespace zve = zvd::zve;
namespace fx = testkit::zve_fixture;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Throws instead of asserting, because gtest's ASSERT macros need a function that returns void.
// Slot 0 matches the key options_for uses; slot 1 gives another key of the same size, for the
// wrong-key case.
zve::RsaPrivateKey key_of(unsigned bits, int slot = 0) {
  auto key = zve::RsaPrivateKey::adopt(fx::rsa_key(bits, slot));
  if (!key) throw std::runtime_error("test key not adopted");
  return *key;
}

// Gives a repeatable key: 0xA0, 0xA3, 0xA6 and so on, wrapping at 256, so byte 32 is 0. A shorter
// key is the start of a longer one.
Bytes session_key(std::size_t n) {
  Bytes k(n);
  for (std::size_t i = 0; i < n; ++i) k[i] = static_cast<std::uint8_t>(0xA0 + i * 3);
  return k;
}

fx::ZveOptions options_for(const Bytes& zvd, std::size_t key_bytes, bool sector1) {
  fx::ZveOptions s;
  s.key = fx::rsa_key(1024);
  s.session_key = session_key(key_bytes);
  s.header_in_sector1 = sector1;
  s.zvd = zvd;
  return s;
}

// Takes the options by value but frees the key they point to, so the caller's copy must not be
// built again or its key used afterwards.
Bytes build(fx::ZveOptions s) {
  Bytes out = fx::build_zve(s);
  EVP_PKEY_free(s.key);
  return out;
}

// Fixes the exact wording, including the number or prefix some errors add. The io row expects the
// standard library's message for the error code, so it depends on the platform's text.
TEST(ZveError, Texts) {
  struct Case {
    zve::ZveError error;
    const char* text;
  };
  const Case cases[] = {
      {zve::ZveError::not_key_blob(), "not a CryptoAPI RSA private key blob"},
      {zve::ZveError::wrong_key(), "invalid security key: this log was encrypted with a different key"},
      {zve::ZveError::truncated(), "the encrypted log is truncated or not a .zve file"},
      {zve::ZveError::bad_header(),
       "the encrypted log has an invalid session header or recovered configuration"},
      {zve::ZveError::session_key_length(20), "unsupported session key length 20"},
      {zve::ZveError::rsa("decryption error"), "decryption error"},
      {zve::ZveError::io(std::make_error_code(std::errc::no_such_file_or_directory)),
       "No such file or directory"},
      {zve::ZveError::key_container("import key: denied (os error 5)"),
       "key container: import key: denied (os error 5)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

TEST(ZveDecrypt, RoundTripsForEveryKeySizeAndHeaderPlace) {
  const Bytes zvd = fx::sample_zvd(7, 3);  // sectors 2 and 5 of the records stay zero
  for (bool sector1 : {false, true}) {
    for (std::size_t key_bytes : {16u, 24u, 32u}) {
      Bytes file = build(options_for(zvd, key_bytes, sector1));
      ASSERT_EQ(file.size(), zvd.size() + (sector1 ? 1024u : 512u));
      auto out = zve::decrypt_log(file, key_of(1024));
      ASSERT_TRUE(out) << sector1 << "/" << key_bytes << ": " << out.error().text();
      EXPECT_EQ(*out, zvd) << sector1 << "/" << key_bytes;
    }
  }
}

TEST(ZveDecrypt, ZeroSectorsStayZero) {
  Bytes zvd = fx::sample_zvd(3);
  std::fill_n(zvd.begin() + 1024, 512, 0);  // the middle record sector is empty
  Bytes file = build(options_for(zvd, 16, false));
  // Skips the 512-byte header to reach the same sector in the encrypted file. An all-zero sector
  // is stored as it is, so the reader has to pass it through without decrypting it.
  EXPECT_TRUE(std::all_of(file.begin() + 512 + 1024, file.begin() + 512 + 1536, [](auto b) { return b == 0; }));
  auto out = zve::decrypt_log(file, key_of(1024));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, zvd);
}

TEST(ZveDecrypt, SessionKeyIsCutOrZeroExtended) {
  const Bytes zvd = fx::sample_zvd(2);
  struct Case {
    std::size_t wrapped;
    std::size_t key_length;
  };
  // 20 bytes for a 24-byte key gain four zeros, 40 bytes for a 32-byte key lose the last eight,
  // and 32 bytes for a 16-byte key keep the first half.
  for (Case c : {Case{15, 16}, Case{0, 16}, Case{20, 24}, Case{40, 32}, Case{32, 16}}) {
    Bytes wrapped = session_key(c.wrapped);
    Bytes aes = wrapped;
    aes.resize(c.key_length, 0);  // what the reader makes of it
    auto s = options_for(zvd, c.key_length, true);
    // The data are encrypted with session_key while wrapped_plain is what the RSA key wraps, so
    // the log comes back only if the reader cuts or pads the unwrapped bytes to this same key.
    s.session_key = aes;
    s.wrapped_plain = wrapped;
    auto out = zve::decrypt_log(build(s), key_of(1024));
    ASSERT_TRUE(out) << c.wrapped << "/" << c.key_length;
    EXPECT_EQ(*out, zvd) << c.wrapped << "/" << c.key_length;
  }
}

// The other accepted block length is n + 6, with n the modulus length in bytes: 128 + 6 = 134 for
// this 1024-bit key.
TEST(ZveDecrypt, BlockLengthOneIsAccepted) {
  auto s = options_for(fx::sample_zvd(1), 16, true);
  s.block_length = 1;
  auto out = zve::decrypt_log(build(s), key_of(1024));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, fx::sample_zvd(1));
}

TEST(ZveDecrypt, LengthRulesWithTheHeaderInSectorZero) {
  // Exactly one sector: an empty log.
  auto empty = zve::decrypt_log(build(options_for({}, 16, false)), key_of(1024));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // 1024 + 100 bytes: the last 4 are dropped, 96 bytes of the last piece are
  // decrypted.
  Bytes zvd(612);
  for (std::size_t i = 0; i < zvd.size(); ++i) zvd[i] = static_cast<std::uint8_t>(i * 13 + 5);
  Bytes file = build(options_for(zvd, 32, false));
  ASSERT_EQ(file.size(), 1124u);
  auto out = zve::decrypt_log(file, key_of(1024));
  ASSERT_TRUE(out);
  // 612 bytes are one full sector and 100 bytes; 100 rounds down to six 16-byte blocks, so 512 +
  // 96 = 608 bytes come back. With the header in sector 1 such a length is refused, as
  // FailureTable shows.
  EXPECT_EQ(*out, Bytes(zvd.begin(), zvd.begin() + 608));

  // Not a multiple of 16 within the first data sector either.
  Bytes small(100, 0x77);
  out = zve::decrypt_log(build(options_for(small, 16, false)), key_of(1024));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, Bytes(96, 0x77));
}

// Every failure of the decryption, each made from the same log: a header in
// sector 1 in front of a log with its configuration.
TEST(ZveDecrypt, FailureTable) {
  const Bytes base = build(options_for(fx::sample_zvd(4, 3), 16, true));
  // Proves that the undamaged file decrypts, so a failure in the table comes from its own change
  // or key.
  ASSERT_TRUE(zve::decrypt_log(base, key_of(1024)));

  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
    unsigned key_bits;
    int key_slot;
    zve::ZveError want;
  };
  // Offsets count from the header at 512: block length at 0, key length at 4; the data start at
  // 1024. The 2048-bit key has n = 256 where the file was made for 128, while slot 1 has the right
  // length and fails as a wrong key. Key length 20 is reported as bad_header, not as
  // session_key_length.
  const Case cases[] = {
      {"511 bytes", [](Bytes& b) { b.resize(511); }, 1024, 0, zve::ZveError::truncated()},
      {"no valid header at 0 or 512", [](Bytes& b) { b[512 + 2] = 2; }, 1024, 0, zve::ZveError::bad_header()},
      {"600 bytes: too short for a header at 512", [](Bytes& b) { b.resize(600); }, 1024, 0,
       zve::ZveError::bad_header()},
      {"key length 20", [](Bytes& b) { b[512 + 4] = 20; }, 1024, 0, zve::ZveError::bad_header()},
      {"block length neither 1 nor n + 6", [](Bytes& b) { b[512] = 7; }, 1024, 0, zve::ZveError::bad_header()},
      {"key modulus length differs from n", [](Bytes&) {}, 2048, 0, zve::ZveError::bad_header()},
      {"session key wrapped for another key", [](Bytes&) {}, 1024, 1, zve::ZveError::wrong_key()},
      {"length not a multiple of 512", [](Bytes& b) { b.resize(b.size() + 100, 0x11); }, 1024, 0,
       zve::ZveError::truncated()},
      {"no data after the header", [](Bytes& b) { b.resize(1024); }, 1024, 0, zve::ZveError::bad_header()},
      {"recovered configuration damaged", [](Bytes& b) { b[1024 + 3] ^= 0x40; }, 1024, 0,
       zve::ZveError::bad_header()},
  };
  for (const auto& c : cases) {
    // Each row spoils a fresh copy, so changes do not add up from one row to the next.
    Bytes file = base;
    c.spoil(file);
    auto r = zve::decrypt_log(std::move(file), key_of(c.key_bits, c.key_slot));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.want) << c.what << ": " << r.error().text();
  }
}

// The plaintext is altered before encryption, so key and cipher are right and only the check of
// the recovered configuration can refuse the log.
TEST(ZveDecrypt, HeaderInSectorOneChecksTheRecoveredConfiguration) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;  // applied to the plaintext log
    bool ok;
  };
  auto set_u32 = [](Bytes& z, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) z[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // The first block starts at 4, after the configuration length, and takes 49 bytes: 48 that are
  // summed, then the low byte of the sum at 52. Rows that alter a summed field call this, so that
  // the refusal comes from the field and not from the checksum.
  auto fix_checksum = [](Bytes& z) {
    unsigned sum = 0;
    for (std::size_t i = 4; i < 4 + 48; ++i) sum += z[i];
    z[4 + 48] = static_cast<std::uint8_t>(sum);
  };
  // With a 49-byte block, length 60 leaves 11 bytes over and length 40 ends inside the block; both
  // are refused although the block itself is intact.
  const Case cases[] = {
      {"as written", [](Bytes&) {}, true},
      {"configuration length 0", [&](Bytes& z) { set_u32(z, 0, 0); }, false},
      {"configuration length beyond the data", [&](Bytes& z) { set_u32(z, 0, 0x10000); }, false},
      {"configuration length leaves bytes no block fills",
       [&](Bytes& z) { set_u32(z, 0, 60); }, false},
      {"configuration length cuts the block", [&](Bytes& z) { set_u32(z, 0, 40); }, false},
      {"block checksum wrong", [](Bytes& z) { z[4 + 48] ^= 1; }, false},
      {"GUID all zero",
       [&](Bytes& z) {
         std::fill_n(z.begin() + 4 + 8, 16, 0);
         fix_checksum(z);
       },
       false},
      {"time-stamp precision 0",
       [&](Bytes& z) {
         set_u32(z, 4 + 28, 0);
         fix_checksum(z);
       },
       false},
      {"first block not a configuration block",
       [&](Bytes& z) {
         z[4] = 2;
         fix_checksum(z);
       },
       false},
  };
  for (const auto& c : cases) {
    Bytes zvd = fx::sample_zvd(2);
    c.change(zvd);
    auto out = zve::decrypt_log(build(options_for(zvd, 24, true)), key_of(1024));
    if (c.ok) {
      ASSERT_TRUE(out) << c.what << ": " << out.error().text();
      EXPECT_EQ(*out, zvd);
    } else {
      ASSERT_FALSE(out) << c.what;
      EXPECT_EQ(out.error(), zve::ZveError::bad_header()) << c.what;
    }
    // With the header in sector 0 the same data are handed back unchecked.
    auto unchecked = zve::decrypt_log(build(options_for(zvd, 24, false)), key_of(1024));
    ASSERT_TRUE(unchecked) << c.what;
    EXPECT_EQ(*unchecked, zvd) << c.what;
  }
}

TEST(ZveRecoveredConfig, ConfigurationBlockNeedsGuidAndPrecision) {
  namespace zb = zvd::blocks;
  struct Case {
    const char* what;
    std::function<void(zb::ConfigBlock&)> change;
    bool guid_set;
    bool precision_set;
  };
  // Rows that assign to value directly go past set_named, so a property can hold a type other than
  // its declared kind. A float of 0.9 counts as unset and 2.5 as set.
  const Case cases[] = {
      {"defaults", [](zb::ConfigBlock&) {}, false, false},
      {"both set",
       [](zb::ConfigBlock& b) {
         (void)zb::set_named(b.props, "guid", zb::PropValue::guid(fx::sample_guid()));
         (void)zb::set_named(b.props, "TimeStampPrecision", zb::PropValue::u32(10));
       },
       true, true},
      {"precision held as a float below one",
       [](zb::ConfigBlock& b) {
         b.props[*zb::find_prop(b.props, "TimeStampPrecision")].value = zb::PropValue::f64(0.9);
       },
       false, false},
      {"precision held as a float",
       [](zb::ConfigBlock& b) {
         b.props[*zb::find_prop(b.props, "TimeStampPrecision")].value = zb::PropValue::f32(2.5f);
       },
       false, true},
      {"precision negative",
       [](zb::ConfigBlock& b) {
         b.props[*zb::find_prop(b.props, "TimeStampPrecision")].value = zb::PropValue::i32(-5);
       },
       false, true},  // an I32 is taken as its unsigned bits
      {"precision held as text",
       [](zb::ConfigBlock& b) {
         b.props[*zb::find_prop(b.props, "TimeStampPrecision")].value = zb::PropValue::text("10");
       },
       false, false},
      {"GUID property of another kind",
       [](zb::ConfigBlock& b) {
         auto& p = b.props[*zb::find_prop(b.props, "GUID")];
         // The value still is a GUID, but the property's kind says otherwise, and that alone must
         // leave guid_set false.
         p.kind = zb::kU32;
         p.value = zb::PropValue::guid(fx::sample_guid());
       },
       false, false},
      {"no GUID property",
       [](zb::ConfigBlock& b) { b.props.erase(b.props.begin() + static_cast<std::ptrdiff_t>(*zb::find_prop(b.props, "GUID"))); },
       false, false},
  };
  for (const auto& c : cases) {
    auto block = zb::new_block(1, 8, 0);
    block.length = 49;
    c.change(block);
    auto s = zve::detail::summary_of(block);
    EXPECT_EQ(s.kind, 1) << c.what;
    EXPECT_EQ(s.length, 49u) << c.what;
    EXPECT_EQ(s.guid_set, c.guid_set) << c.what;
    EXPECT_EQ(s.precision_set, c.precision_set) << c.what;
  }
}

// A configuration of several blocks written by the encoder: every block must
// decode, and together they must fill the configuration length exactly.
TEST(ZveRecoveredConfig, EncodedConfigurationOfSeveralBlocks) {
  namespace zb = zvd::blocks;
  zb::ZvdConfig config;
  ASSERT_TRUE(zb::set_named(config.config_block.props, "GUID", zb::PropValue::guid(fx::sample_guid())));
  ASSERT_TRUE(zb::set_named(config.config_block.props, "TimeStampPrecision", zb::PropValue::u32(25)));
  ASSERT_TRUE(config.add_block(zb::new_block(2, 0, 1)));
  ASSERT_TRUE(config.add_block(zb::new_block(44, 0, 2)));
  auto area = zvd::zvd::encode_config(config, false);
  ASSERT_TRUE(area) << area.error().text();
  ASSERT_EQ(area->size() % fx::kSector, 0u);

  Bytes zvd = *area;
  // These sectors lie behind the configuration and outside its length, so they need not hold valid
  // blocks; they only have to survive the round trip.
  zvd.resize(zvd.size() + 3 * fx::kSector, 0x5C);
  auto out = zve::decrypt_log(build(options_for(zvd, 32, true)), key_of(1024));
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(*out, zvd);

  // The length one byte short leaves the last block cut: refused.
  Bytes cut = zvd;
  std::uint32_t length = cut[0] | (cut[1] << 8) | (cut[2] << 16) | (static_cast<std::uint32_t>(cut[3]) << 24);
  // There must be more than the configuration block, or the shortened length would cut that one
  // and not a later block.
  ASSERT_GT(length, 49u + 2);  // the configuration block and more
  --length;
  for (int i = 0; i < 4; ++i) cut[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
  auto r = zve::decrypt_log(build(options_for(cut, 32, true)), key_of(1024));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), zve::ZveError::bad_header());
}

}  // namespace

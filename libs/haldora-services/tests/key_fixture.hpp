#pragma once
// Keys and key places for the owner-key and unlock tests.

#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "grobuf/codec.hpp"
#include "grobuf/hash.hpp"
#include "haldora_services/rsa_keys.hpp"
#include "platform/atomic_file.hpp"
#include "testkit/zve_fixture.hpp"
#include "zvd/zve.hpp"

namespace haldora_services::testing {

// A shared test key of `bits` bits; `slot` picks one of several.
inline zvd::zve::RsaPrivateKey test_key(unsigned bits, int slot = 0) {
  return *zvd::zve::RsaPrivateKey::adopt(testkit::zve_fixture::rsa_key(bits, slot));
}

inline std::string container_of(const std::string& label) { return std::string(rsa_keys::kContainerPrefix) + label; }

// Writes a list file of (label, active) entries.
inline void write_list(const rsa_keys::KeyPlace& place, const std::vector<std::pair<std::string, bool>>& entries) {
  namespace gc = grobuf::codec;
  gc::Array array;
  for (const auto& [label, active] : entries) {
    gc::Object o;
    o.members.push_back({grobuf::hash::member_hash("Label"), gc::String{std::u16string(label.begin(), label.end())}});
    o.members.push_back({grobuf::hash::member_hash("Active"), gc::Boolean{active}});
    array.items.emplace_back(std::move(o));
  }
  const auto bytes = gc::to_bytes(gc::GroValue(std::move(array)));
  std::filesystem::create_directories(place.data_folder);
  if (!platform::atomic_file::write_file(place.list_path(), std::as_bytes(std::span(bytes)))) {
    throw std::runtime_error("cannot write the list file");
  }
}

}  // namespace haldora_services::testing

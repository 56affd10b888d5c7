#pragma once
// The configuration service the configuration targets share: the shipped
// schema, the current configuration mode.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "haldora_config/service.hpp"

namespace config_fuzz {

inline const haldora_config::ConfigService& service() {
  static const std::shared_ptr<const haldora_config::ConfigService> s = [] {
    std::ifstream in(ZOVCONFIG_XSD, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto r = haldora_config::ConfigService::from_schema_text(text, false);
    if (!r) std::abort();
    return *r;
  }();
  return *s;
}

}  // namespace config_fuzz

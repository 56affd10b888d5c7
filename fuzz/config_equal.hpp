#pragma once
// Equality of configurations for the round-trip harnesses: what was read,
// written and read again must hold the same blocks with the same values.
// Floats are equal when equal or both NaN (a NaN is still a NaN after a round
// trip, though never equal to itself).
#include <cmath>
#include <cstddef>
#include <variant>

#include "zvd/blocks.hpp"

namespace config_equal {

inline bool same_value(const zvd::blocks::PropValue& a, const zvd::blocks::PropValue& b) {
  using zvd::blocks::PropValue;
  using zvd::blocks::ValueList;
  if (a.data.index() != b.data.index()) return false;
  if (const auto* x = a.get_if<float>()) return *x == *b.get_if<float>() || (std::isnan(*x) && std::isnan(*b.get_if<float>()));
  if (const auto* x = a.get_if<double>()) {
    return *x == *b.get_if<double>() || (std::isnan(*x) && std::isnan(*b.get_if<double>()));
  }
  if (const auto* x = a.get_if<ValueList>()) {
    const auto& y = *b.get_if<ValueList>();
    if (x->size() != y.size()) return false;
    for (std::size_t i = 0; i < x->size(); ++i) {
      if (!same_value((*x)[i], y[i])) return false;
    }
    return true;
  }
  return a == b;
}

inline bool same_props(const zvd::blocks::PropertyList& a, const zvd::blocks::PropertyList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || !same_value(a[i].value, b[i].value)) return false;
  }
  return true;
}

inline bool same_block(const zvd::blocks::ConfigBlock& a, const zvd::blocks::ConfigBlock& b) {
  return a.kind == b.kind && a.version == b.version && a.uid == b.uid && same_props(a.props, b.props) &&
         same_props(a.extra, b.extra);
}

inline bool same_slot(const std::optional<zvd::blocks::ConfigBlock>& a,
                      const std::optional<zvd::blocks::ConfigBlock>& b) {
  return a.has_value() == b.has_value() && (!a || same_block(*a, *b));
}

inline bool same_config(const zvd::blocks::ZvdConfig& a, const zvd::blocks::ZvdConfig& b) {
  if (!same_block(a.config_block, b.config_block) || !same_slot(a.ftp, b.ftp) || !same_slot(a.mobile, b.mobile) ||
      !same_slot(a.s3, b.s3) || !same_slot(a.wifi, b.wifi) || a.blocks().size() != b.blocks().size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.blocks().size(); ++i) {
    if (!same_block(a.blocks()[i], b.blocks()[i])) return false;
  }
  return true;
}

}  // namespace config_equal

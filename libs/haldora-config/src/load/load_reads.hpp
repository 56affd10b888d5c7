#pragma once
// Property reads the load steps share: numbers with the one numeric rule,
// texts, real numbers, lists, blocks by UID, and the logger channel bus.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "haldora_model/project.hpp"
#include "zvd/blocks.hpp"

namespace haldora_config::load::reads {

inline std::uint64_t number(const zvd::blocks::ConfigBlock& block, std::string_view name) {
  return zvd::blocks::get_u64(block.props, name);
}

// A property name given as a template argument, for the reads that walk
// every block of a configuration.
template <std::size_t N>
struct Name {
  // Implicit, so that a string literal can stand as the template argument.
  constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
  char text[N]{};
  constexpr std::string_view view() const { return {text, N - 1}; }
  // The name as the keys hold it: A..Z lowered.
  constexpr Name lowered() const {
    Name out = *this;
    for (char& c : out.text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
  }
};

// The value of the named property, as get_value finds it. Blocks of one kind
// and version are all made from one property list, so where the name was
// found in the last such block is tried first, and taken when the key there
// is the name's (keys are unique within a list); any other list is searched
// from the start.
template <Name N>
const zvd::blocks::PropValue* value_of(const zvd::blocks::ConfigBlock& block) {
  static constexpr auto kKey = N.lowered();
  // kind in bits 48.., version in 32..47, the position + 1 in the low bits.
  static std::atomic<std::uint64_t> last{0};
  const std::uint64_t layout = std::uint64_t{block.kind} << 48 | std::uint64_t{block.version} << 32;
  const std::uint64_t seen = last.load(std::memory_order_relaxed);
  if ((seen & ~std::uint64_t{0xFFFFFFFF}) == layout && (seen & 0xFFFFFFFF) != 0) {
    const std::size_t at = (seen & 0xFFFFFFFF) - 1;
    if (at < block.props.size() && block.props[at].key == kKey.view()) return &block.props[at].value;
  }
  const auto at = zvd::blocks::find_prop(block.props, N.view());
  if (!at) return nullptr;
  last.store(layout | (*at + 1), std::memory_order_relaxed);
  return &block.props[*at].value;
}
template <Name N>
std::uint64_t number(const zvd::blocks::ConfigBlock& block) {
  const zvd::blocks::PropValue* v = value_of<N>(block);
  return v ? zvd::blocks::integer_view(*v) : 0;
}
template <Name N>
std::string text(const zvd::blocks::ConfigBlock& block) {
  const zvd::blocks::PropValue* v = value_of<N>(block);
  const auto* t = v ? v->get_if<std::string>() : nullptr;
  return t ? *t : std::string();
}
template <Name N>
double real(const zvd::blocks::ConfigBlock& block) {
  const zvd::blocks::PropValue* v = value_of<N>(block);
  return v && zvd::blocks::is_numeric(*v) ? zvd::blocks::float_view(*v) : 0.0;
}
template <class T>
T low(std::uint64_t v) {
  return static_cast<T>(v);
}
// A text property's bytes; empty when missing or of another kind.
inline std::string text(const zvd::blocks::ConfigBlock& block, std::string_view name) {
  const auto bytes = zvd::blocks::get_bytes(block.props, name);
  return bytes ? std::string(*bytes) : std::string();
}
// The block a UID property names, by its low 16 bits; null when none.
inline const zvd::blocks::ConfigBlock* block_at(const zvd::blocks::ZvdConfig& config, std::uint64_t uid) {
  return config.find_block(low<std::uint16_t>(uid));
}
// A real-valued property from any number kind; missing or not a number 0.0.
inline double real(const zvd::blocks::ConfigBlock& block, std::string_view name) {
  const auto* v = zvd::blocks::get_value(block.props, name);
  return v && zvd::blocks::is_numeric(*v) ? zvd::blocks::float_view(*v) : 0.0;
}
// The list's items as numbers and as reals; empty when absent or not a list.
inline const zvd::blocks::ValueList* items(const zvd::blocks::ConfigBlock& block, std::string_view name) {
  const auto* v = zvd::blocks::get_value(block.props, name);
  return v ? v->get_if<zvd::blocks::ValueList>() : nullptr;
}
inline std::vector<std::uint64_t> numbers(const zvd::blocks::ConfigBlock& block, std::string_view name) {
  std::vector<std::uint64_t> out;
  if (const auto* list = items(block, name)) {
    for (const auto& item : *list) out.push_back(zvd::blocks::integer_view(item));
  }
  return out;
}
inline std::vector<double> reals(const zvd::blocks::ConfigBlock& block, std::string_view name) {
  std::vector<double> out;
  if (const auto* list = items(block, name)) {
    for (const auto& item : *list) out.push_back(zvd::blocks::float_view(item));
  }
  return out;
}
// Whether the list holds the value, each item compared whole.
inline bool lists(const zvd::blocks::ConfigBlock& block, std::string_view name, std::uint64_t value) {
  const auto all = numbers(block, name);
  return std::find(all.begin(), all.end(), value) != all.end();
}

// The logger channel bus: the first interface with input settings.
inline haldora_model::project::ProjectInterface* channel_bus(haldora_model::project::Project& project) {
  for (auto& interface : project.interfaces) {
    if (std::holds_alternative<haldora_model::buses::InputSettings>(interface.settings)) return &interface;
  }
  return nullptr;
}

}  // namespace haldora_config::load::reads

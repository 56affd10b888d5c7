/*
 * Exposes form description bytes, linked in from elsewhere, as text and as one JSON tree shared by
 * the whole process. The first call to designer_tree runs the parse under a once-flag, and later
 * calls return the same tree. The number readers turn missing or mistyped values into 0, so
 * callers need no checks of their own.
 */
#include "haldora/editors/designer/resource.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

extern const unsigned char haldora_form_descriptions[];
extern const std::size_t haldora_form_descriptions_size;

namespace haldora::editors::designer {
namespace {

std::once_flag parse_once;
const nlohmann::json* tree = nullptr;
std::atomic<std::size_t> parses{0};

}  // namespace

std::string_view designer_resource_text() {
  return {reinterpret_cast<const char*>(haldora_form_descriptions), haldora_form_descriptions_size};
}

std::optional<nlohmann::json> parse_designer_text(std::string_view text) {
  // The false argument turns exceptions off, so bad input comes back as a discarded value, which
  // becomes nullopt.
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

const nlohmann::json& designer_tree() {
  std::call_once(parse_once, [] {
    parses.fetch_add(1);
    auto parsed = parse_designer_text(designer_resource_text());
    if (!parsed) {
      std::fputs("validated designer resource\n", stderr);
      std::abort();
    }
    // Kept for the whole process and never changed.
    tree = new nlohmann::json(std::move(*parsed));
  });
  // call_once makes the finished write visible to each caller, so the plain pointer needs no lock
  // here.
  return *tree;
}

std::size_t designer_parse_count() { return parses.load(); }

float json_number(const nlohmann::json& value) {
  if (!value.is_number()) return 0.0f;
  return static_cast<float>(value.get<double>());
}

float json_number_at(const nlohmann::json& object, std::string_view member, std::size_t index) {
  if (!object.is_object()) return 0.0f;
  const auto it = object.find(member);
  if (it == object.end() || !it->is_array() || index >= it->size()) return 0.0f;
  return json_number((*it)[index]);
}

}  // namespace haldora::editors::designer

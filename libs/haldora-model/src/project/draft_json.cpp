#include "draft_json.hpp"


#include <array>

#include "haldora_model/project/archive.hpp"
#include "haldora_model/project/sha256.hpp"

namespace haldora_model::project::draft_json {

namespace {

// Counts the nesting of objects and arrays outside strings; the JSON parser
// rejects whatever else is wrong.
bool nesting_within_limit(std::span<const std::uint8_t> bytes) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (const std::uint8_t c : bytes) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxNesting) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::optional<json> parse(std::span<const std::uint8_t> bytes) {
  if (!nesting_within_limit(bytes)) return std::nullopt;
  json value = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string member_text(std::string_view configuration_text, const char* key, json list) {
  json root = json::object();
  root["version"] = 1u;
  root["configuration_sha256"] = sha256_hex(configuration_text);
  root[key] = std::move(list);
  return dump(root);
}

std::optional<json> member_list(std::span<const std::uint8_t> member, const char* key, std::string& digest) {
  auto parsed = parse(member);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  json& root = *parsed;
  std::uint64_t version = 0;
  if (!read_uint(root, "version", 2, version) || version != 1) return std::nullopt;
  if (!read_text(root, "configuration_sha256", digest)) return std::nullopt;
  const auto list = root.find(key);
  if (list == root.end() || !list->is_array()) return std::nullopt;
  return std::move(*list);
}

std::string dump(const json& value) {
  // Texts from the project are UTF-8; a broken sequence is replaced rather
  // than failing the save.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  const Sha256Digest digest = sha256(bytes);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (const std::uint8_t b : digest) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

bool matches_configuration(const Project& project, const std::string& stored) {
  const ProjectEntry* config = find_config_entry(project);
  if (!config) return false;
  const std::string digest = sha256_hex(config->content);
  return !digest.empty() && digest == stored;
}

bool uint_value(const json& value, std::uint64_t limit, std::uint64_t& out) {
  if (!value.is_number_unsigned()) return false;
  const auto v = value.get<std::uint64_t>();
  if (v >= limit) return false;
  out = v;
  return true;
}

bool read_uint(const json& object, const char* key, std::uint64_t limit, std::uint64_t& out) {
  const auto it = object.find(key);
  return it != object.end() && uint_value(*it, limit, out);
}

bool read_u64(const json& object, const char* key, std::uint64_t& out) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return false;
  out = it->get<std::uint64_t>();
  return true;
}

bool read_bool(const json& object, const char* key, bool& out) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

bool read_text(const json& object, const char* key, std::string& out) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool read_optional_text(const json& object, const char* key, std::optional<std::string>& out) {
  const auto it = object.find(key);
  if (it == object.end()) return false;
  if (it->is_null()) {
    out.reset();
    return true;
  }
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace haldora_model::project::draft_json

// What each member of a project archive is, and the orders in which the
// opener takes them.

#include "haldora_model/project/entries.hpp"

#include <libxml/xmlreader.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <memory>
#include <string>

#include "fenwyr_core/unicode.hpp"

namespace haldora_model::project {
namespace {

constexpr std::string_view kModulePrefix = "zezaridad_can";
constexpr std::string_view kModuleInfix = "_module";

bool is_blank(std::string_view text) { return fenwyr_core::unicode::trim(text).empty(); }

// A decimal number 0..255 with an optional leading '+'.
std::optional<std::uint8_t> parse_bus(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// A signed 32-bit decimal number with an optional sign.
std::optional<std::int32_t> parse_module_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > std::int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// "zezaridad_can<bus>[_module<number>].xml", the file name already lowered.
std::optional<EntryClass> module_from_name(std::string_view file) {
  if (!file.starts_with(kModulePrefix) || !file.ends_with(".xml")) return std::nullopt;
  const std::string_view middle = file.substr(kModulePrefix.size(), file.size() - kModulePrefix.size() - 4);
  std::string_view bus_text = middle;
  std::optional<std::string_view> number_text;
  if (const auto at = middle.find(kModuleInfix); at != std::string_view::npos) {
    bus_text = middle.substr(0, at);
    number_text = middle.substr(at + kModuleInfix.size());
  }
  const auto bus = parse_bus(fenwyr_core::unicode::trim(bus_text));
  if (!bus) return std::nullopt;
  std::int32_t number = 0;
  if (number_text) {
    const auto parsed = parse_module_number(fenwyr_core::unicode::trim(*number_text));
    if (!parsed) return std::nullopt;
    number = *parsed;
  }
  return EntryClass{EntryKind::Module, *bus, number};
}

// The first 1000 bytes searched for the markers. The markers are ASCII, so
// searching the raw bytes finds what a search of their UTF-8 reading (broken
// sequences replaced) would.
EntryClass scan_as_text(std::span<const std::uint8_t> content) {
  const std::string_view text(reinterpret_cast<const char*>(content.data()), std::min<std::size_t>(content.size(), 1000));
  if (text.find("<KOLVENCONFIG ") != std::string_view::npos) return {EntryKind::Configuration, 0, 0};
  if (text.find("<ZEZARIDAD ") == std::string_view::npos) return {EntryKind::Other, 0, 0};
  std::uint8_t bus = 0;
  constexpr std::string_view kCanBus = "<CAN_BUS>";
  if (const auto at = text.find(kCanBus); at != std::string_view::npos && at + kCanBus.size() < text.size()) {
    const char c = text[at + kCanBus.size()];
    if (c >= '0' && c <= '9') bus = static_cast<std::uint8_t>(c - '0');
  }
  return {EntryKind::Module, bus, 0};
}

std::string_view local_name(const xmlChar* name) {
  if (!name) return {};
  std::string_view n(reinterpret_cast<const char*>(name));
  const auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

void ignore_xml_error(void*, xmlErrorPtr) {}

struct ReaderFree {
  void operator()(xmlTextReaderPtr r) const { xmlFreeTextReader(r); }
};

// Reads events up to the first element (and, for a module description, up
// to its CAN_BUS element) and stops there: the rest of the document is never
// parsed. Entities are not substituted and no external resource is loaded.
EntryClass classify_xml(std::span<const std::uint8_t> content) {
  static const bool initialised = (xmlInitParser(), true);
  (void)initialised;
  if (content.size() > static_cast<std::size_t>(INT_MAX)) return scan_as_text(content);
  std::unique_ptr<xmlTextReader, ReaderFree> reader(
      xmlReaderForMemory(reinterpret_cast<const char*>(content.data()), static_cast<int>(content.size()), nullptr,
                         nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!reader) return scan_as_text(content);
  xmlTextReaderSetStructuredErrorHandler(reader.get(), ignore_xml_error, nullptr);

  const EntryClass module0{EntryKind::Module, 0, 0};
  bool in_module = false;
  int module_depth = 0;
  int status;
  while ((status = xmlTextReaderRead(reader.get())) == 1) {
    const int type = xmlTextReaderNodeType(reader.get());
    if (type != XML_READER_TYPE_ELEMENT && type != XML_READER_TYPE_END_ELEMENT) continue;
    const std::string_view name = local_name(xmlTextReaderConstName(reader.get()));
    if (!in_module) {
      if (type != XML_READER_TYPE_ELEMENT) continue;
      if (name == "KOLVENCONFIG") return {EntryKind::Configuration, 0, 0};
      if (name != "ZEZARIDAD") return {EntryKind::Other, 0, 0};
      if (xmlTextReaderIsEmptyElement(reader.get()) == 1) return module0;
      in_module = true;
      module_depth = xmlTextReaderDepth(reader.get());
      continue;
    }
    if (type == XML_READER_TYPE_END_ELEMENT) {
      if (xmlTextReaderDepth(reader.get()) == module_depth) return module0;
      continue;
    }
    if (name != "CAN_BUS") continue;
    if (xmlTextReaderIsEmptyElement(reader.get()) == 1) return module0;
    xmlChar* raw = xmlTextReaderReadString(reader.get());
    if (!raw) return module0;
    const std::string text(reinterpret_cast<const char*>(raw));
    xmlFree(raw);
    return {EntryKind::Module, parse_bus(fenwyr_core::unicode::trim(text)).value_or(0), 0};
  }
  if (in_module) return module0;  // end of document or a parse error inside
  if (status == 0) return {EntryKind::Other, 0, 0};
  return scan_as_text(content);  // broken before the first element
}

}  // namespace

std::string entry_file_name(std::string_view entry_name) {
  const auto slash = entry_name.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? entry_name : entry_name.substr(slash + 1);
  return fenwyr_core::unicode::to_lower(last);
}

EntryClass classify_entry(const ProjectEntry& entry, bool scan_xml_as_text) {
  const std::string file = entry_file_name(entry.name);
  if (is_blank(file)) return {};
  if (file.ends_with(".isf")) return {EntryKind::Database, 0, 0};
  if (auto module = module_from_name(file)) return *module;
  if (!file.ends_with(".xml")) return {};
  return scan_xml_as_text ? scan_as_text(entry.content) : classify_xml(entry.content);
}

bool entry_class_less(const EntryClass& a, const EntryClass& b) {
  const auto rank = [](EntryKind k) {
    switch (k) {
      case EntryKind::Configuration:
        return 0;
      case EntryKind::Module:
        return 1;
      default:
        return 2;
    }
  };
  if (rank(a.kind) != rank(b.kind)) return rank(a.kind) < rank(b.kind);
  if (a.bus != b.bus) return a.bus < b.bus;
  return a.module_number < b.module_number;
}

bool entry_file_name_less(const ProjectEntry& a, const ProjectEntry& b) {
  return entry_file_name(a.name) < entry_file_name(b.name);
}

std::vector<std::string> seed_key_prefixes(std::uint8_t bus, std::int32_t module_number, std::string_view name) {
  const std::string b = std::to_string(bus);
  const std::string n(name);
  std::vector<std::string> out{"can" + b + "_module" + std::to_string(module_number) + "_seedkey_" + n + "_"};
  if (module_number == 0) {
    out.push_back("can" + b + "_seedkey_" + n + "_");
    out.push_back("zezaridad_can" + b + "_seedkey_" + n);
  }
  return out;
}

const ProjectEntry* find_seed_key_entry(std::span<const ProjectEntry> entries, std::span<const std::string> prefixes) {
  if (prefixes.empty()) return nullptr;
  std::vector<std::pair<std::string, const ProjectEntry*>> top;
  for (const ProjectEntry& e : entries) {
    if (e.name.find_first_of("/\\") == std::string::npos) top.emplace_back(entry_file_name(e.name), &e);
  }
  std::stable_sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [file, entry] : top) {
    for (const std::string& prefix : prefixes) {
      if (file.starts_with(prefix)) return entry;
    }
  }
  return nullptr;
}

}  // namespace haldora_model::project

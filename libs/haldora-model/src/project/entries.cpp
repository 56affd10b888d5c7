// What each member of a project archive is, and the orders in which the
// opener takes them.

#include "haldora_model/project/entries.hpp"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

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

// State of one classifying read, reached from the parser's callbacks.
struct XmlScan {
  xmlParserCtxtPtr parser = nullptr;
  bool root_seen = false;
  bool in_module = false;
  int depth = 0;               // element nesting inside the module description
  bool in_can_bus = false;
  int can_bus_depth = 0;
  std::string can_bus_text;
  std::optional<EntryClass> result;

  void decide(EntryClass c) {
    result = c;
    xmlStopParser(parser);  // nothing after this point is parsed
  }
};

// The element's name as written ("prefix:local"), then the text after its
// first ':'.
std::string local_name(const xmlChar* localname, const xmlChar* prefix) {
  std::string name = prefix ? std::string(reinterpret_cast<const char*>(prefix)) + ":" : std::string();
  name += reinterpret_cast<const char*>(localname);
  const auto colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// The callbacks get the scan as their user data. It must not be the parser
// itself: libxml2 then falls back on its own entity table and would expand
// declared entities.
XmlScan& scan_of(void* ctx) { return *static_cast<XmlScan*>(ctx); }

void on_start(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar*, int, const xmlChar**, int,
              int, const xmlChar**) {
  XmlScan& s = scan_of(ctx);
  if (s.result) return;
  const std::string name = local_name(localname, prefix);
  if (!s.root_seen) {
    s.root_seen = true;
    if (name == "KOLVENCONFIG") return s.decide({EntryKind::Configuration, 0, 0});
    if (name != "ZEZARIDAD") return s.decide({EntryKind::Other, 0, 0});
    s.in_module = true;
    return;
  }
  ++s.depth;
  if (!s.in_can_bus && name == "CAN_BUS") {
    s.in_can_bus = true;
    s.can_bus_depth = s.depth;
  }
}

void on_end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  XmlScan& s = scan_of(ctx);
  if (s.result || !s.in_module) return;
  if (s.depth == 0) return s.decide({EntryKind::Module, 0, 0});  // the module closed without a CAN_BUS
  if (s.in_can_bus && s.depth == s.can_bus_depth) {
    const auto bus = parse_bus(fenwyr_core::unicode::trim(s.can_bus_text));
    return s.decide({EntryKind::Module, bus.value_or(0), 0});
  }
  --s.depth;
}

void on_text(void* ctx, const xmlChar* text, int length) {
  XmlScan& s = scan_of(ctx);
  if (!s.result && s.in_can_bus) {
    s.can_bus_text.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
  }
}

// Only the five predefined entities are known: a declared entity is never
// looked up, so nothing is expanded or fetched and a reference to one is an
// error that ends the read.
xmlEntityPtr predefined_entity_only(void*, const xmlChar* name) { return xmlGetPredefinedEntity(name); }

void ignore_xml_error(void*, xmlErrorPtr) {}

struct ParserFree {
  void operator()(xmlParserCtxtPtr p) const {
    if (p->myDoc) xmlFreeDoc(p->myDoc);
    xmlFreeParserCtxt(p);
  }
};

// Parses up to the first element (and, in a module description, to the end
// of its first CAN_BUS) and stops there: the rest of the document is never
// read, so a fault later in it cannot change the class.
EntryClass classify_xml(std::span<const std::uint8_t> content) {
  static const bool initialised = (xmlInitParser(), true);
  (void)initialised;
  if (content.size() > static_cast<std::size_t>(INT_MAX)) return scan_as_text(content);

  // Only our own callbacks: libxml2's default ones would build a tree and
  // keep the declared entities, which this read has no use for.
  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = on_start;
  sax.endElementNs = on_end;
  sax.characters = on_text;
  sax.cdataBlock = on_text;
  sax.ignorableWhitespace = on_text;
  sax.getEntity = predefined_entity_only;
  sax.serror = ignore_xml_error;

  XmlScan scan;
  std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlCreatePushParserCtxt(&sax, &scan, nullptr, 0, nullptr));
  if (!parser) return scan_as_text(content);
  scan.parser = parser.get();
  xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  const int status = xmlParseChunk(parser.get(), reinterpret_cast<const char*>(content.data()),
                                   static_cast<int>(content.size()), 1);
  if (scan.result) return *scan.result;
  if (scan.in_module) return {EntryKind::Module, 0, 0};  // end of document or a fault inside
  if (status == 0 && parser->wellFormed) return {EntryKind::Other, 0, 0};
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

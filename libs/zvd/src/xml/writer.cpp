// The configuration XML writer: the element tree of each block as the schema
// allows it, then the byte-exact document text.

#include <zvd/blocks/schema.hpp>
#include <zvd/xml.hpp>

#include <fenwyr_core/common.hpp>
#include <fenwyr_core/netfmt.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

namespace zvd::xml {

using blocks::ConfigBlock;
using blocks::Mode;
using blocks::Property;
using blocks::PropValue;
using blocks::Tag;

namespace {

// The shortest of two digit counts whose text reads back as exactly the value.
template <class F>
std::string float_text(F value, int short_digits, int long_digits) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0 && std::signbit(value)) return "-0";
  std::string text = fenwyr_core::netfmt::format_general(static_cast<double>(value), short_digits);
  F back{};
  const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
  if (r.ec == std::errc() && r.ptr == text.data() + text.size() && back == value) return text;
  return fenwyr_core::netfmt::format_general(static_cast<double>(value), long_digits);
}

XmlElement text_element(std::string name, std::string text) {
  XmlElement e;
  e.name = std::move(name);
  e.text = std::move(text);
  return e;
}

std::string list_name(std::string_view name) {
  std::string s(name);
  s += kListSuffix;
  return s;
}

// True when the candidate is the size of a scalar text of the main list: the
// text's length already says it.
bool is_text_size(const blocks::PropertyList& main, const Property& candidate) {
  const auto at = blocks::find_prop(main, candidate.name);
  if (!at) return false;
  for (const Property& q : main) {
    if (q.mode == Mode::Scalar && q.kind == blocks::kText &&
        q.count.kind == blocks::CountRef::Kind::Property && q.count.value == *at) {
      return true;
    }
  }
  return false;
}

bool at_default(const Property& p) {
  return p.omit_when_default && p.default_value && values_equal(*p.default_value, p.value);
}

}  // namespace

std::string value_text(const PropValue& v) {
  switch (v.tag()) {
    case Tag::U8: return std::to_string(*v.get_if<std::uint8_t>());
    case Tag::U16: return std::to_string(*v.get_if<std::uint16_t>());
    case Tag::U32: return std::to_string(*v.get_if<std::uint32_t>());
    case Tag::I32: return std::to_string(*v.get_if<std::int32_t>());
    case Tag::F32: return float_text(*v.get_if<float>(), 7, 9);
    case Tag::F64: return float_text(*v.get_if<double>(), 15, 17);
    case Tag::Bool: return *v.get_if<bool>() ? "true" : "false";
    case Tag::Guid: {
      const auto& g = *v.get_if<blocks::Guid>();
      return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-"
                         "{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                         g[3], g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11],
                         g[12], g[13], g[14], g[15]);
    }
    case Tag::Ipv4: {
      const auto& a = *v.get_if<blocks::Ipv4>();
      return fmt::format("{}.{}.{}.{}", a[0], a[1], a[2], a[3]);
    }
    case Tag::Text: return *v.get_if<std::string>();
    case Tag::Enum: {
      const auto& e = *v.get_if<blocks::EnumValue>();
      if (const auto name = blocks::schema::enum_item_name(e.number, e.item)) return std::string(*name);
      return std::to_string(e.item);
    }
    case Tag::List: return fmt::format("[{}]", v.get_if<blocks::ValueList>()->size());
    case Tag::TextList: return fmt::format("System.String[{}]", v.get_if<blocks::TextList>()->size());
  }
  return {};
}

bool values_equal(const PropValue& a, const PropValue& b) {
  // Same tag and same content; floats compare numerically (NaN equals
  // nothing, +0 equals -0), lists item by item.
  return a == b;
}

std::vector<PropValue> list_items(const PropValue& v) {
  if (const auto* l = v.get_if<blocks::ValueList>()) return *l;
  std::vector<PropValue> out;
  if (const auto* tl = v.get_if<blocks::TextList>()) {
    out.reserve(tl->size());
    for (const std::string& t : *tl) out.push_back(PropValue::text(t));
  }
  return out;
}

XmlElement block_element(const ConfigBlock& block, const ConfigXsd& xsd) {
  XmlElement e;
  e.name = element_name(block.kind);
  e.attributes.emplace_back("UID", std::to_string(block.uid));
  const PropValue* x = blocks::get_value(block.extra, "X");
  const PropValue* y = blocks::get_value(block.extra, "Y");
  if (x && y) {
    e.attributes.emplace_back("X", value_text(*x));
    e.attributes.emplace_back("Y", value_text(*y));
  }

  const std::vector<XsdChild>* schema = xsd_children(xsd, e.name);
  if (schema && schema->empty()) schema = nullptr;

  std::vector<const Property*> candidates;
  candidates.reserve(block.props.size() + block.extra.size());
  for (const Property& p : block.props) candidates.push_back(&p);
  for (const Property& p : block.extra) candidates.push_back(&p);

  for (const Property* p : candidates) {
    if (!p->group.empty()) continue;
    if (is_text_size(block.props, *p)) continue;
    if (p->mode != Mode::Scalar) {
      if (!schema) continue;
      if (find_xsd_child(*schema, list_name(p->name))) {
        XmlElement wrapper;
        wrapper.name = list_name(p->name);
        for (const PropValue& item : list_items(p->value)) {
          wrapper.children.push_back(text_element(p->name, value_text(item)));
        }
        e.children.push_back(std::move(wrapper));
        continue;
      }
      const XsdChild* entry = find_xsd_child(*schema, p->name);
      if (!entry || entry->type_name != "hexBinary") continue;
      std::vector<std::uint8_t> bytes;
      for (const PropValue& item : list_items(p->value)) {
        bytes.push_back(static_cast<std::uint8_t>(blocks::integer_view(item) & 0xFF));
      }
      e.children.push_back(text_element(p->name, fenwyr_core::common::bytes_to_hex(bytes)));
      continue;
    }
    if (!schema) continue;
    const XsdChild* entry = find_xsd_child(*schema, p->name);
    if (!entry) continue;
    if (entry->min_occurs == 0 && at_default(*p)) continue;
    e.children.push_back(text_element(p->name, value_text(p->value)));
  }

  // Groups of lists: one row per index, after every other element.
  std::vector<std::string_view> groups;
  for (const Property* p : candidates) {
    if (p->group.empty()) continue;
    if (std::find(groups.begin(), groups.end(), p->group) == groups.end()) groups.push_back(p->group);
  }
  for (const std::string_view group : groups) {
    if (!schema || !find_xsd_child(*schema, list_name(group))) continue;
    std::vector<const Property*> members;
    std::vector<std::vector<PropValue>> items;
    std::size_t rows = SIZE_MAX;
    for (const Property* p : candidates) {
      if (p->group != group || p->mode == Mode::Scalar) continue;
      members.push_back(p);
      items.push_back(list_items(p->value));
      rows = std::min(rows, items.back().size());
    }
    if (members.empty() || rows == 0) continue;
    XmlElement wrapper;
    wrapper.name = list_name(group);
    for (std::size_t r = 0; r < rows; ++r) {
      if (members.size() == 1) {
        wrapper.children.push_back(text_element(members[0]->name, value_text(items[0][r])));
        continue;
      }
      XmlElement row;
      row.name = std::string(group);
      for (std::size_t m = 0; m < members.size(); ++m) {
        row.children.push_back(text_element(members[m]->name, value_text(items[m][r])));
      }
      wrapper.children.push_back(std::move(row));
    }
    e.children.push_back(std::move(wrapper));
  }
  return e;
}

std::string write_config_xml(const blocks::ZvdConfig& config, const ConfigXsd& xsd) {
  XmlElement root;
  root.name = std::string(kRootName);
  root.attributes.emplace_back("xmlns:xsi", std::string(kSchemaInstanceNamespace));
  root.attributes.emplace_back("xsi:schemaLocation",
                               fmt::format("{} {}", kConfigNamespace, kSchemaFileName));
  root.attributes.emplace_back("xmlns", std::string(kConfigNamespace));

  root.children.push_back(text_element(std::string(kVersionName), std::string(kVersionText)));
  root.children.push_back(block_element(config.config_block, xsd));
  for (const auto* slot : {&config.ftp, &config.mobile, &config.s3, &config.wifi}) {
    if (*slot) root.children.push_back(block_element(**slot, xsd));
  }

  XmlElement blocks_element;
  blocks_element.name = std::string(kBlocksName);
  std::vector<std::uint16_t> kinds;
  for (const ConfigBlock& b : config.blocks()) {
    if (std::find(kinds.begin(), kinds.end(), b.kind) == kinds.end()) kinds.push_back(b.kind);
  }
  for (const std::uint16_t kind : kinds) {
    XmlElement wrapper;
    wrapper.name = list_name(element_name(kind));
    for (const ConfigBlock& b : config.blocks()) {
      if (b.kind == kind) wrapper.children.push_back(block_element(b, xsd));
    }
    blocks_element.children.push_back(std::move(wrapper));
  }
  root.children.push_back(std::move(blocks_element));

  std::string out = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
  serialize_element(root, out, 0);
  out.resize(out.size() - 2);  // no line end after the root's end tag
  return out;
}

}  // namespace zvd::xml

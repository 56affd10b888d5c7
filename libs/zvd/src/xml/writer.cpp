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

namespace {

// Where a block's elements go: a tree (block_element) or straight into the
// document text (write_config_xml), from one walk over the block, so both
// give the same document.
class TreeSink {
 public:
  explicit TreeSink(XmlElement& root) { stack_.push_back(&root); }
  void open(std::string name) {
    XmlElement& e = stack_.back()->children.emplace_back();
    e.name = std::move(name);
    stack_.push_back(&e);
  }
  void leaf(std::string_view name, std::string text) {
    stack_.back()->children.push_back(text_element(std::string(name), std::move(text)));
  }
  void close() { stack_.pop_back(); }

 private:
  std::vector<XmlElement*> stack_;
};

// The document text as serialize_element writes it, without the tree: an
// element's start tag stays open until its first child or its end shows
// whether it is empty.
class TextSink {
 public:
  TextSink(std::string& out, std::size_t depth) : out_(out), depth_(depth) {}
  void start(std::string_view name, const std::vector<std::pair<std::string, std::string>>& attributes) {
    child_written();
    indent();
    out_ += '<';
    out_ += name;
    for (const auto& [attribute, value] : attributes) {
      out_ += ' ';
      out_ += attribute;
      out_ += "=\"";
      out_ += escape_xml(value, true);
      out_ += '"';
    }
    names_.emplace_back(name);
    has_children_.push_back(false);
    ++depth_;
  }
  void open(std::string name) { start(name, {}); }
  void leaf(std::string_view name, const std::string& text) {
    child_written();
    indent();
    out_ += '<';
    out_ += name;
    out_ += '>';
    out_ += escape_xml(text, false);
    out_ += "</";
    out_ += name;
    out_ += ">\r\n";
  }
  // A child written by another sink is about to follow: the start tag is
  // closed as for a child of this one.
  void child_of_next() { child_written(); }
  void close() {
    --depth_;
    if (has_children_.back()) {
      indent();
      out_ += "</";
      out_ += names_.back();
      out_ += ">\r\n";
    } else {
      out_ += " />\r\n";
    }
    names_.pop_back();
    has_children_.pop_back();
  }

 private:
  void indent() { out_.append(2 * depth_, ' '); }
  void child_written() {
    if (has_children_.empty() || has_children_.back()) return;
    out_ += ">\r\n";
    has_children_.back() = true;
  }
  std::string& out_;
  std::size_t depth_;
  std::vector<std::string> names_;
  std::vector<bool> has_children_;
};

// The properties of a block, in schema order and then the extra ones, as
// elements of the block's element.
template <class Sink>
void block_children(const ConfigBlock& block, const std::vector<XsdChild>* schema, Sink& sink) {
  std::vector<const Property*> candidates;
  candidates.reserve(block.props.size() + block.extra.size());
  for (const Property& p : block.props) candidates.push_back(&p);
  for (const Property& p : block.extra) candidates.push_back(&p);
  // The sizes of scalar texts, which the texts' own lengths say: marked once
  // per block rather than searched for per property.
  std::vector<bool> text_size(block.props.size(), false);
  for (const Property& q : block.props) {
    if (q.mode == Mode::Scalar && q.kind == blocks::kText && q.count.kind == blocks::CountRef::Kind::Property &&
        q.count.value < text_size.size()) {
      text_size[q.count.value] = true;
    }
  }
  const auto is_size = [&](std::size_t i, const Property& p) {
    return i < block.props.size() ? text_size[i] : is_text_size(block.props, p);
  };

  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Property* p = candidates[i];
    if (!p->group.empty()) continue;
    if (is_size(i, *p)) continue;
    if (p->mode != Mode::Scalar) {
      if (!schema) continue;
      if (find_xsd_child(*schema, list_name(p->name))) {
        sink.open(list_name(p->name));
        for (const PropValue& item : list_items(p->value)) sink.leaf(p->name, value_text(item));
        sink.close();
        continue;
      }
      const XsdChild* entry = find_xsd_child(*schema, p->name);
      if (!entry || entry->type_name != "hexBinary") continue;
      std::vector<std::uint8_t> bytes;
      for (const PropValue& item : list_items(p->value)) {
        bytes.push_back(static_cast<std::uint8_t>(blocks::integer_view(item) & 0xFF));
      }
      sink.leaf(p->name, fenwyr_core::common::bytes_to_hex(bytes));
      continue;
    }
    if (!schema) continue;
    const XsdChild* entry = find_xsd_child(*schema, p->name);
    if (!entry) continue;
    if (entry->min_occurs == 0 && at_default(*p)) continue;
    sink.leaf(p->name, value_text(p->value));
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
    sink.open(list_name(group));
    for (std::size_t r = 0; r < rows; ++r) {
      if (members.size() == 1) {
        sink.leaf(members[0]->name, value_text(items[0][r]));
        continue;
      }
      sink.open(std::string(group));
      for (std::size_t m = 0; m < members.size(); ++m) sink.leaf(members[m]->name, value_text(items[m][r]));
      sink.close();
    }
    sink.close();
  }
}

std::vector<std::pair<std::string, std::string>> block_attributes(const ConfigBlock& block) {
  std::vector<std::pair<std::string, std::string>> attributes;
  attributes.emplace_back("UID", std::to_string(block.uid));
  const PropValue* x = blocks::get_value(block.extra, "X");
  const PropValue* y = blocks::get_value(block.extra, "Y");
  if (x && y) {
    attributes.emplace_back("X", value_text(*x));
    attributes.emplace_back("Y", value_text(*y));
  }
  return attributes;
}

const std::vector<XsdChild>* block_schema(const ConfigXsd& xsd, const std::string& name) {
  const std::vector<XsdChild>* schema = xsd_children(xsd, name);
  return schema && schema->empty() ? nullptr : schema;
}

void write_block(const ConfigBlock& block, const ConfigXsd& xsd, std::string& out, std::size_t depth) {
  const std::string name = element_name(block.kind);
  TextSink sink(out, depth);
  sink.start(name, block_attributes(block));
  block_children(block, block_schema(xsd, name), sink);
  sink.close();
}

}  // namespace

XmlElement block_element(const ConfigBlock& block, const ConfigXsd& xsd) {
  XmlElement e;
  e.name = element_name(block.kind);
  e.attributes = block_attributes(block);
  TreeSink sink(e);
  block_children(block, block_schema(xsd, e.name), sink);
  return e;
}

std::string write_config_xml(const blocks::ZvdConfig& config, const ConfigXsd& xsd) {
  // The document's frame as a tree, with the blocks written straight into
  // the text where their wrappers stand.
  std::string out = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
  TextSink root(out, 0);
  root.start(kRootName, {{"xmlns:xsi", std::string(kSchemaInstanceNamespace)},
                         {"xsi:schemaLocation", fmt::format("{} {}", kConfigNamespace, kSchemaFileName)},
                         {"xmlns", std::string(kConfigNamespace)}});
  root.leaf(kVersionName, std::string(kVersionText));
  write_block(config.config_block, xsd, out, 1);
  for (const auto* slot : {&config.ftp, &config.mobile, &config.s3, &config.wifi}) {
    if (*slot) write_block(**slot, xsd, out, 1);
  }

  // The block list's order is the configuration's own (the ZVC form and the
  // build keep it), so the document keeps it too: consecutive blocks of one
  // kind share a wrapper, and a kind that comes back after another opens a
  // wrapper of its own. A list grouped by kind gives one wrapper per kind.
  TextSink blocks_sink(out, 1);
  blocks_sink.open(std::string(kBlocksName));
  const std::vector<ConfigBlock>& listed = config.blocks();
  for (std::size_t at = 0; at < listed.size();) {
    const std::uint16_t kind = listed[at].kind;
    blocks_sink.child_of_next();
    TextSink wrapper(out, 2);
    wrapper.open(list_name(element_name(kind)));
    for (; at < listed.size() && listed[at].kind == kind; ++at) {
      wrapper.child_of_next();
      write_block(listed[at], xsd, out, 3);
    }
    wrapper.close();
  }
  blocks_sink.close();
  root.close();
  out.resize(out.size() - 2);  // no line end after the root's end tag
  return out;
}

}  // namespace zvd::xml

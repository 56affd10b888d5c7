#include "arxml/document.hpp"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

namespace fenwyr_files::arxml {

// ---------------------------------------------------------------------------
// Storage

template <typename T>
T& ChunkedRecords<T>::operator[](std::uint32_t i) {
  return chunks_[i >> kShift][i & kMask];
}

template <typename T>
const T& ChunkedRecords<T>::operator[](std::uint32_t i) const {
  return chunks_[i >> kShift][i & kMask];
}

template <typename T>
std::uint32_t ChunkedRecords<T>::push_back(const T& v) {
  // Chunks are not cleared: every record is written before it is read, and
  // a small document touches only the pages it uses.
  if ((size_ & kMask) == 0 && (size_ >> kShift) == chunks_.size()) {
    chunks_.push_back(std::make_unique_for_overwrite<T[]>(kMask + 1));
  }
  const std::uint32_t at = size_++;
  (*this)[at] = v;
  return at;
}

template <typename T>
void ChunkedRecords<T>::pop_back() {
  --size_;
}

template <typename T>
std::size_t ChunkedRecords<T>::held_bytes() const {
  return chunks_.size() * (kMask + 1) * sizeof(T);
}

std::uint32_t TextArena::add(std::string_view s) {
  // A text never spans two chunks; one longer than a chunk gets a chunk of
  // its own.
  if (s.empty()) return 0;
  if (chunks_.empty() || used_ + s.size() > kChunk) {
    if (chunks_.size() >= kMaxChunks) return kFull;
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(std::max(kChunk, s.size())));
    used_ = 0;
  }
  if (used_ == 0) held_ += std::max(kChunk, s.size());
  const auto at = static_cast<std::uint32_t>(((chunks_.size() - 1) << kOffsetBits) | used_);
  std::copy(s.begin(), s.end(), chunks_.back().get() + used_);
  used_ += s.size();
  if (s.size() >= kChunk) used_ = kChunk;  // nothing else goes into an own chunk
  return at;
}

std::string_view TextArena::view(std::uint32_t at, std::uint32_t size) const {
  if (size == 0) return {};
  return {chunks_[at >> kOffsetBits].get() + (at & ((1u << kOffsetBits) - 1)), size};
}

// ---------------------------------------------------------------------------
// Handles

template class ChunkedRecords<Document::Record>;
template class ChunkedRecords<Document::AttributeRecord>;

// A null handle answers like one of nothing: empty names and texts, null
// relatives.
std::string_view Attribute::name() const {
  if (!*this) return {};
  return doc_->names_[doc_->attributes_[index_].name];
}

std::string_view Attribute::value() const {
  if (!*this) return {};
  const auto& a = doc_->attributes_[index_];
  return doc_->chars_.view(a.value, a.value_size);
}

Attribute Attribute::next_attribute() const { return *this ? Attribute(doc_, doc_->attributes_[index_].next) : Attribute(); }

bool Node::is_element() const { return *this && doc_->records_[index_].name != Document::kTextName; }

std::string_view Node::name() const {
  if (!*this) return {};
  const auto n = doc_->records_[index_].name;
  return n == Document::kTextName ? std::string_view() : std::string_view(doc_->names_[n]);
}

std::string_view Node::text() const {
  if (!*this) return {};
  const auto& r = doc_->records_[index_];
  return doc_->chars_.view(r.text, r.text_size);
}

Node Node::parent() const { return *this ? Node(doc_, doc_->records_[index_].parent) : Node(); }
Node Node::first_child() const { return *this ? Node(doc_, doc_->records_[index_].first_child) : Node(); }
Node Node::next_sibling() const { return *this ? Node(doc_, doc_->records_[index_].next_sibling) : Node(); }
Attribute Node::first_attribute() const {
  return *this ? Attribute(doc_, doc_->records_[index_].first_attribute) : Attribute();
}

// ---------------------------------------------------------------------------
// The streaming parse

namespace {

bool is_xml_space_only(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

std::string_view chars(const xmlChar* s) { return s ? std::string_view(reinterpret_cast<const char*>(s)) : ""; }

// Entities are never looked up beyond the five predefined ones: without
// this, libxml2 would fall back on its own table and could expand what a
// document type declares.
xmlEntityPtr predefined_entity_only(void*, const xmlChar* name) { return xmlGetPredefinedEntity(name); }

}  // namespace

struct Document::Builder {
  Document& doc;
  xmlParserCtxtPtr parser = nullptr;
  struct Open {
    std::uint32_t node;
    std::uint32_t last_child;
  };
  std::vector<Open> open;
  std::string pending;
  bool pending_cdata = false;
  std::optional<std::string> error;
  struct PairHash {
    std::size_t operator()(const std::pair<const void*, const void*>& p) const {
      return std::hash<const void*>{}(p.first) * 31 + std::hash<const void*>{}(p.second);
    }
  };
  // Names come from the parser's dictionary, one pointer per distinct name.
  std::unordered_map<std::pair<const void*, const void*>, std::uint32_t, PairHash> name_ids;
  std::unordered_map<std::string, std::uint32_t> names_by_text;

  explicit Builder(Document& d) : doc(d) {}
  ~Builder() {
    if (parser) {
      if (parser->myDoc) xmlFreeDoc(parser->myDoc);
      xmlFreeParserCtxt(parser);
    }
  }

  void fail(std::string text) {
    if (error) return;
    error = std::move(text);
    if (parser) xmlStopParser(parser);
  }

  std::uint32_t intern(std::string_view qualified) {
    auto it = names_by_text.find(std::string(qualified));
    if (it != names_by_text.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(doc.names_.size());
    doc.names_.emplace_back(qualified);
    names_by_text.emplace(std::string(qualified), id);
    return id;
  }

  std::uint32_t name_of(const xmlChar* local, const xmlChar* prefix) {
    const auto key = std::pair<const void*, const void*>(local, prefix);
    if (auto it = name_ids.find(key); it != name_ids.end()) return it->second;
    std::string q = prefix ? std::string(chars(prefix)) + ":" + std::string(chars(local)) : std::string(chars(local));
    const auto id = intern(q);
    name_ids.emplace(key, id);
    return id;
  }

  std::uint32_t add_chars(std::string_view s) {
    const auto at = doc.chars_.add(s);
    if (at == TextArena::kFull) fail("the document's texts exceed what can be held");
    return at == TextArena::kFull ? 0 : at;
  }

  // Links a new record as the last child of the open element.
  std::uint32_t add_record(std::uint32_t name) {
    Record r{name, open.empty() ? 0u : open.back().node, 0, 0, 0, 0, 0};
    if (doc.records_.size() == std::numeric_limits<std::uint32_t>::max()) {
      fail("the document has too many elements");
      return 0;
    }
    const auto id = doc.records_.push_back(r);
    if (!open.empty()) {
      Open& o = open.back();
      if (o.last_child == 0) doc.records_[o.node].first_child = id;
      else doc.records_[o.last_child].next_sibling = id;
      o.last_child = id;
    }
    return id;
  }

  // Ends the text run being gathered: white space alone between elements
  // is no text (unless it was a CDATA section), nor is text outside the
  // root element.
  void flush_text() {
    if (pending.empty()) return;
    if (!open.empty() && (pending_cdata || !is_xml_space_only(pending))) {
      const auto id = add_record(kTextName);
      if (id != 0) {
        doc.records_[id].text = add_chars(pending);
        doc.records_[id].text_size = static_cast<std::uint32_t>(pending.size());
      }
    }
    pending.clear();
  }

  void gather(std::string_view s, bool cdata) {
    if (cdata != pending_cdata) {
      flush_text();
      pending_cdata = cdata;
    }
    pending.append(s);
  }

  std::uint32_t add_attribute(std::uint32_t node, std::uint32_t& last, std::uint32_t name, std::string_view value) {
    AttributeRecord a{name, add_chars(value), static_cast<std::uint32_t>(value.size()), 0};
    const auto id = doc.attributes_.push_back(a);
    if (last == 0) doc.records_[node].first_attribute = id;
    else doc.attributes_[last].next = id;
    last = id;
    return id;
  }

  static Builder& of(void* ctx) { return *static_cast<Builder*>(ctx); }

  static void on_start(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int nb_namespaces,
                       const xmlChar** namespaces, int nb_attributes, int nb_defaulted, const xmlChar** attributes) {
    Builder& b = of(ctx);
    if (b.error) return;
    b.flush_text();
    if (b.open.empty() && b.doc.root_ != 0) return;  // only the first top-level element is kept
    const auto id = b.add_record(b.name_of(local, prefix));
    if (id == 0) return;
    if (b.open.empty()) b.doc.root_ = id;
    std::uint32_t last = 0;
    for (int i = 0; i < nb_namespaces; ++i) {
      const xmlChar* p = namespaces[2 * i];
      const std::string name = p ? "xmlns:" + std::string(chars(p)) : std::string("xmlns");
      b.add_attribute(id, last, b.intern(name), chars(namespaces[2 * i + 1]));
    }
    // Attributes a document type would add by default are not the
    // document's own: they are left out.
    for (int i = 0; i < nb_attributes - nb_defaulted; ++i) {
      const xmlChar** a = attributes + 5 * i;
      const std::string_view value(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
      b.add_attribute(id, last, b.name_of(a[0], a[1]), value);
    }
    b.open.push_back({id, 0});
  }

  static void on_end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    Builder& b = of(ctx);
    if (b.error || b.open.empty()) return;
    b.flush_text();
    const Open o = b.open.back();
    b.open.pop_back();
    // An element whose only content is one text run holds the text itself:
    // the run is the last record made, so it is taken back.
    Record& r = b.doc.records_[o.node];
    if (r.first_child != 0 && r.first_child == o.last_child && o.last_child + 1 == b.doc.records_.size() &&
        b.doc.records_[o.last_child].name == kTextName) {
      r.text = b.doc.records_[o.last_child].text;
      r.text_size = b.doc.records_[o.last_child].text_size;
      r.first_child = 0;
      b.doc.records_.pop_back();
    }
  }

  static void on_text(void* ctx, const xmlChar* text, int length) {
    Builder& b = of(ctx);
    if (b.error || b.open.empty()) return;
    b.gather({reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)}, false);
  }

  static void on_cdata(void* ctx, const xmlChar* text, int length) {
    Builder& b = of(ctx);
    if (b.error || b.open.empty()) return;
    b.gather({reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)}, true);
  }

  // Comments and processing instructions are dropped, but they end a text
  // run as any markup does.
  static void on_comment(void* ctx, const xmlChar*) {
    Builder& b = of(ctx);
    if (!b.error) b.flush_text();
  }
  static void on_pi(void* ctx, const xmlChar*, const xmlChar*) { on_comment(ctx, nullptr); }

  static void on_error(void* ctx, xmlErrorPtr e) {
    Builder& b = of(ctx);
    if (b.error || !e) return;
    if (e->code == XML_ERR_UNDECLARED_ENTITY || e->code == XML_WAR_UNDECLARED_ENTITY) {
      // A reference to an entity that is not one of the five stays in the
      // text as it was written.
      if (b.parser && b.parser->instate == XML_PARSER_CONTENT && e->str1 && !b.open.empty()) {
        std::string reference = "&";
        reference.append(e->str1).push_back(';');
        b.gather(reference, false);
      }
      return;
    }
    if (e->level != XML_ERR_FATAL) return;
    std::string_view message = e->message ? std::string_view(e->message) : std::string_view("malformed XML");
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.remove_suffix(1);
    b.fail(fmt::format("{} at line {}", message, e->line));
  }
};

Document::Document() : builder_(std::make_unique<Builder>(*this)) {
  static const bool initialised = (xmlInitParser(), true);
  (void)initialised;
  records_.push_back(Record{kTextName, 0, 0, 0, 0, 0, 0});  // index 0 is "none"
  attributes_.push_back(AttributeRecord{0, 0, 0, 0});

  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = &Builder::on_start;
  sax.endElementNs = &Builder::on_end;
  sax.characters = &Builder::on_text;
  sax.ignorableWhitespace = &Builder::on_text;
  sax.cdataBlock = &Builder::on_cdata;
  sax.comment = &Builder::on_comment;
  sax.processingInstruction = &Builder::on_pi;
  sax.getEntity = &predefined_entity_only;
  sax.serror = &Builder::on_error;
  builder_->parser = xmlCreatePushParserCtxt(&sax, builder_.get(), nullptr, 0, nullptr);
  if (!builder_->parser) {
    builder_->fail("the XML parser could not be started");
    return;
  }
  // Recovery lets the parse go on past a reference to an unknown entity
  // (kept as written, above); every other fatal error stops it. The text is
  // UTF-8 whatever its declaration says, and nothing is fetched. No depth
  // limit: system descriptions nest packages freely, the walks over the
  // document are iterative, and the push parser keeps its open elements on
  // stacks of its own (the size of the text bounds them).
  xmlCtxtUseOptions(builder_->parser,
                    XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE);
  xmlSwitchEncoding(builder_->parser, XML_CHAR_ENCODING_UTF8);
}

Document::~Document() = default;

std::expected<void, std::string> Document::feed(std::string_view piece) {
  Builder& b = *builder_;
  if (b.error) return std::unexpected(*b.error);
  // libxml2 takes at most INT_MAX bytes per call.
  constexpr std::size_t kStep = std::size_t{1} << 24;
  while (!piece.empty() && !b.error) {
    const std::size_t n = std::min(piece.size(), kStep);
    xmlParseChunk(b.parser, piece.data(), static_cast<int>(n), 0);
    piece.remove_prefix(n);
  }
  if (b.error) return std::unexpected(*b.error);
  return {};
}

std::expected<void, std::string> Document::finish() {
  Builder& b = *builder_;
  if (!b.error) xmlParseChunk(b.parser, nullptr, 0, 1);
  if (!b.error && root_ == 0) b.fail("no root element");
  std::optional<std::string> error = std::move(b.error);
  builder_.reset();
  if (error) return std::unexpected(std::move(*error));
  return {};
}

std::size_t Document::held_bytes() const {
  return records_.held_bytes() + attributes_.held_bytes() + chars_.held_bytes();
}

}  // namespace fenwyr_files::arxml

#pragma once
// The parsed ARXML document, kept small: a system description reaches
// hundreds of megabytes, and the import needs its elements, their texts and
// a few attributes, never the markup. Elements are 28-byte records in one
// array, names are interned once, and texts and attribute values live in one
// character arena; an element whose only content is text holds that text
// itself. The document is built by a streaming parse (libxml2's SAX parser
// fed piece by piece), so the file is never held whole.
//
// What the document keeps matches a tree parse of the same text: element
// names as written (with their prefix), attributes in order (namespace
// declarations first), character data with the five predefined entities and
// character references replaced and line ends normalised, CDATA sections,
// and no runs of white space between elements. Entity references other than
// the predefined ones stay in the text as written: declarations in a
// document type are skipped, never expanded, and nothing outside the text is
// ever loaded. The parser is stricter than a lenient tree parser about what
// is not XML at all (a bare "&", a second root element, characters XML
// forbids): such a text is refused with the parser's message and line.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fenwyr_files::arxml {

class Document;

// Records in chunks of 64 Ki: the array grows without ever being copied, so
// a large document is not held twice while it is built.
template <typename T>
class ChunkedRecords {
 public:
  T& operator[](std::uint32_t i);
  const T& operator[](std::uint32_t i) const;
  std::uint32_t push_back(const T& v);
  void pop_back();
  std::uint32_t size() const { return size_; }
  std::size_t held_bytes() const;

 private:
  static constexpr std::uint32_t kShift = 16;
  static constexpr std::uint32_t kMask = (1u << kShift) - 1;
  std::vector<std::unique_ptr<T[]>> chunks_;
  std::uint32_t size_ = 0;
};

// Texts in chunks of 1 MiB; a text is addressed by its chunk and offset in
// 32 bits and never spans two chunks.
class TextArena {
 public:
  static constexpr std::uint32_t kFull = 0xFFFFFFFFu;
  // Where the copy of s starts; kFull when no more chunks can be addressed.
  std::uint32_t add(std::string_view s);
  std::string_view view(std::uint32_t at, std::uint32_t size) const;
  std::size_t held_bytes() const { return held_; }

 private:
  static constexpr std::uint32_t kOffsetBits = 20;
  static constexpr std::size_t kChunk = std::size_t{1} << kOffsetBits;
  static constexpr std::size_t kMaxChunks = (std::size_t{1} << (32 - kOffsetBits)) - 1;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t used_ = 0;
  std::size_t held_ = 0;
};

// One attribute of an element; a null handle is "none".
class Attribute {
 public:
  Attribute() = default;
  explicit operator bool() const { return doc_ != nullptr && index_ != 0; }
  std::string_view name() const;
  std::string_view value() const;
  Attribute next_attribute() const;

 private:
  friend class Document;
  friend class Node;
  Attribute(const Document* doc, std::uint32_t index) : doc_(doc), index_(index) {}
  const Document* doc_ = nullptr;
  std::uint32_t index_ = 0;
};

// One element or text run of the document; a null handle is "none". Two
// handles are the same node when they compare equal.
class Node {
 public:
  Node() = default;
  explicit operator bool() const { return doc_ != nullptr && index_ != 0; }
  bool operator==(const Node& o) const { return index_ == o.index_ && (index_ == 0 || doc_ == o.doc_); }

  bool is_element() const;
  // The element's name as written, with its prefix; empty for a text run.
  std::string_view name() const;
  // A text run's characters, or the text an element holds itself (when its
  // only content is text).
  std::string_view text() const;
  Node parent() const;
  Node first_child() const;
  Node next_sibling() const;
  Attribute first_attribute() const;
  std::uint32_t index() const { return index_; }
  std::size_t hash_value() const { return index_; }

 private:
  friend class Document;
  Node(const Document* doc, std::uint32_t index) : doc_(doc), index_(index) {}
  const Document* doc_ = nullptr;
  std::uint32_t index_ = 0;
};

class Document {
 public:
  // Starts an empty document; feed() it text, then finish().
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Parses the next piece of UTF-8 text. An error ends the parse: it is
  // returned here or by finish(), with its line.
  std::expected<void, std::string> feed(std::string_view piece);
  std::expected<void, std::string> finish();

  // The first top-level element; null before finish() or when none.
  Node root() const { return Node(this, root_); }

  // Bytes held by the document's records and texts (for the benchmarks).
  std::size_t held_bytes() const;

 private:
  friend class Node;
  friend class Attribute;
  struct Builder;

  struct Record {
    std::uint32_t name;  // index into names_; kTextName for a text run
    std::uint32_t parent;
    std::uint32_t first_child;
    std::uint32_t next_sibling;
    std::uint32_t first_attribute;
    std::uint32_t text;  // offset into chars_
    std::uint32_t text_size;
  };
  struct AttributeRecord {
    std::uint32_t name;
    std::uint32_t value;
    std::uint32_t value_size;
    std::uint32_t next;
  };
  static constexpr std::uint32_t kTextName = 0xFFFFFFFFu;
  template <typename T>
  friend class ChunkedRecords;

  ChunkedRecords<Record> records_;
  ChunkedRecords<AttributeRecord> attributes_;
  TextArena chars_;
  std::vector<std::string> names_;
  std::uint32_t root_ = 0;
  std::unique_ptr<Builder> builder_;
};

}  // namespace fenwyr_files::arxml

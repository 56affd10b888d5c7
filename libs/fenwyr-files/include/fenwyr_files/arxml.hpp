#pragma once
// The import of AUTOSAR system descriptions (ARXML): every CAN and J1939
// cluster's frame triggerings become one DbcDatabase each; from_arxml
// (dbc_modes) merges them. The document is parsed as a stream into a small
// document of its elements and texts (never a tree of the markup), so a
// file's import takes less memory than the file; document type
// declarations are skipped, never expanded, and nothing outside the text is
// ever loaded.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dbc/model.hpp"

namespace fenwyr_files::arxml {

struct ArxmlCluster {
  dbc::model::DbcDatabase database;
};

struct ArxmlImport {
  std::vector<ArxmlCluster> clusters;
  std::vector<std::string> warnings;
};

// Texts larger than this are refused before parsing. Real system
// descriptions reach hundreds of megabytes, well below it.
inline constexpr std::size_t kMaxArxmlBytes = std::size_t{1} << 30;  // 1 GiB

class ArxmlError {
 public:
  enum class Kind : std::uint8_t { Io, Xml, NotAutosar, TooLarge };

  static ArxmlError io(std::string detail) { return ArxmlError(Kind::Io, std::move(detail)); }
  static ArxmlError xml(std::string detail) { return ArxmlError(Kind::Xml, std::move(detail)); }
  static ArxmlError not_autosar(std::string root) { return ArxmlError(Kind::NotAutosar, std::move(root)); }
  static ArxmlError too_large(std::size_t size, std::size_t limit = kMaxArxmlBytes) {
    ArxmlError e(Kind::TooLarge, std::to_string(size));
    e.limit_ = limit;
    return e;
  }

  Kind kind() const { return kind_; }
  // The carried value: the system's or XML reader's error (with its line),
  // the root element's name, or the size in bytes.
  const std::string& detail() const { return detail_; }
  std::string text() const;

 private:
  ArxmlError(Kind k, std::string d) : kind_(k), detail_(std::move(d)) {}
  Kind kind_;
  std::string detail_;
  std::size_t limit_ = 0;
};

// Imports a UTF-8 document. The text is taken over and let go once parsed.
std::expected<ArxmlImport, ArxmlError> import_arxml(std::string text);
// The same with another size limit than kMaxArxmlBytes.
std::expected<ArxmlImport, ArxmlError> import_arxml(std::string text, std::size_t max_bytes);

// Imports a file, read piece by piece and never held whole: the bytes become
// UTF-8 as decode_xml_bytes makes them (byte-order marks, UTF-16, ISO-8859-1
// when not UTF-8), and the size limit is on that text. The result is the
// text import's for the decoded text; a file that cannot be read gives Io
// with the system's words.
std::expected<ArxmlImport, ArxmlError> import_arxml_file(const std::filesystem::path& path);
std::expected<ArxmlImport, ArxmlError> import_arxml_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace fenwyr_files::arxml

// The ARXML import of a file, read piece by piece: it gives what the text
// import gives for the decoded bytes, whatever the encoding and wherever
// the pieces cut a character, and it reports unreadable files and broken
// XML with the words and lines of the failure.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "arxml_fixture.hpp"
#include "fenwyr_files/arxml.hpp"
#include "fenwyr_files/common.hpp"
#include "fenwyr_files/dbc_modes.hpp"
#include "testkit/arxml_generated.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using namespace arxml_fixture;
using fenwyr_files::arxml::ArxmlError;
using fenwyr_files::arxml::ArxmlImport;
using fenwyr_files::arxml::import_arxml;
using fenwyr_files::arxml::import_arxml_file;

// Warnings and clusters must agree in number, order and content. The sizes are compared first,
// which keeps the index into `b` in range.
bool same(const ArxmlImport& a, const ArxmlImport& b) {
  if (a.warnings != b.warnings || a.clusters.size() != b.clusters.size()) return false;
  for (std::size_t i = 0; i < a.clusters.size(); ++i) {
    if (!(a.clusters[i].database == b.clusters[i].database)) return false;
  }
  return true;
}

// Decodes all the bytes in one go. This is the reference for the file import, which meets the same
// bytes in pieces.
std::string decoded(const std::string& bytes) {
  return fenwyr_files::common::decode_xml_bytes(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The stream is a temporary, closed at the end of its statement, so the bytes are on file before
// the caller imports the path. Binary mode matters because the cases hold raw bytes and exact
// offsets.
std::filesystem::path write(const std::filesystem::path& dir, const std::string& name, const std::string& bytes) {
  const auto path = dir / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A document whose frame comment holds `comment_bytes` as raw bytes.
std::string commented_doc(const std::string& comment_bytes) {
  // The text stands in the DESC of the I-PDU, and the frame has none of its own, so the import
  // takes the comment of the message from the PDU.
  std::string doc = document(cluster("C", triggering("T", "0x10", "F")) + frame("F", 8, "Pdu") +
                             tag("I-SIGNAL-I-PDU", sn("Pdu") + tag("LENGTH", "8") +
                                                       tag("DESC", tag("L-2", comment_bytes))));
  // The declaration names no encoding the reader would follow.
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // Only the length of `decl` is used, so it must be the same text that the fixture's document()
  // puts in front. If that line changes there, this cut removes too little or too much.
  return doc.substr(decl.size());
}

// A document whose comment ends in `tail`, placed so that its first
// character starts `before` bytes ahead of the first MiB of the file: the
// import reads the file in pieces of 1 MiB.
std::string straddling(const std::string& tail, std::size_t before) {
  // The probe tells how many bytes stand ahead of the comment. It works because "@@" occurs
  // nowhere else in the document.
  const std::string probe = commented_doc("@@");
  const std::size_t at = probe.find("@@");
  // The padding fills the file up to offset 1048576 - before. With `before` 1, a character of four
  // bytes has one byte in the first piece and three in the second. The subtraction is unsigned, so
  // `before` plus the bytes ahead of the comment must stay below 1 MiB.
  return commented_doc(std::string((std::size_t{1} << 20) - before - at, 'x') + tail);
}

// Puts a byte order mark first and then a zero byte beside each character: "A" becomes 41 00 in
// little endian and 00 41 in big endian. That is right for ASCII; the bytes of a longer UTF-8
// sequence would each become a character of their own.
std::string utf16(const std::string& ascii, bool little) {
  std::string out = little ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
  for (char c : ascii) {
    if (little) {
      out += c;
      out += '\0';
    } else {
      out += '\0';
      out += c;
    }
  }
  return out;
}

TEST(ArxmlFileImport, EncodingsGiveTheTextImportOfTheDecodedBytes) {
  testkit::TempDir dir;
  // `comment_has` is the UTF-8 text expected in the comment after decoding: the Latin-1 byte DF
  // must arrive as C3 9F. Some literals are split before an "e" because a hex escape takes every
  // hex digit that follows it.
  struct Case {
    const char* name;
    std::string bytes;
    std::string comment_has;
  } cases[] = {
      {"utf8", commented_doc("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x9A\x97"), "\xE2\x82\xAC"},
      {"utf8_bom", "\xEF\xBB\xBF" + commented_doc("mit BOM \xC3\xA4"), "\xC3\xA4"},
      {"bom_broken_bytes", "\xEF\xBB\xBF" + commented_doc("kaputt \xC3 \xFF end"), "\xEF\xBF\xBD"},
      {"latin1", commented_doc("Stra\xDF" "e \xE4"), "Stra\xC3\x9F" "e"},
      {"utf16le", utf16(commented_doc("sixteen"), true), "sixteen"},
      {"utf16be", utf16(commented_doc("sixteen"), false), "sixteen"},
      // Characters cut by the end of the first piece, after one, two and
      // three of their bytes.
      {"utf8_cut_after_1", straddling("\xF0\x9F\x9A\x97 end", 1), "\xF0\x9F\x9A\x97"},
      {"utf8_cut_after_2", straddling("\xF0\x9F\x9A\x97 end", 2), "\xF0\x9F\x9A\x97"},
      {"utf8_cut_after_3", straddling("\xF0\x9F\x9A\x97 end", 3), "\xF0\x9F\x9A\x97"},
      {"utf8_two_byte_cut", straddling("\xC3\xBC end", 1), "\xC3\xBC"},
      {"latin1_across_pieces", straddling("\xE4\xF6\xFC end", 2), "\xC3\xA4\xC3\xB6"},
      {"bom_broken_across_pieces", "\xEF\xBB\xBF" + straddling("\xE2\x82 end", 1), "\xEF\xBF\xBD end"},
  };
  for (const auto& c : cases) {
    const auto path = write(dir.path(), std::string(c.name) + ".arxml", c.bytes);
    auto from_file = import_arxml_file(path);
    // The text import never sees the raw bytes, so equality means that reading in pieces decodes
    // as the decoder does over the whole.
    auto from_text = import_arxml(decoded(c.bytes));
    ASSERT_TRUE(from_file.has_value()) << c.name << ": " << from_file.error().text();
    ASSERT_TRUE(from_text.has_value()) << c.name << ": " << from_text.error().text();
    EXPECT_TRUE(same(*from_file, *from_text)) << c.name;
    // Both imports could agree and still have lost the character, so the comment itself is
    // searched for the expected bytes as well.
    auto db = fenwyr_files::dbc_modes::from_arxml(*from_file);
    ASSERT_EQ(db.Messages.size(), 1u) << c.name;
    ASSERT_TRUE(db.Messages[0].Comment.has_value()) << c.name;
    EXPECT_NE(db.Messages[0].Comment->find(c.comment_has), std::string::npos) << c.name;
  }
}

TEST(ArxmlFileImport, GeneratedDescriptionMatchesTheTextImport) {
  testkit::TempDir dir;
  const std::string text = testkit::arxml_generated::document(400);
  const auto path = write(dir.path(), "generated.arxml", text);
  auto from_file = import_arxml_file(path);
  auto from_text = import_arxml(text);
  ASSERT_TRUE(from_file.has_value()) << from_file.error().text();
  ASSERT_TRUE(from_text.has_value());
  EXPECT_TRUE(same(*from_file, *from_text));
  // Two empty imports would also be equal. The count shows that all 400 frames came through.
  EXPECT_EQ(fenwyr_files::dbc_modes::from_arxml(*from_file).Messages.size(), 400u);
}

TEST(ArxmlFileImport, FailuresKeepTheirWords) {
  testkit::TempDir dir;
  const auto missing = import_arxml_file(dir.path() / "missing.arxml");
  ASSERT_FALSE(missing.has_value());
  // Io is for files that cannot be read. The text carries the system's own message for a missing
  // file.
  EXPECT_EQ(missing.error().kind(), ArxmlError::Kind::Io);
  EXPECT_EQ(missing.error().text(), "cannot read ARXML: No such file or directory");

  // Where the parser's wording is not pinned, the expected text ends in "..." and only its start
  // is compared. The two root cases show that the root is judged and reported by its name without
  // a prefix: <x:FOO> is refused as <FOO>, although its namespace is the AUTOSAR one.
  struct Case {
    const char* name;
    std::string bytes;
    ArxmlError::Kind kind;
    std::string text;  // the whole text, or its start followed by "..."
  } cases[] = {
      {"mismatch", "<AUTOSAR>\n<A>\n</B>\n</AUTOSAR>", ArxmlError::Kind::Xml,
       "invalid XML: Opening and ending tag mismatch: A line 2 and B at line 3"},
      {"unclosed", "<AUTOSAR>\n<AR-PACKAGES>\n", ArxmlError::Kind::Xml, "invalid XML: ..."},
      {"empty", "", ArxmlError::Kind::Xml, "invalid XML: ..."},
      {"not_autosar", "<autosar/>", ArxmlError::Kind::NotAutosar, "not an AUTOSAR file (root element <autosar>)"},
      {"prefixed_other", "<x:FOO xmlns:x=\"http://autosar.org/schema/r4.0\"/>", ArxmlError::Kind::NotAutosar,
       "not an AUTOSAR file (root element <FOO>)"},
  };
  for (const auto& c : cases) {
    const auto path = write(dir.path(), std::string(c.name) + ".arxml", c.bytes);
    // Both ways in must fail with the same kind and words, including the line numbers, so a caller
    // can report either in the same way.
    for (const auto& r : {import_arxml_file(path), import_arxml(c.bytes)}) {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().kind(), c.kind) << c.name;
      if (c.text.ends_with("...")) {
        // The three dots are cut off first: "invalid XML: ..." asks for a text that starts with
        // "invalid XML: ". The next check still demands a line number.
        EXPECT_TRUE(r.error().text().starts_with(c.text.substr(0, c.text.size() - 3))) << r.error().text();
        EXPECT_NE(r.error().text().find(" at line "), std::string::npos) << r.error().text();
      } else {
        EXPECT_EQ(r.error().text(), c.text) << c.name;
      }
    }
  }
}

TEST(ArxmlFileImport, SizeLimitIsOnTheDecodedText) {
  testkit::TempDir dir;
  // ISO-8859-1 bytes above 0x7F take two bytes each once decoded.
  const std::string latin1 = commented_doc("\xE4\xE4\xE4\xE4");
  const std::string text = decoded(latin1);
  // Confirms the premise of the test: the four bytes were read as Latin-1, and each grew by one
  // byte.
  ASSERT_EQ(text.size(), latin1.size() + 4);
  const auto path = write(dir.path(), "latin1.arxml", latin1);
  // This limit is three bytes above the size of the file, so a check on the raw size would let the
  // file pass. The error must come from the decoded size, which it reports as its detail.
  auto over = import_arxml_file(path, text.size() - 1);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().kind(), ArxmlError::Kind::TooLarge);
  EXPECT_EQ(over.error().detail(), std::to_string(text.size()));
  // The limit is inclusive: a text of exactly that size is accepted.
  EXPECT_TRUE(import_arxml_file(path, text.size()).has_value());
}

}  // namespace

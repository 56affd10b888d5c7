// The texts of database library import failures, alone and nested.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "haldora_model/library_import.hpp"
#include "haldora_model/project/archive.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using namespace haldora_model::library;
using a2l::import::A2lImportError;
using grobuf::codec::GroBufError;

// Goes through operator<<, so the tests can hold the streamed form against text().
std::string shown(const LibraryImportError& error) {
  std::ostringstream out;
  out << error;
  return out.str();
}

// Each wrapped error gets the prefix of its stage in front of its own text, so the same kind of
// failure reads differently by route: a bare IoFailure starts with "I/O error: ", but one inside
// DbcLdfError starts with "DBC/LDF: I/O error: ". NoMessages has no stage and stands without a
// prefix.
TEST(LibraryImportError, DisplayTexts) {
  struct Case {
    LibraryImportError error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {IoFailure{"Permission denied"}, "I/O error: Permission denied"},
      {DbcLdfError(IoFailure{"No such file or directory"}), "DBC/LDF: I/O error: No such file or directory"},
      {DbcLdfError(DbcLdfError::Parse{"missing LIN_description_file header"}),
       "DBC/LDF: invalid DBC: missing LIN_description_file header"},
      {ArxmlError(ArxmlError::Read{"Is a directory"}), "ARXML: cannot read ARXML: Is a directory"},
      {ArxmlError(ArxmlError::Xml{"unclosed tag at line 3"}), "ARXML: invalid XML: unclosed tag at line 3"},
      {ArxmlError(ArxmlError::NotAutosar{"FIBEX"}), "ARXML: not an AUTOSAR file (root element <FIBEX>)"},
      {ArxmlError(ArxmlError::NotAutosar{""}), "ARXML: not an AUTOSAR file (root element <>)"},
      {A2lImportError(A2lImportError::Io{"No such file or directory"}), "A2L: I/O error: No such file or directory"},
      {A2lImportError(a2l::parser::ParserError{"e.a2l", 7, "unknown data type"}),
       "A2L: Parser error: e.a2l:7: unknown data type"},
      {A2lImportError(A2lImportError::IncludeNeedsPath{}),
       "A2L: A2L /include requires a source-file path; import the file so relative includes can be resolved"},
      {GroBufError(GroBufError::UnexpectedEnd{3, std::nullopt}), "library cache: unexpected end of data at offset 3"},
      {GroBufError(GroBufError::TrailingBytes{5}), "library cache: 5 bytes left after the value"},
      {LibraryImportError::NoMessages{}, "the database has no messages"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    // Streaming and text() must agree for every case, since callers may use either one.
    EXPECT_EQ(shown(c.error), c.text);
  }
}

TEST(LibraryImportError, NestsInsideTheCallersTexts) {
  // An A2L file that cannot be read, imported into the library.
  testkit::TempDir dir;
  // The file is not created in the fresh temporary directory, so the import fails on opening it
  // and the system's own wording ends up in the error.
  const auto path = dir / "gone.a2l";
  const auto imported = a2l::import::import_file(path);
  ASSERT_FALSE(imported.has_value());
  const LibraryImportError error(imported.error());
  // The error text does not hold the path. The caller puts it in front, and the stage prefix then
  // follows the path.
  EXPECT_EQ(path.string() + ": " + error.text(), path.string() + ": A2L: I/O error: No such file or directory");

  // Inside the project archive reader's error.
  const LibraryImportError cache(GroBufError(GroBufError::TrailingBytes{2}));
  // The archive error takes text that is already rendered, so its own "library: " lands before the
  // "library cache: " of the inner error and both remain in the result.
  const haldora_model::project::ProjectFileError archive(haldora_model::project::ProjectFileError::Kind::Library,
                                                         cache.text());
  EXPECT_EQ(archive.text(), "library: library cache: 2 bytes left after the value");

  // A shared failure shows as itself; the library pane's texts have no stage.
  std::ostringstream out;
  // Without an overload for the shared pointer, the standard one would print the address instead
  // of the message.
  out << std::make_shared<const LibraryImportError>(LibraryImportError::NoMessages{});
  EXPECT_EQ(out.str(), "the database has no messages");
  // The "ARXML: " prefix belongs to LibraryImportError, so an ArxmlError shown by itself lacks it.
  EXPECT_EQ(ArxmlError(ArxmlError::NotAutosar{"x"}).text(), "not an AUTOSAR file (root element <x>)");
}

}  // namespace

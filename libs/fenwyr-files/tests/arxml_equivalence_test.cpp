// The ARXML import gives the same databases, field by field, as the import
// recorded in tests/data/arxml_golden: the ARXML files of the repository,
// small documents that use each XML feature a reader may treat differently
// (CDATA, references, comments inside texts, mixed content, line ends,
// prefixes, document types), and a generated description of 3,000 frames.
// The recorded dumps were written by the import that held the whole parsed
// tree; run with HALDORA_WRITE_ARXML_GOLDEN=1 to write them again.

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fenwyr_files/arxml.hpp"
#include "fenwyr_files/common.hpp"
#include "testkit/arxml_generated.hpp"

namespace {

using namespace dbc::model;
using fenwyr_files::arxml::ArxmlImport;

// The environment variable wins over the search. Without it the walk starts in the working
// directory and goes up to the first directory that holds libs/fenwyr-files, so the tests find
// their data from a build directory inside the tree as well. If neither helps, the result is ".",
// and the paths built from it are then relative to the working directory.
std::filesystem::path source_root() {
  if (const char* root = std::getenv("HALDORA_SOURCE_DIR")) return root;
  for (std::filesystem::path p = std::filesystem::current_path(); !p.empty(); p = p.parent_path()) {
    if (std::filesystem::exists(p / "libs/fenwyr-files")) return p;
    // The root directory is its own parent, so the path never becomes empty there. Without this
    // check the loop would spin at "/" for ever.
    if (p == p.parent_path()) break;
  }
  return ".";
}

// Binary mode keeps CR and LF as they stand, which the comparison with recorded dumps and the
// decoding of raw bytes both need. A file that cannot be opened records a test failure and gives
// an empty string, so the caller goes on.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The quotes keep an absent value apart from a present one: no value gives a bare -, an empty
// string gives "", and a string holding a dash gives "-" within quotes.
std::string opt(const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : "-"; }

// An absent formula still writes its mark, so a formula that appears or vanishes changes the dump
// even if its coefficients are all zero. With a plain {} fmt writes a floating-point number in the
// shortest form that reads back as the same value, so a small change in a coefficient shows as
// well.
void dump_formula(std::string& out, const std::optional<ConversionFormula>& f) {
  if (!f) {
    out += " formula -";
    return;
  }
  out += fmt::format(" formula {} {} {} {} {} {} {}", opt(f->FormulaText), f->CoeffA, f->CoeffB, f->CoeffC, f->CoeffD,
                     f->CoeffE, f->CoeffF);
}

// Enumerations are written as their integer values. Renumbering or reordering enumerators
// therefore changes the recorded dumps, even where the import itself behaves as before. The field
// order and the words between the fields are part of the recorded format too.
void dump_signal(std::string& out, const DbcSignal& s) {
  out += fmt::format("  signal \"{}\" units \"{}\" comment {} min {} max {} mode {} ident {} start {} bits {}", s.Name,
                     s.Units, opt(s.Comment), s.MinValue, s.MaxValue, s.Mode, s.Ident, s.StartBit, s.BitCount);
  out += fmt::format(" snapshot {} order {} log {} type {} value {} item {} uds {}", s.IsSnapshot,
                     static_cast<int>(s.ByteOrder), s.Log, static_cast<int>(s.Type), static_cast<int>(s.ValueType),
                     s.ItemType, s.UDS);
  const SignalConversion& c = s.Conversion;
  out += fmt::format(" conversion {}", static_cast<int>(c.Type));
  dump_formula(out, c.Formula);
  // The two tables are optional and leave nothing in the line when absent, while a present but
  // empty one still writes its word. That keeps "no table" and "a table without entries" apart.
  if (c.TableNumeric) {
    out += " numeric";
    for (const auto& p : *c.TableNumeric) out += fmt::format(" {}:{}", p.x, p.y);
  }
  if (c.TableVerbal) {
    out += " verbal";
    for (const auto& e : c.TableVerbal->Entries) out += fmt::format(" {}=\"{}\"", e.value, e.text);
    // Entries and Pairs are written apart under their own word, so a value that moves from one
    // list to the other is a difference.
    out += " pairs";
    for (const auto& e : c.TableVerbal->Pairs) out += fmt::format(" {}=\"{}\"", e.value, e.text);
  }
  out += '\n';
}

// Every field of the import, one line per message and signal.
std::string dump(const ArxmlImport& imp) {
  // Nothing is sorted here: warnings, clusters, messages and signals are written in the order the
  // import gives them, so a change of order fails the comparison just as a changed value does.
  std::string out;
  for (const auto& w : imp.warnings) out += "warning " + w + "\n";
  for (const auto& cluster : imp.clusters) {
    const DbcDatabase& db = cluster.database;
    out += fmt::format("cluster type {} file \"{}\" serialized \"{}\" nodes [{}]\n", static_cast<int>(db.FileType),
                       db.FileName, db.FileNameSerialized, fmt::join(db.Nodes, "|"));
    // These are the warnings stored in the database of the cluster. They get another prefix than
    // those of the whole import, so that a warning that moves between the two places is noticed.
    for (const auto& w : db.ImportWarnings) out += "cluster warning " + w + "\n";
    for (const auto& m : db.Messages) {
      out += fmt::format(" message \"{}\" id {} type {} dlc {} log {} transmitter {} comment {}\n", m.Name, m.CANID,
                         static_cast<int>(m.MsgType), m.DLC, m.Log, opt(m.Transmitter), opt(m.Comment));
      for (const auto& s : m.Items) dump_signal(out, s);
    }
  }
  return out;
}

// A failed import is recorded by the number of its error kind alone. The wording of an error can
// change without touching the recorded files, but reordering the kinds cannot.
std::string dump_or_error(const std::string& text) {
  auto r = fenwyr_files::arxml::import_arxml(text);
  if (!r) return "error " + std::to_string(static_cast<int>(r.error().kind())) + "\n";
  return dump(*r);
}

// The decoder takes a span of bytes, while the files are read into a string, hence the cast. The
// span only views the argument, which lives until the call returns.
std::string decoded(const std::string& bytes) {
  return fenwyr_files::common::decode_xml_bytes(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// FNV-1a, to record the dump of a large document in a few characters.
std::uint64_t digest(std::string_view s) {
  // The hash starts from the FNV offset basis. The multiplication below wraps modulo 2^64, which
  // is defined for unsigned integers and part of the algorithm.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : s) {
    // Where char is signed, a byte above 0x7F would be widened with ones in all upper bits and
    // give another digest. The cast makes the result the same on every platform. The XOR has to
    // come before the multiplication: the other order is FNV-1, with other values.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

// Kept apart from feature_doc because an XML declaration may stand only at the very start of a
// document, and some cases put a comment or their own declaration and document type there.
const char* const kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// One frame "F" (0x123) with one PDU of two signals; `desc` goes into the
// frame's DESC, `signal_extra` into the first I-SIGNAL, `root` is the
// opening root tag.
std::string feature_doc(const std::string& desc, const std::string& signal_extra = "",
                        const std::string& root = "<AUTOSAR xmlns=\"http://autosar.org/schema/r4.0\">",
                        const std::string& close = "</AUTOSAR>") {
  // The chain starts with a std::string, which lets + join the literals that follow. A root with a
  // prefix needs the matching `close`, or the document is not well formed. The elements written
  // here carry no prefix in either case. S1 takes bits 0 to 7 of the PDU and S2 bits 8 to 11, and
  // the PDU starts at bit 0 of the frame.
  return root +
         "<AR-PACKAGES><AR-PACKAGE><SHORT-NAME>P</SHORT-NAME><ELEMENTS>"
         "<CAN-CLUSTER><SHORT-NAME>C</SHORT-NAME><CAN-CLUSTER-VARIANTS><CAN-CLUSTER-CONDITIONAL>"
         "<PHYSICAL-CHANNELS><CAN-PHYSICAL-CHANNEL><SHORT-NAME>Ch</SHORT-NAME><FRAME-TRIGGERINGS>"
         "<CAN-FRAME-TRIGGERING><SHORT-NAME>T</SHORT-NAME><FRAME-REF DEST=\"CAN-FRAME\">/P/F</FRAME-REF>"
         "<IDENTIFIER>0x123</IDENTIFIER></CAN-FRAME-TRIGGERING></FRAME-TRIGGERINGS></CAN-PHYSICAL-CHANNEL>"
         "</PHYSICAL-CHANNELS></CAN-CLUSTER-CONDITIONAL></CAN-CLUSTER-VARIANTS></CAN-CLUSTER>"
         "<CAN-FRAME><SHORT-NAME>F</SHORT-NAME><DESC>" +
         desc +
         "</DESC><FRAME-LENGTH>8</FRAME-LENGTH><PDU-TO-FRAME-MAPPINGS><PDU-TO-FRAME-MAPPING>"
         "<SHORT-NAME>pm</SHORT-NAME><PDU-REF>/P/Pdu</PDU-REF><START-POSITION>0</START-POSITION>"
         "</PDU-TO-FRAME-MAPPING></PDU-TO-FRAME-MAPPINGS></CAN-FRAME>"
         "<I-SIGNAL-I-PDU><SHORT-NAME>Pdu</SHORT-NAME><LENGTH>8</LENGTH><I-SIGNAL-TO-PDU-MAPPINGS>"
         "<I-SIGNAL-TO-I-PDU-MAPPING><SHORT-NAME>m1</SHORT-NAME><I-SIGNAL-REF>/P/S1</I-SIGNAL-REF>"
         "<START-POSITION>0</START-POSITION></I-SIGNAL-TO-I-PDU-MAPPING>"
         "<I-SIGNAL-TO-I-PDU-MAPPING><SHORT-NAME>m2</SHORT-NAME><I-SIGNAL-REF>/P/S2</I-SIGNAL-REF>"
         "<START-POSITION>8</START-POSITION></I-SIGNAL-TO-I-PDU-MAPPING>"
         "</I-SIGNAL-TO-PDU-MAPPINGS></I-SIGNAL-I-PDU>"
         "<I-SIGNAL><SHORT-NAME>S1</SHORT-NAME><LENGTH>8</LENGTH>" +
         signal_extra +
         "</I-SIGNAL><I-SIGNAL><SHORT-NAME>S2</SHORT-NAME><LENGTH>4</LENGTH></I-SIGNAL>"
         "</ELEMENTS></AR-PACKAGE></AR-PACKAGES>" +
         close;
}

struct Feature {
  // Becomes part of the name of the recorded file: "cdata" is compared with feature_cdata.txt.
  // Names must be unique, and renaming a case means renaming its recorded file.
  const char* name;
  std::string text;
};

std::vector<Feature> feature_docs() {
  // Serves the two malformed documents near the end of the list, which are too short to go through
  // feature_doc.
  const std::string ns = "<AUTOSAR xmlns=\"http://autosar.org/schema/r4.0\">";
  // Most cases vary the frame's DESC and leave the rest of the document alone, so a difference in
  // a dump points at the XML feature in the name. The last four are broken, empty or have another
  // root element, and their record is an error line.
  return {
      {"plain", kHead + feature_doc("<L-2 L=\"EN\">A frame</L-2>")},
      {"escapes", feature_doc("<L-2 L=\"EN\">a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos; &#65;&#x42;&#x20AC;</L-2>")},
      {"cdata", feature_doc("<L-2 L=\"EN\"> x <![CDATA[<raw> & ]]>  <![CDATA[]]>y </L-2>")},
      {"cdata_only_space", feature_doc("<L-2 L=\"EN\"><![CDATA[   ]]></L-2>")},
      {"comments_split_text", feature_doc("<L-2 L=\"EN\">one<!-- c -->two <!-- d --> <B>three</B> <!--e-->four</L-2>")},
      {"processing_instruction", feature_doc("<L-2 L=\"EN\">one<?pi data?>two</L-2>")},
      {"mixed_content", feature_doc("<L-2 L=\"EN\">\n  start <BR/> middle <I>inner <B>deep</B></I>\n  <X/> end\n</L-2>")},
      {"line_ends", feature_doc("<L-2 L=\"EN\">line one\r\nline two\rline three\r\n</L-2>")},
      {"unicode_space_trim", feature_doc("<L-2 L=\"EN\">\xE3\x80\x80 wide \xC2\xA0</L-2>")},
      {"languages", feature_doc("<L-2 L=\"DE\">Rahmen</L-2><L-2 L=\"FOR-ALL\">all</L-2>")},
      {"attribute_escapes", feature_doc("<L-2 L=\"E&#78;\">named by a reference</L-2>")},
      {"attribute_single_quotes", feature_doc("<L-2 L='EN'>single</L-2>")},
      {"prefixed", feature_doc("<ar:L-2 L=\"EN\">prefixed</ar:L-2>", "",
                               "<ar:AUTOSAR xmlns:ar=\"http://autosar.org/schema/r4.0\">", "</ar:AUTOSAR>")},
      {"schema3", feature_doc("<L-2 L=\"EN\">old</L-2>", "", "<AUTOSAR xmlns=\"http://autosar.org/3.2.3\">")},
      {"no_namespace", feature_doc("<L-2 L=\"EN\">none</L-2>", "", "<AUTOSAR>")},
      {"doctype_entities",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE AUTOSAR [ <!ENTITY big \"EXPANDED\"> <!ENTITY ext SYSTEM "
       "\"file:///etc/passwd\"> ]>\n" +
           feature_doc("<L-2 L=\"EN\">before &big; after &ext;</L-2>")},
      {"comment_before_root", "<!-- leading -->\n" + feature_doc("<L-2 L=\"EN\">commented</L-2>")},
      {"whitespace_between", feature_doc("\n   <L-2 L=\"EN\">\n     spaced\n   </L-2>\n")},
      {"empty_elements", feature_doc("<L-2 L=\"EN\"/>", "<DESC><L-2 L=\"EN\"></L-2></DESC>")},
      {"signal_texts",
       feature_doc("<L-2 L=\"EN\">f</L-2>", "<DESC><L-2 L=\"EN\">sig <![CDATA[one]]> &amp; two</L-2></DESC>")},
      {"tag_mismatch", ns + "<A></B></AUTOSAR>"},
      {"unclosed", ns + "<AR-PACKAGES>"},
      {"empty", ""},
      {"not_autosar", "<autosar/>"},
  };
}

std::vector<std::filesystem::path> repository_files() {
  const auto root = source_root();
  std::vector<std::filesystem::path> out;
  for (const char* dir : {"fuzz/seeds/arxml", "tests/interop/arxml", "apps/haldora/tests/unit/data/library"}) {
    // The iterator does not descend into subdirectories, and it throws when a directory is
    // missing, so a wrong source root fails the test instead of giving a short list.
    for (const auto& e : std::filesystem::directory_iterator(root / dir)) {
      if (e.path().extension() == ".arxml") out.push_back(e.path());
    }
  }
  // The order of a directory iterator is unspecified. Sorting makes the files run, and fail, in
  // the same order each time.
  std::sort(out.begin(), out.end());
  return out;
}

std::filesystem::path golden_dir() { return source_root() / "libs/fenwyr-files/tests/data/arxml_golden"; }

// The presence of the variable counts, not its value: setting it to 0 or to an empty string turns
// writing on as well.
bool writing_golden() { return std::getenv("HALDORA_WRITE_ARXML_GOLDEN") != nullptr; }

// When writing, the file is replaced and nothing is compared, so such a run says nothing about
// equality. The changes to the recorded files have to be read before they are kept.
void check_against_golden(const std::string& name, const std::string& got) {
  const auto path = golden_dir() / (name + ".txt");
  if (writing_golden()) {
    std::filesystem::create_directories(golden_dir());
    // The temporary stream is closed, and its content flushed, at the end of this statement.
    std::ofstream(path, std::ios::binary) << got;
    return;
  }
  EXPECT_EQ(got, read_file(path)) << name;
}

TEST(ArxmlEquivalence, RepositoryFilesImportAsRecorded) {
  const auto files = repository_files();
  // Guards against a test that passes because it found next to nothing to compare.
  ASSERT_GE(files.size(), 6u);
  for (const auto& f : files) {
    // The name of the directory goes in front of the stem: a.arxml in the library directory is
    // recorded as file_library_a.txt. Two of the directories end in "arxml" and share that prefix,
    // so stems must differ between them.
    const std::string name = f.parent_path().filename().string() + "_" + f.stem().string();
    check_against_golden("file_" + name, dump_or_error(decoded(read_file(f))));
  }
}

TEST(ArxmlEquivalence, XmlFeaturesImportAsRecorded) {
  // The texts go in without decoding, since they are UTF-8 already. A mismatch does not end the
  // loop, so one run shows all the features that differ.
  for (const auto& d : feature_docs()) check_against_golden(std::string("feature_") + d.name, dump_or_error(d.text));
}

TEST(ArxmlEquivalence, GeneratedDescriptionImportsAsRecorded) {
  const std::string text = testkit::arxml_generated::document(3000);
  auto r = fenwyr_files::arxml::import_arxml(text);
  // An assertion rather than an expectation, because the lines below dereference the result.
  ASSERT_TRUE(r.has_value()) << r.error().text();
  ASSERT_EQ(r->clusters.size(), 2u);
  std::size_t messages = 0, signals = 0;
  for (const auto& c : r->clusters) {
    messages += c.database.Messages.size();
    for (const auto& m : c.database.Messages) signals += m.Items.size();
  }
  const std::string d = dump(*r);
  // The size and the digest cover the whole dump, so a difference in the last frame is caught too.
  // The counts tell at once whether frames, signals or warnings were lost or added, or whether
  // only their content changed.
  const std::string summary = fmt::format("messages {} signals {} warnings {} bytes {} digest {:016x}\n", messages,
                                          signals, r->warnings.size(), d.size(), digest(d));
  check_against_golden("generated_3000", summary);
  // The first frames in full, so that a difference shows where it is.
  check_against_golden("generated_3000_head", d.substr(0, std::min<std::size_t>(d.size(), 20000)));
}

}  // namespace

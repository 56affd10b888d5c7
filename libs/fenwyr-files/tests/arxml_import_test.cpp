/*
 * Exercises the import of ARXML text up to the merged DBC database. Each test builds a document as
 * a string, mostly from the fixture's helpers, and hands it to import_arxml, which yields either
 * an ArxmlError or a result holding clusters, each with its own database. Tests that need the
 * combined view pass that result on to from_arxml, which joins the clusters into one database. The
 * tests share no state, so they can run alone and in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arxml_fixture.hpp"
#include "fenwyr_files/arxml.hpp"
#include "fenwyr_files/dbc_modes.hpp"

namespace {

using namespace arxml_fixture;
using namespace dbc::model;
using fenwyr_files::arxml::ArxmlError;
using fenwyr_files::arxml::import_arxml;
using fenwyr_files::dbc_modes::from_arxml;

// The root element is matched by its local name and by case: autosar is refused, while ar:AUTOSAR
// is accepted further down. The message gives the name without its prefix, so x:FOO is reported as
// FOO.
TEST(ArxmlImport, DocumentChecks) {
  struct Case {
    std::string text;
    ArxmlError::Kind kind;
    std::string message;
  } cases[] = {
      {"<autosar/>", ArxmlError::Kind::NotAutosar, "not an AUTOSAR file (root element <autosar>)"},
      {"<x:FOO xmlns:x=\"http://autosar.org/schema/r4.0\"/>", ArxmlError::Kind::NotAutosar,
       "not an AUTOSAR file (root element <FOO>)"},
      {"<AUTOSAR><A></B></AUTOSAR>", ArxmlError::Kind::Xml, ""},
      {"", ArxmlError::Kind::Xml, ""},
  };
  // An empty message in a case means that the exact text is not pinned. For the Xml kind only the
  // fixed prefix is checked, because the rest of the text is left open here.
  for (const auto& c : cases) {
    auto r = import_arxml(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().kind(), c.kind) << c.text;
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().text(), c.message);
    }
    if (c.kind == ArxmlError::Kind::Xml) {
      EXPECT_TRUE(r.error().text().starts_with("invalid XML: ")) << r.error().text();
    }
  }
  // The error is built directly, so this checks only how the message is put together and needs no
  // file that fails to open.
  EXPECT_EQ(ArxmlError::io("No such file").text(), "cannot read ARXML: No such file");
  // A UTF-8 byte-order mark before the declaration is accepted.
  EXPECT_TRUE(import_arxml("\xEF\xBB\xBF<?xml version=\"1.0\"?><AUTOSAR/>").has_value());
  // A prefixed root element is still AUTOSAR.
  EXPECT_TRUE(import_arxml("<ar:AUTOSAR xmlns:ar=\"http://autosar.org/schema/r4.0\"/>").has_value());
}

// An XML declaration may stand only at the very start, so the one that document() writes is cut
// off by its length before the new prolog goes in front. The cut counts on the fixture writing
// exactly that line; if the fixture's declaration changes, this string must change with it.
TEST(ArxmlImport, DoctypeAcceptedButNeverExpanded) {
  // An internal subset declaring an entity, and an external one: the
  // declaration is skipped, the entity is not expanded and nothing is read.
  std::string doc =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE AUTOSAR [ <!ENTITY big \"EXPANDED\"> <!ENTITY ext SYSTEM \"file:///etc/passwd\"> ]>\n" +
      document(cluster("C", triggering("T", "0x10", "F")) + frame("F", 8, "Pdu") +
               tag("I-SIGNAL-I-PDU", sn("Pdu") + tag("LENGTH", "8") + tag("DESC", tag("L-2", "&big;&ext;")))).substr(
          std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n").size());
  auto r = import_arxml(doc);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  auto db = from_arxml(*r);
  ASSERT_EQ(db.Messages.size(), 1u);
  // The entities stand in the PDU's DESC, which ends up as the message comment. The comment has to
  // exist, or the two searches below would have nothing to look at.
  ASSERT_TRUE(db.Messages[0].Comment.has_value());
  EXPECT_EQ(db.Messages[0].Comment->find("EXPANDED"), std::string::npos);
  // This is how the file named by the external entity usually begins on Unix systems, so finding
  // it would mean that the file's content had reached the comment.
  EXPECT_EQ(db.Messages[0].Comment->find("root:"), std::string::npos);
}

// The limit is 2^30 = 1073741824 bytes, so one more gives the 1073741825 in the message. Building
// the error directly checks its text without a gigabyte of input.
TEST(ArxmlImport, OversizedTextIsRefusedBeforeParsing) {
  auto e = ArxmlError::too_large(fenwyr_files::arxml::kMaxArxmlBytes + 1);
  EXPECT_EQ(e.kind(), ArxmlError::Kind::TooLarge);
  EXPECT_EQ(e.text(), "ARXML file too large (1073741825 bytes; at most 1073741824 bytes are read)");
  // The same check with a small limit: one byte over is refused, the limit
  // itself is read.
  std::string doc = "<AUTOSAR/>";
  // The document is 10 bytes long: a limit of 9 refuses it and a limit of 10 lets it through, so
  // the limit is inclusive.
  auto over = import_arxml(doc, doc.size() - 1);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().kind(), ArxmlError::Kind::TooLarge);
  EXPECT_TRUE(import_arxml(doc, doc.size()).has_value());
}

TEST(ArxmlImport, SchemaDecidesLengthUnits) {
  // Without FRAME-REF the I-PDU's LENGTH gives the frame length: bits in
  // the older schemas, bytes otherwise.
  auto body = [] {
    // The triggering has no FRAME-REF, so the importer must go from PDU-TRIGGERING-REF to PT and
    // from there by I-PDU-REF to Pdu to find a length. PT stands outside the cluster, which shows
    // that the reference is resolved across the document.
    return cluster("C", tag("CAN-FRAME-TRIGGERING", sn("T") + tag("IDENTIFIER", "0x10") +
                                                        tag("PDU-TRIGGERINGS", ref("PDU-TRIGGERING-REF", "PT")))) +
           tag("PDU-TRIGGERING", sn("PT") + ref("I-PDU-REF", "Pdu")) + ipdu("Pdu", 32, "");
  };
  // The LENGTH is 32 in each case: read as bits it gives 32 / 8 = 4 bytes, read as bytes it stays
  // 32. A document with an empty namespace is read as bytes.
  struct Case {
    std::string ns;
    int dlc;
  } cases[] = {{"", 32}, {kSchema3, 4}, {"http://autosar.org/2.1.4", 4}, {kSchema4, 32}};
  for (const auto& c : cases) {
    auto r = import_arxml(document(body(), c.ns));
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->clusters.size(), 1u);
    EXPECT_EQ(r->clusters[0].database.Messages.at(0).DLC, c.dlc) << c.ns;
  }
}

TEST(ArxmlImport, ClustersAndLooseTriggerings) {
  auto frames = frame("F1", 8, "Pdu") + frame("F2", 8, "Pdu") + ipdu("Pdu", 8, "");
  // Triggerings outside any cluster count only when there is no cluster.
  auto with_cluster = import_arxml(document(cluster("C", triggering("T1", "0x1", "F1")) +
                                            triggering("Loose", "0x2", "F2") + frames));
  ASSERT_TRUE(with_cluster);
  ASSERT_EQ(with_cluster->clusters.size(), 1u);
  EXPECT_EQ(with_cluster->clusters[0].database.Messages.size(), 1u);

  // With no cluster in the document, the loose triggering gets a cluster of its own, so callers
  // still find its frame under clusters.
  auto loose = import_arxml(document(triggering("Loose", "0x2", "F2") + frames));
  ASSERT_TRUE(loose);
  ASSERT_EQ(loose->clusters.size(), 1u);
  EXPECT_EQ(loose->clusters[0].database.Messages.at(0).Name, "F2");

  // Frames that no triggering refers to produce no cluster, yet the import succeeds. Merging such
  // a result gives an empty database whose type falls back to CAN.
  auto none = import_arxml(document(frames));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->clusters.empty());
  auto merged = from_arxml(*none);
  EXPECT_TRUE(merged.Messages.empty());
  EXPECT_EQ(merged.FileType, DbcFileType::CAN);

  // A declared cluster is kept even when it holds no triggering, unlike the case above where the
  // list of clusters is empty.
  auto empty_cluster = import_arxml(document(cluster("C", "") + frames));
  ASSERT_TRUE(empty_cluster);
  ASSERT_EQ(empty_cluster->clusters.size(), 1u);
  EXPECT_TRUE(empty_cluster->clusters[0].database.Messages.empty());
}

// The key in the merge is the identifier together with the addressing mode. F3 repeats 0x123 from
// cluster A and is dropped, while F4 has the same number but is EXTENDED and stays. Clusters are
// taken in document order, so F1 is the one that wins.
TEST(ArxmlImport, MergeFirstKeyWinsWithAWarning) {
  auto doc = document(cluster("A", triggering("T1", "0x123", "F1") + triggering("T2", "0x200", "F2")) +
                      cluster("B", triggering("T3", "0x123", "F3") +
                                       triggering("T4", "0x123", "F4", tag("CAN-ADDRESSING-MODE", "EXTENDED")) +
                                       triggering("T5", "0x300", "F5", tag("CAN-FRAME-TX-BEHAVIOR", "CAN-FD"))) +
                      frame("F1", 8, "Pdu") + frame("F2", 8, "Pdu") + frame("F3", 8, "Pdu") + frame("F4", 8, "Pdu") +
                      frame("F5", 8, "Pdu") + ipdu("Pdu", 8, "") + tag("X", "<T>unresolved</T>"));
  auto r = import_arxml(doc);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->clusters.size(), 2u);
  EXPECT_EQ(r->clusters[0].database.FileType, DbcFileType::CAN);
  // Of the three frames in cluster B only F5 has the CAN-FD behaviour, and that one is enough to
  // make the whole cluster CANFD.
  EXPECT_EQ(r->clusters[1].database.FileType, DbcFileType::CANFD);
  auto db = from_arxml(*r);
  std::vector<std::string> names;
  for (const auto& m : db.Messages) names.push_back(m.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"F1", "F2", "F4", "F5"}));
  // One CANFD cluster also makes the merged database CANFD, although cluster A is plain CAN.
  EXPECT_EQ(db.FileType, DbcFileType::CANFD);
  EXPECT_EQ(db.Nodes, (std::vector<std::string>{"Fenwyr_Logger"}));
  // The whole list is compared, so the unknown X element in the document must not add a warning of
  // its own.
  EXPECT_EQ(db.ImportWarnings,
            (std::vector<std::string>{"frame F3 (0x123): identifier already used by another cluster, skipped"}));
}

// The third argument of cluster() picks the element name, and J-1939-CLUSTER makes the cluster's
// own database J1939. The merge turns the file type into CAN, but the message keeps its J1939PG
// type, so the protocol can still be told per message.
TEST(ArxmlImport, J1939OnlyMergesAsCan) {
  auto r = import_arxml(document(cluster("J", triggering("T", "0x18FEF100", "F"), "J-1939-CLUSTER") +
                                 frame("F", 8, "Pdu") + ipdu("Pdu", 8, "")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->clusters.at(0).database.FileType, DbcFileType::J1939);
  auto db = from_arxml(*r);
  EXPECT_EQ(db.FileType, DbcFileType::CAN);
  ASSERT_EQ(db.Messages.size(), 1u);
  EXPECT_EQ(db.Messages[0].MsgType, DbcMsgType::J1939PG);
}

}  // namespace

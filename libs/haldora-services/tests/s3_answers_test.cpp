/*
 * Checks the S3 helpers that work on values alone: reading texts out of XML answers, turning a
 * refused or odd answer into a sentence for the user, and recognising logger folder names. Two
 * cloud_pending helpers, for the firmware files and for the age of a send, are checked here too.
 * No storage runs: answer() and error_body() build responses by hand, and error_text reads them
 * together with an S3Client filled in field by field. Most tests are tables of input and expected
 * result, so a new rule usually means a new row.
 */
#include "haldora_services/s3/answers.hpp"

#include <gtest/gtest.h>

#include "haldora_services/cloud_pending.hpp"
#include "haldora_services/s3/sigv4.hpp"

namespace s3 = haldora_services::s3;
namespace http = haldora_services::http;
namespace cloud_pending = haldora_services::cloud_pending;

namespace {

// An absent result and an empty one differ: an element that is present but empty gives an empty
// text, while an unclosed, self-closing, attribute-bearing or differently cased tag gives nullopt.
TEST(S3Answers, FirstTextTrimsAndDecodes) {
  struct Case {
    std::string body;
    std::string tag;
    std::optional<std::string> text;
  };
  // A reference that names no character stays as written. 0x110000 lies just past the last code
  // point 0x10FFFF, 0xD800 is a surrogate, and 4294967296 is 2^32, which would wrap to 0 in 32
  // bits. A plus sign is accepted after "#" or "x", a minus sign is not. Decoding passes over the
  // text once: in "&&amp;;" the first "&" starts no reference, "&amp;" becomes "&" and the result
  // "&&;" is not decoded again.
  const Case cases[] = {
      {"<Error><Code>NoSuchKey</Code></Error>", "Code", "NoSuchKey"},
      {"<Message> \n a &amp; b\u3000</Message>", "Message", "a & b"},
      {"<K>&#x2F;&#X2f;&#47;&#+47;&#x+2F;</K>", "K", "/////"},
      {"<K>&#x110000;&#xD800;&#;&#x;&nbsp;&#+;&#-47;</K>", "K", "&#x110000;&#xD800;&#;&#x;&nbsp;&#+;&#-47;"},
      {"<K>&#xFFFFFFFFF;&#4294967296;</K>", "K", "&#xFFFFFFFFF;&#4294967296;"},
      {"<K>&lt;&gt;&quot;&apos;&#x1F600;</K>", "K", "<>\"'\xF0\x9F\x98\x80"},
      {"<K>&#00000047;&#000000047;</K>", "K", "/&#000000047;"},  // names of 9 and 10 bytes
      {"<K>& amp;&amp</K>", "K", "& amp;&amp"},
      {"<K>&&amp;;</K>", "K", "&&;"},
      {"<Code attr=\"1\">x</Code>", "Code", std::nullopt},
      {"<Code/>", "Code", std::nullopt},
      {"<Code>unclosed", "Code", std::nullopt},
      {"<code>x</code>", "Code", std::nullopt},
      {"<Code></Code>", "Code", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(s3::xml_first_text(c.body, c.tag), c.text) << c.body;
}

// Texts come back undecoded and untrimmed, so the entity in the first and the spaces around x
// survive. The third Contents has no closing tag and is left out, which gives two texts from three
// opening tags.
TEST(S3Answers, ElementTextsAreRawViewsInOrder) {
  const std::string body = "<R><Contents><Key>a&amp;b</Key></Contents> <Contents> x </Contents><Contents><Key>c";
  const auto texts = s3::xml_element_texts(body, "Contents");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "<Key>a&amp;b</Key>");
  EXPECT_EQ(texts[1], " x ");
  // The texts must point into body instead of owning a copy. A caller therefore has to keep body
  // alive and unchanged for as long as it uses them.
  EXPECT_GE(texts[0].data(), body.data());
  EXPECT_LT(texts[0].data(), body.data() + body.size());
  EXPECT_TRUE(s3::xml_element_texts("<A>no closing", "A").empty());
  EXPECT_TRUE(s3::xml_element_texts("", "A").empty());
}

// Status, body and headers are all that is filled in; any other field keeps its default. The text
// is copied byte for byte, so a row can carry bytes that are not valid UTF-8.
http::HttpResponse answer(std::uint16_t status, std::string body, std::vector<http::Header> headers = {}) {
  http::HttpResponse r;
  r.status = status;
  r.body.assign(body.begin(), body.end());
  r.headers = std::move(headers);
  return r;
}

// The Message element is written even when the message is empty, so error_text must leave out an
// empty one: SlowDown gives "SlowDown (HTTP 503)" with no second colon. Nothing is escaped, which
// lets extra add whole elements such as Region or Endpoint.
std::string error_body(std::string_view code, std::string_view message = "", std::string_view extra = "") {
  return "<?xml version=\"1.0\"?><Error><Code>" + std::string(code) + "</Code><Message>" + std::string(message) +
         "</Message>" + std::string(extra) + "</Error>";
}

TEST(S3Answers, ErrorTexts) {
  s3::S3Client aws;
  aws.host = "s3.eu-west-1.amazonaws.com";
  aws.region = "eu-west-1";
  aws.bucket = "logs";
  aws.is_aws = true;
  // The second client differs in host and is_aws alone, so a difference in wording between the two
  // comes from these fields: AWS users are sent to the Region, others to the Endpoint.
  s3::S3Client other = aws;
  other.host = "minio.lan";
  other.is_aws = false;

  struct Case {
    // Points at one of the two clients above, which outlive the table.
    const s3::S3Client* client;
    http::HttpResponse answer;
    s3::S3Access access;
    std::string text;
  };
  // The access says what was attempted. For a denied answer it picks the verb and the permission
  // named: s3:ListBucket, s3:GetObject or s3:PutObject.
  const auto L = s3::S3Access::List, R = s3::S3Access::Read, W = s3::S3Access::Write;
  // Order matters inside error_text. A region that differs from the client's wins over the error
  // code: NoSuchBucket with header eu-central-1 against eu-west-1 asks for another region, while
  // the same code with eu-west-1 reports a missing bucket. Codes match by exact case, so
  // "accessdenied" gets the general sentence. A blank Endpoint element counts as absent. The byte
  // 0xFF is replaced by U+FFFD (EF BF BD), which keeps the sentence valid UTF-8.
  const std::vector<Case> cases = {
      {&aws, answer(400, error_body("NoSuchBucket"), {{"X-Amz-Bucket-Region", "eu-central-1"}}), L,
       "Bucket \"logs\" is in region eu-central-1, but these settings use eu-west-1. Choose eu-central-1 as the "
       "Region."},
      {&aws, answer(404, error_body("NoSuchBucket"), {{"x-amz-bucket-region", "eu-west-1"}}), L,
       "Bucket \"logs\" does not exist on s3.eu-west-1.amazonaws.com (NoSuchBucket). Check the bucket name and the "
       "Region."},
      {&other, answer(404, error_body("NoSuchBucket")), L,
       "Bucket \"logs\" does not exist on minio.lan (NoSuchBucket). Check the bucket name and the Endpoint."},
      {&aws, answer(400, error_body("AuthorizationHeaderMalformed", "bad", "<Region>us-east-1</Region>")), L,
       "Bucket \"logs\" is in region us-east-1, but these settings use eu-west-1. Choose us-east-1 as the Region."},
      {&aws, answer(400, error_body("AuthorizationHeaderMalformed", "bad", "<Region>eu-west-1</Region>")), L,
       "The storage refused the request: AuthorizationHeaderMalformed: bad (HTTP 400)."},
      {&aws, answer(301, ""), R,
       "Bucket \"logs\" is in another region than eu-west-1. Choose the bucket's region as the Region."},
      {&aws, answer(403, ""), R,
       "The storage refused the request (HTTP 403). Check the Access Key and the Secret Key."},
      {&other, answer(404, "not found"), R,
       "Bucket \"logs\" was not found on minio.lan (HTTP 404). Check the bucket name and the Endpoint."},
      {&other, answer(502, "<html><body>Bad Gateway</body></html>"), R,
       "The storage answered HTTP 502, which is not an S3 answer. Check the Endpoint."},
      {&other, answer(204, ""), W, "The storage answered HTTP 204, which is not an S3 answer. Check the Endpoint."},
      {&aws,
       answer(301, error_body("PermanentRedirect", "", "<Endpoint>logs.s3.amazonaws.com</Endpoint>")), L,
       "Bucket \"logs\" is in another region than eu-west-1 (AWS points to logs.s3.amazonaws.com). Choose the "
       "bucket's region as the Region."},
      {&aws, answer(307, error_body("TemporaryRedirect", "", "<Endpoint> </Endpoint>")), L,
       "Bucket \"logs\" is in another region than eu-west-1. Choose the bucket's region as the Region."},
      {&aws, answer(403, error_body("AccessDenied")), L,
       "The credentials are valid, but they are not allowed to list bucket \"logs\" (AccessDenied). The access key "
       "needs s3:ListBucket on it."},
      {&aws, answer(403, error_body("AllAccessDisabled")), R,
       "The credentials are valid, but they are not allowed to read from bucket \"logs\" (AccessDenied). The access "
       "key needs s3:GetObject on it (and s3:ListBucket, or a missing file is refused too)."},
      {&aws, answer(403, error_body("AccessDenied")), W,
       "The credentials are valid, but they are not allowed to write to bucket \"logs\" (AccessDenied). The access "
       "key needs s3:PutObject on it."},
      {&aws, answer(403, error_body("InvalidAccessKeyId")), L,
       "The Access Key is not known to AWS (InvalidAccessKeyId). Check the Access Key."},
      {&other, answer(403, error_body("InvalidAccessKeyId")), L,
       "The Access Key is not known to the storage server (InvalidAccessKeyId). Check the Access Key."},
      {&aws, answer(403, error_body("SignatureDoesNotMatch")), L,
       "The Secret Key does not match the Access Key, or the Region is not the one the bucket expects "
       "(SignatureDoesNotMatch). Check the Secret Key and the Region."},
      {&other, answer(403, error_body("SignatureDoesNotMatch")), L,
       "The Secret Key does not match the Access Key, or the Region is not the one the server expects "
       "(SignatureDoesNotMatch). Check the Secret Key and the Region."},
      {&aws, answer(403, error_body("RequestTimeTooSkewed")), L,
       "This PC's clock is too far from the storage server's time (RequestTimeTooSkewed). Correct the PC's date and "
       "time and try again."},
      {&aws, answer(400, error_body("InvalidBucketName")), L,
       "\"logs\" is not a valid bucket name (InvalidBucketName)."},
      {&aws, answer(500, error_body("InternalError", "We &amp; you")), L,
       "The storage refused the request: InternalError: We & you (HTTP 500)."},
      {&aws, answer(503, error_body("SlowDown")), L, "The storage refused the request: SlowDown (HTTP 503)."},
      {&aws, answer(403, error_body("accessdenied")), L, "The storage refused the request: accessdenied (HTTP 403)."},
      {&aws, answer(400, "<Error><Code>Bad\xff</Code></Error>"), L,
       "The storage refused the request: Bad\xEF\xBF\xBD (HTTP 400)."},
  };
  // The index labels a failure, because several rows share a client, a status or a code.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(s3::error_text(*cases[i].client, cases[i].answer, cases[i].access), cases[i].text) << "case " << i;
  }
}

TEST(S3Answers, LoggerFolderNames) {
  // A name is a non-empty part, then "_SN", then exactly seven digits. The part before "_SN" may
  // hold letters outside ASCII.
  for (const char* yes : {"abcde_SN1234567", "x_SN0000000", "Grüße_SN7654321"}) {
    EXPECT_TRUE(s3::is_logger_folder_name(yes)) << yes;
  }
  // Six or eight digits, a leading dot, ":" or "*", and control characters are refused. C2 85 is
  // U+0085, a control character outside ASCII, so a check of single bytes below 0x20 would miss
  // it. The literal is split after \x85 because "d" and "e" are hex digits and would otherwise
  // become part of the escape.
  for (const char* no : {"_SN1234567", ".abcde_SN1234567", "abcde_SN123456", "abcde_SN12345678", "ab:de_SN1234567",
                         "ab*de_SN1234567", "ab\tde_SN1234567", "ab\xC2\x85" "de_SN1234567", "abcde_sn1234567",
                         "abcde_SN12345x7", "logs", ""}) {
    EXPECT_FALSE(s3::is_logger_folder_name(no)) << no;
  }
}

// The order is fixed: the image first, then its digest. An empty image still yields both files.
TEST(CloudPending, FirmwareUploadFiles) {
  const std::vector<std::uint8_t> empty;
  const auto files = cloud_pending::firmware_upload_files(empty);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "firmware.bin");
  EXPECT_TRUE(files[0].body.empty());
  EXPECT_EQ(files[0].content_type, "application/octet-stream");
  EXPECT_EQ(files[1].name, "firmware.sha");
  EXPECT_EQ(files[1].content_type, "application/octet-stream");
  // The digest is stored as raw bytes, not as text, so hex() is needed before it can be compared
  // with a readable string.
  EXPECT_EQ(s3::sigv4::hex(files[1].body), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  const std::vector<std::uint8_t> image{'a', 'b', 'c'};
  const auto abc = cloud_pending::firmware_upload_files(image);
  EXPECT_EQ(abc[0].body, image);
  EXPECT_EQ(s3::sigv4::hex(abc[1].body), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(CloudPending, SentWithinADay) {
  using namespace std::chrono;
  const auto now = system_clock::time_point(sys_days{year{2026} / 12 / 17}) + hours(9);
  // With no recorded time the answer is true, so a caller cannot take true as proof that a time
  // exists.
  EXPECT_TRUE(cloud_pending::sent_within_a_day(std::nullopt, now));
  EXPECT_TRUE(cloud_pending::sent_within_a_day(now - seconds(86400), now));
  // The limit is inclusive: exactly 86400 seconds still counts, one nanosecond more does not.
  EXPECT_FALSE(cloud_pending::sent_within_a_day(now - seconds(86400) - nanoseconds(1), now));
  // A time ahead of now counts as within the day, so the check has no lower bound on the age.
  EXPECT_TRUE(cloud_pending::sent_within_a_day(now + hours(5), now));
  EXPECT_TRUE(cloud_pending::sent_within_a_day(now, now));
}

}  // namespace

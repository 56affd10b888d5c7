#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "editors/cloud/account_files.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/temp_dir.hpp"

namespace account_files_test {

namespace af = haldora::editors::cloud::account_files;
using af::AccountFileError;
using af::CloudAccount;
using Kind = AccountFileError::Kind;
using haldora::i18n::UiLanguage;
namespace fs = std::filesystem;
using JobResult = std::expected<af::TransferOutcome, std::string>;

// Every value below is made up for the tests; none is a real credential.

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What an account read from a file starts from.
CloudAccount file_defaults() {
  CloudAccount a;
  a.port = 80;
  a.keep_log_files_on_device = 0;
  a.upload_logs = 1;
  return a;
}

CloudAccount read_ok(std::string_view text) {
  auto got = af::account_from_json(text);
  // The fixture itself is not printed: it may hold a (made-up) secret.
  EXPECT_TRUE(got.has_value()) << (got ? std::string() : got.error().text(UiLanguage::English));
  return got.value_or(CloudAccount{});
}

AccountFileError read_fails(std::string_view text) {
  auto got = af::account_from_json(text);
  EXPECT_FALSE(got.has_value()) << text;
  return got ? AccountFileError{} : got.error();
}

AccountFileError err(Kind kind, std::string value = {}) { return AccountFileError::of(kind, std::move(value)); }
AccountFileError invalid_json(std::uint64_t line, std::uint64_t column) {
  AccountFileError e = err(Kind::InvalidJson);
  e.line = line;
  e.column = column;
  return e;
}
AccountFileError newer(std::uint64_t version) {
  AccountFileError e = err(Kind::NewerVersion);
  e.version = version;
  return e;
}

CloudAccount full_account() {
  CloudAccount a;
  a.label = "Site \"A\"\\B\n\t\x01 数据";
  a.s3_type = 1;
  a.endpoint = "minio.local:9000";
  a.region = "eu-central-1";
  a.bucket = "logs";
  a.port = 9000;
  a.connection_type = 1;
  a.access_key = "AKIDEXAMPLE";
  a.secret_key = "wJalrXUtnFEMI/K7MDENG";
  a.root_certificate = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  a.json_file_path = "";
  a.status_send_time = 60;
  a.configuration_check_time = 4294967295u;
  a.firmware_check_time = 0;
  a.automatic_firmware_update = 1;
  a.keep_log_files_on_device = 0;
  a.upload_all_logs_before_sleep = 1;
  a.upload_logs = 0;
  // Not carried by the file.
  a.aes_key = "00112233445566778899aabbccddeeff";
  a.enabled = 1;
  a.encrypt_pass = 1;
  a.lock_encryption_selection = 1;
  return a;
}

const char* const kGolden = R"({
  "format": "haldora-cloud-account",
  "version": 1,
  "label": "Site \"A\"\\B\n\t\u0001 数据",
  "provider": "s3-compatible",
  "endpoint": "minio.local:9000",
  "region": "eu-central-1",
  "bucket": "logs",
  "port": 9000,
  "ssl": true,
  "accessKeyId": "AKIDEXAMPLE",
  "secretAccessKey": "wJalrXUtnFEMI/K7MDENG",
  "rootCertificate": "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n",
  "jsonKeyFile": "",
  "statusSendTime": 60,
  "configurationCheckTime": 4294967295,
  "firmwareCheckTime": 0,
  "automaticFirmwareUpdate": true,
  "keepLogFileOnDevice": false,
  "uploadAllLogsBeforeSleep": true,
  "uploadLogs": false
}
)";

TEST(AccountToJson, WritesTheKeysInOrderByteForByte) {
  EXPECT_EQ(af::account_to_json(full_account(), true), kGolden);
  std::string without(kGolden);
  const std::string secret_line = "  \"secretAccessKey\": \"wJalrXUtnFEMI/K7MDENG\",\n";
  without.erase(without.find(secret_line), secret_line.size());
  EXPECT_EQ(af::account_to_json(full_account(), false), without);
}

TEST(AccountToJson, ProviderTextsAndNegativePort) {
  struct Case {
    std::uint8_t type;
    const char* written;
  };
  for (const Case c : {Case{0, "\"aws\""}, Case{1, "\"s3-compatible\""}, Case{2, "\"gcs\""}, Case{7, "\"s3-compatible\""}}) {
    CloudAccount a;
    a.s3_type = c.type;
    a.port = -1;
    const std::string text = af::account_to_json(a, false);
    EXPECT_NE(text.find(std::string("  \"provider\": ") + c.written + ",\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  \"port\": -1,\n"), std::string::npos);
  }
  // Broken bytes become U+FFFD so that the file can be read back.
  CloudAccount broken;
  broken.label = "a\xff";
  broken.bucket = "b";
  broken.port = 80;
  EXPECT_EQ(read_ok(af::account_to_json(broken, false)).label, "a\xEF\xBF\xBD");
}

TEST(AccountFromJson, RoundTripsWithAndWithoutTheSecret) {
  CloudAccount expected = full_account();
  expected.aes_key.clear();
  expected.enabled = expected.encrypt_pass = expected.lock_encryption_selection = 0;
  EXPECT_EQ(read_ok(af::account_to_json(full_account(), true)), expected);
  expected.secret_key.clear();
  EXPECT_EQ(read_ok(af::account_to_json(full_account(), false)), expected);

  CloudAccount google = file_defaults();
  google.s3_type = 2;
  google.connection_type = 1;
  google.port = 443;
  google.endpoint = std::string(af::kGoogleStorageEndpoint);
  google.json_file_path = "/keys/sa.json";
  google.label = "proj";
  EXPECT_EQ(read_ok(af::account_to_json(google, true)), google);
}

TEST(AccountFromJson, DefaultsOfMissingKeys) {
  CloudAccount expected = file_defaults();
  expected.access_key = "AKID";
  EXPECT_EQ(read_ok(R"({"accessKeyId": "AKID"})"), expected);
}

// One fixture per failure of the plain readers, through the import
// classification, with the message in both languages.
TEST(AccountFileErrors, EachFromAFixtureInBothLanguages) {
  const std::string help_en =
      "Import… reads HALDORA account files (.zvaccount, .json), AWS access-key files (.csv or JSON) and Google Cloud "
      "service-account key files (.json).";
  const std::string help_zh =
      "导入功能可读取 HALDORA 账户文件（.zvaccount、.json）、AWS 访问密钥文件（.csv 或 JSON）以及 Google Cloud "
      "服务账号密钥文件（.json）。";
  struct Case {
    std::string fixture;
    AccountFileError error;
    std::string english;
    std::string chinese;
  };
  const Case cases[] = {
      {" \n\t ", err(Kind::Empty), "The file is empty.", "文件为空。"},
      {"{\"label\": \"\xff\"}", err(Kind::NotUtf8), "The file is not UTF-8 text.", "文件不是 UTF-8 文本。"},
      {"{\n  \"label\": \"x\",\n", invalid_json(3, 1), "The file is not valid JSON (line 3, column 1).",
       "文件不是有效的 JSON（第 3 行，第 1 列）。"},
      {"[1, 2]", err(Kind::NotObject), "The file does not hold a JSON object.", "文件中没有 JSON 对象。"},
      {R"({"format": "haldora-cloud-account ", "accessKeyId": "A"})", err(Kind::NotAccountFile),
       "This is not a HALDORA cloud account file.", "这不是 HALDORA 云账户文件。"},
      {R"({"version": 2, "accessKeyId": "A"})", newer(2),
       "This file was written by a newer HALDORA (version 2). Update HALDORA to import it.",
       "该文件由较新版本的 HALDORA 写入（版本 2）。请更新 HALDORA 后再导入。"},
      {R"({"provider": " Azure ", "accessKeyId": "A"})", err(Kind::UnknownProvider, " Azure "),
       "Unknown provider \" Azure \". Use \"aws\", \"s3-compatible\" or \"gcs\".",
       "未知的提供商“ Azure ”。请使用 \"aws\"、\"s3-compatible\" 或 \"gcs\"。"},
      {R"({"LABEL": null, "accessKeyId": "A"})", err(Kind::NotText, "label"), "\"label\" must be text.",
       "“label”必须是文本。"},
      {R"({"statusSendTime": "300", "accessKeyId": "A"})", err(Kind::NotWholeSeconds, "statusSendTime"),
       "\"statusSendTime\" must be a whole number of seconds.", "“statusSendTime”必须是整数秒。"},
      {R"({"uploadlogs": 1, "accessKeyId": "A"})", err(Kind::NotTrueFalse, "uploadLogs"),
       "\"uploadLogs\" must be true or false.", "“uploadLogs”必须是 true 或 false。"},
      {R"({"port": 70000, "accessKeyId": "A"})", err(Kind::BadPort), "The port must be from 1 to 65535.",
       "端口必须在 1 到 65535 之间。"},
      {R"({"provider": "gcs"})", err(Kind::NoSettings), "This file has no cloud account settings.\n" + help_en,
       "该文件不含云账户设置。\n" + help_zh},
      {"hello world\nsecond, line\n", err(Kind::NotCloudFile), "This is not a cloud account file.\n" + help_en,
       "这不是云账户文件。\n" + help_zh},
      {R"({"type": "service_account", "client_email": "a@b.example", "private_key": "  "})",
       err(Kind::GoogleKeyIncomplete), "This Google service-account file has no private key or client e-mail.",
       "该 Google 服务账号文件缺少私钥或客户端电子邮件。"},
      {"User name,Password\nbob,x\n", err(Kind::CsvNotAwsKey), "This CSV is not an AWS access key file.",
       "该 CSV 不是 AWS 访问密钥文件。"},
      {"Access key ID,Secret access key\nA1,S1\nA2,S2\n", err(Kind::CsvManyKeys),
       "This file holds more than one access key; keep one row.", "该文件包含多个访问密钥；请只保留一行。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    const af::TransferOutcome outcome = af::read_import(bytes(c.fixture), "/import/file");
    const auto* failed = std::get_if<af::Failed>(&outcome);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error, c.error);
    EXPECT_EQ(failed->error.text(UiLanguage::English), c.english);
    EXPECT_EQ(failed->error.text(UiLanguage::Chinese), c.chinese);
    const haldora::i18n::LanguageGuard chinese(UiLanguage::Chinese);
    EXPECT_EQ(failed->error.text(), c.chinese);
  }

  testkit::TempDir dir;
  const af::TransferOutcome missing = af::import_file(dir / "gone.json");
  ASSERT_TRUE(std::holds_alternative<af::Failed>(missing));
  const AccountFileError& e = std::get<af::Failed>(missing).error;
  EXPECT_EQ(e, err(Kind::ReadFailed, "No such file or directory"));
  EXPECT_EQ(e.text(UiLanguage::English), "The file could not be read.\nNo such file or directory");
  EXPECT_EQ(e.text(UiLanguage::Chinese), "无法读取该文件。\nNo such file or directory");
  EXPECT_EQ(err(Kind::TooLarge).text(UiLanguage::English),
            "The file is larger than 1 MiB, so it is not a cloud account file.");
  EXPECT_EQ(err(Kind::TooLarge).text(UiLanguage::Chinese), "文件大于 1 MiB，不是云账户文件。");
  // A value holding the mark is inserted as it is.
  EXPECT_EQ(err(Kind::NotText, "{}").text(UiLanguage::English), "\"{}\" must be text.");
}

TEST(AccountFromJson, ReadsUpToOneMebibyte) {
  std::string text = R"({"accessKeyId": "A"})";
  text.append(af::kMaxFileBytes - text.size(), ' ');
  EXPECT_EQ(read_ok(text).access_key, "A");
  text.push_back(' ');
  EXPECT_EQ(read_fails(text), err(Kind::TooLarge));

  testkit::TempDir dir;
  text.pop_back();
  const auto exact = dir.write("exact.json", text);
  const af::TransferOutcome got = af::import_file(exact);
  ASSERT_TRUE(std::holds_alternative<af::Account>(got));
  text.push_back(' ');
  EXPECT_EQ(af::import_file(dir.write("over.json", text)), af::TransferOutcome(af::Failed{err(Kind::TooLarge)}));
  // Refused from its size: a sparse 4 GiB file is not read.
  const fs::path huge = dir / "huge.json";
  { std::ofstream(huge) << "{"; }
  fs::resize_file(huge, std::uint64_t{4} << 30);
  EXPECT_EQ(af::import_file(huge), af::TransferOutcome(af::Failed{err(Kind::TooLarge)}));
}

TEST(AccountFromJson, FormatAndVersionChecks) {
  struct Case {
    std::string text;
    std::optional<AccountFileError> error;  // none: read
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF{\"FORMAT\": \"Haldora-Cloud-ACCOUNT\", \"Bucket\": \"b\"}", std::nullopt},
      {R"({"format": "haldora-cloud-account", "version": 1.0, "bucket": "b"})", err(Kind::NotAccountFile)},
      {R"({"version": "1", "bucket": "b"})", err(Kind::NotAccountFile)},
      {R"({"version": -1, "bucket": "b"})", err(Kind::NotAccountFile)},
      {R"({"version": 2, "bucket": "b"})", newer(2)},
      {R"({"version": 18446744073709551615, "bucket": "b"})", newer(18446744073709551615u)},
      {R"({"version": 0, "bucket": "b"})", std::nullopt},
      {R"({"version": 1, "bucket": "b"})", std::nullopt},
      {R"({"bucket": "b"})", std::nullopt},
      {R"({"format": 1, "bucket": "b"})", err(Kind::NotAccountFile)},
      {R"({"format": "haldora-cloud-account-encrypted", "bucket": "b"})", err(Kind::NotAccountFile)},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{\"bucket\": \"b\"}", invalid_json(1, 1)},
      {"\xEF\xBB\xBF", err(Kind::Empty)},
      {"\xC2\xA0\xE3\x80\x80", err(Kind::Empty)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = af::account_from_json(c.text);
    if (c.error) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), *c.error);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().text(UiLanguage::English);
      EXPECT_EQ(got->bucket, "b");
    }
  }
}

TEST(AccountFromJson, DeepNestingFailsWithoutHarm) {
  const std::size_t depth = af::kMaxFileBytes / 2;
  EXPECT_EQ(read_fails(std::string(depth, '[') + std::string(depth, ']')), err(Kind::NotObject));
  const std::string open_only = "{\"label\": " + std::string(af::kMaxFileBytes - 10, '[');
  EXPECT_EQ(read_fails(open_only), invalid_json(1, af::kMaxFileBytes + 1));
}

TEST(AccountFromJson, ProviderTlsPortAndEndpoint) {
  struct Case {
    std::string text;
    std::uint8_t type;
    std::uint8_t tls;
    std::int32_t port;
    std::string endpoint;
  };
  const std::string gcs(af::kGoogleStorageEndpoint);
  const Case cases[] = {
      {R"({"provider": "gcs", "bucket": "b"})", 2, 1, 443, gcs},
      {R"({"provider": "google", "bucket": "b", "ssl": false})", 2, 0, 80, gcs},
      {R"({"provider": "aws", "region": "eu-west-2", "bucket": "b"})", 0, 0, 80, "s3.eu-west-2.amazonaws.com"},
      {R"({"provider": "AWS-S3", "region": " cn-north-1 ", "bucket": "b"})", 0, 0, 80,
       "s3.cn-north-1.amazonaws.com.cn"},
      {R"({"provider": "s3", "bucket": "b", "ssl": true, "port": "8080"})", 0, 1, 8080, ""},
      {R"({"provider": " compatible ", "bucket": "b"})", 1, 0, 80, ""},
      {R"({"provider": "MinIO", "endpoint": "  ", "region": "r", "bucket": "b"})", 1, 0, 80, "  "},
      {R"({"provider": "S3-Compatible", "endpoint": "minio:9000", "port": 9000, "accessKeyId": "A"})", 1, 0, 9000,
       "minio:9000"},
      {R"({"endpoint": "host.example", "region": "us-east-1"})", 0, 0, 80, "host.example"},
      {R"({"bucket": "b", "port": " +8443 "})", 0, 0, 8443, ""},
      {R"({"bucket": "b", "port": 65535})", 0, 0, 65535, ""},
      {R"({"bucket": "b", "port": "1"})", 0, 0, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CloudAccount a = read_ok(c.text);
    EXPECT_EQ(a.s3_type, c.type);
    EXPECT_EQ(a.connection_type, c.tls);
    EXPECT_EQ(a.port, c.port);
    EXPECT_EQ(a.endpoint, c.endpoint);
  }
  // A region alone is no setting, although it would give an endpoint.
  EXPECT_EQ(read_fails(R"({"provider": "aws", "region": "eu-west-2"})"), err(Kind::NoSettings));
  EXPECT_EQ(read_fails(R"({"provider": "gcs", "accessKeyId": " \t"})"), err(Kind::NoSettings));
}

TEST(AccountFromJson, RefusedValues) {
  struct Case {
    std::string member;
    AccountFileError error;
  };
  const Case cases[] = {
      {R"("port": 0)", err(Kind::BadPort)},
      {R"("port": 70000)", err(Kind::BadPort)},
      {R"("port": 65536)", err(Kind::BadPort)},
      {R"("port": -1)", err(Kind::BadPort)},
      {R"("port": 443.0)", err(Kind::BadPort)},
      {R"("port": "80a")", err(Kind::BadPort)},
      {R"("port": "")", err(Kind::BadPort)},
      {R"("port": "+")", err(Kind::BadPort)},
      {R"("port": "-80")", err(Kind::BadPort)},
      {R"("port": "99999999999999999999999")", err(Kind::BadPort)},
      {R"("port": true)", err(Kind::BadPort)},
      {R"("port": null)", err(Kind::BadPort)},
      {R"("provider": 1)", err(Kind::NotText, "provider")},
      {R"("provider": "")", err(Kind::UnknownProvider, "")},
      {R"("label": null)", err(Kind::NotText, "label")},
      {R"("Endpoint": 5)", err(Kind::NotText, "endpoint")},
      {R"("rootcertificate": [])", err(Kind::NotText, "rootCertificate")},
      {R"("JSONKEYFILE": {})", err(Kind::NotText, "jsonKeyFile")},
      {R"("ssl": "yes")", err(Kind::NotTrueFalse, "ssl")},
      {R"("statusSendTime": "300")", err(Kind::NotWholeSeconds, "statusSendTime")},
      {R"("configurationCheckTime": 4294967296)", err(Kind::NotWholeSeconds, "configurationCheckTime")},
      {R"("firmwareCheckTime": -1)", err(Kind::NotWholeSeconds, "firmwareCheckTime")},
      {R"("firmwareCheckTime": 300.0)", err(Kind::NotWholeSeconds, "firmwareCheckTime")},
      {R"("automaticFirmwareUpdate": 0)", err(Kind::NotTrueFalse, "automaticFirmwareUpdate")},
      {R"("keepLogFileOnDevice": "false")", err(Kind::NotTrueFalse, "keepLogFileOnDevice")},
      {R"("uploadAllLogsBeforeSleep": null)", err(Kind::NotTrueFalse, "uploadAllLogsBeforeSleep")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    EXPECT_EQ(read_fails("{\"bucket\": \"b\", " + c.member + "}"), c.error);
  }
  // The first failing check decides: the provider before the texts, the
  // texts before the port, the port before the intervals.
  EXPECT_EQ(read_fails(R"({"port": 0, "label": 1, "provider": "x", "statusSendTime": "1"})"),
            err(Kind::UnknownProvider, "x"));
  EXPECT_EQ(read_fails(R"({"port": 0, "label": 1, "statusSendTime": "1"})"), err(Kind::NotText, "label"));
  EXPECT_EQ(read_fails(R"({"port": 0, "statusSendTime": "1", "bucket": "b"})"), err(Kind::BadPort));
  EXPECT_EQ(read_fails(R"({"statusSendTime": "1", "uploadLogs": 1})"), err(Kind::NotWholeSeconds, "statusSendTime"));
  EXPECT_EQ(read_fails(R"({"uploadLogs": 1})"), err(Kind::NotTrueFalse, "uploadLogs"));
}

TEST(AccountFromJson, AcceptedIntervalsAndFlags) {
  const CloudAccount a = read_ok(
      R"({"bucket": "b", "statusSendTime": 4294967295, "configurationCheckTime": 0, "firmwareCheckTime": 7,
          "automaticFirmwareUpdate": true, "keepLogFileOnDevice": true, "uploadAllLogsBeforeSleep": true,
          "uploadLogs": false})");
  EXPECT_EQ(a.status_send_time, 4294967295u);
  EXPECT_EQ(a.configuration_check_time, 0u);
  EXPECT_EQ(a.firmware_check_time, 7u);
  EXPECT_EQ(a.automatic_firmware_update, 1);
  EXPECT_EQ(a.keep_log_files_on_device, 1);
  EXPECT_EQ(a.upload_all_logs_before_sleep, 1);
  EXPECT_EQ(a.upload_logs, 0);
}

TEST(AccountFromJson, KeysInAnyLetterCaseTheLastSortingFormWins) {
  struct Case {
    std::string text;
    std::string label;
  };
  const Case cases[] = {
      {R"({"Label": "upper", "label": "lower", "bucket": "b"})", "lower"},
      {R"({"label": "lower", "Label": "upper", "bucket": "b"})", "lower"},
      {R"({"Label": "y", "LABEL": "x", "bucket": "b"})", "y"},
      {R"({"label": "first", "label": "second", "bucket": "b"})", "second"},
      {R"({"LaBeL": "  kept as written ", "BUCKET": "b"})", "  kept as written "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_ok(c.text).label, c.label);
  }
}

TEST(AccountFromJson, AccessKeyPrintedByAws) {
  CloudAccount expected = file_defaults();
  expected.access_key = "AKIAIOSFODNN7EXAMPLE";
  expected.secret_key = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  // Keys beside AccessKey are not read on this path.
  EXPECT_EQ(read_ok(R"({"AccessKey": {"UserName": "bob", "AccessKeyId": "AKIAIOSFODNN7EXAMPLE", "Status": "Active",
                   "SecretAccessKey": "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "CreateDate": "2026-01-01"},
                   "label": "ignored", "provider": "gcs", "port": 0})"),
            expected);
  struct Case {
    std::string text;
    AccountFileError error;
  };
  const Case cases[] = {
      {R"({"AccessKey": "AKIA"})", err(Kind::NotAccountFile)},
      {R"({"accesskey": {"AccessKeyId": 5}})", err(Kind::NotText, "accessKeyId")},
      {R"({"accessKey": {"AccessKeyId": "A", "secretaccesskey": null}})", err(Kind::NotText, "secretAccessKey")},
      {R"({"accessKey": {"AccessKeyId": " ", "SecretAccessKey": ""}})", err(Kind::NoSettings)},
      {R"({"version": 3, "accessKey": {"AccessKeyId": "A"}})", newer(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_fails(c.text), c.error);
  }
}

TEST(AccessKeyCsv, RowsCellsAndQuotes) {
  struct Case {
    std::string text;
    std::string key;     // read when no error
    std::string secret;
    std::optional<AccountFileError> error;
  };
  const std::string header = "Access key ID,Secret access key\n";
  const Case cases[] = {
      {header + "AKIA1,sec1\n", "AKIA1", "sec1", {}},
      {header + "AKIA1,sec1", "AKIA1", "sec1", {}},
      {"User name,Secret access key,Password,Access key ID\r\nbob,sec1,pw,AKIA1\r\n", "AKIA1", "sec1", {}},
      {" access KEY id ,SECRET ACCESS KEY\r AKIA1 , sec1 \r", "AKIA1", "sec1", {}},
      {"\xEF\xBB\xBF" + header + "AKIA1,sec1\n", "AKIA1", "sec1", {}},
      {header + "AKIA1,sec1,\"two\nlines, one cell\"\n", "AKIA1", "sec1", {}},
      {"\"Access key ID\",\"Secret access key\"\n\"AKIA1\",\"se,c\"\"1\"\n", "AKIA1", "se,c\"1", {}},
      {header + "AKIA1,  \"a,b\" c\n", "AKIA1", "a,b c", {}},
      {header + "AK\"IA1,s\"\"x\n", "AK\"IA1", "s\"\"x", {}},
      {header + "AKIA1\n", "AKIA1", "", {}},
      {header + "AKIA1,\"unterminated\nrest", "AKIA1", "unterminated\nrest", {}},
      {header, "", "", err(Kind::NoSettings)},
      {header + ",\n", "", "", err(Kind::NoSettings)},
      {header + " , \t\n", "", "", err(Kind::NoSettings)},
      {header + "AKIA1,sec1\nAKIA2,sec2\n", "", "", err(Kind::CsvManyKeys)},
      {header + "\nAKIA1,sec1\n", "", "", err(Kind::CsvManyKeys)},
      {header + "AKIA1,sec1\n\n", "", "", err(Kind::CsvManyKeys)},
      {"", "", "", err(Kind::CsvNotAwsKey)},
      {"Access key ID,Secret\nAKIA1,sec1\n", "", "", err(Kind::CsvNotAwsKey)},
      {"\nAccess key ID,Secret access key\nAKIA1,sec1\n", "", "", err(Kind::CsvNotAwsKey)},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    auto got = af::account_from_access_key_csv(c.text);
    if (c.error) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().text(UiLanguage::English);
    CloudAccount expected = file_defaults();
    expected.access_key = c.key;
    expected.secret_key = c.secret;
    EXPECT_EQ(*got, expected);
  }
}

TEST(ServiceAccount, GoogleKeyFileGivesAPathNeverTheKey) {
  const std::string file = R"({"type": " Service_Account ", "project_id": " my-proj ",
      "private_key": "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n",
      "client_email": " loader@my-proj.iam.gserviceaccount.com "})";
  const af::TransferOutcome got = af::read_import(bytes(file), "keys/sa.json");
  ASSERT_TRUE(std::holds_alternative<af::Account>(got));
  CloudAccount expected = file_defaults();
  expected.s3_type = 2;
  expected.connection_type = 1;
  expected.port = 443;
  expected.endpoint = std::string(af::kGoogleStorageEndpoint);
  expected.label = "my-proj";
  expected.json_file_path = (fs::current_path() / "keys/sa.json").string();
  EXPECT_EQ(std::get<af::Account>(got).account, expected);

  const auto parsed = nlohmann::json::parse(
      R"({"private_key": "k", "client_email": " a@b.example ", "project_id": "  "})");
  EXPECT_EQ(af::account_from_service_account(parsed, "/abs/a.json")->label, "a@b.example");
  EXPECT_EQ(af::account_from_service_account(parsed, "/abs/a.json")->json_file_path, "/abs/a.json");
  for (const char* incomplete : {R"({"private_key": "k"})", R"({"private_key": 1, "client_email": "a"})",
                                 R"({"private_key": "k", "client_email": "\t"})"}) {
    EXPECT_EQ(af::account_from_service_account(nlohmann::json::parse(incomplete), "/a").error(),
              err(Kind::GoogleKeyIncomplete))
        << incomplete;
  }
  // The account file's format wins over a service-account type.
  const af::TransferOutcome both =
      af::read_import(bytes(R"({"format": "haldora-cloud-account", "type": "service_account", "bucket": "b"})"), "x");
  ASSERT_TRUE(std::holds_alternative<af::Account>(both));
  EXPECT_EQ(std::get<af::Account>(both).account.s3_type, 0);
}

TEST(ReadImport, RecognisesEachKindByContent) {
  const std::string sealed = "\xEF\xBB\xBF{\"Format\": \"HALDORA-cloud-account-encrypted\", \"data\": 1}";
  EXPECT_EQ(af::read_import(bytes(sealed), "a.json"),
            af::TransferOutcome(af::Encrypted{std::vector<std::uint8_t>(sealed.begin(), sealed.end())}));

  struct Case {
    std::string text;
    std::variant<std::string, AccountFileError> expected;  // the access key read, or the failure
  };
  const Case cases[] = {
      {R"({"accessKeyId": "JSON1"})", std::string("JSON1")},
      {"User name,Password,Access key ID,Secret access key,Console login link\nbob,,CSV1,sec,https://x\n",
       std::string("CSV1")},
      {R"({"format": " haldora-cloud-account-encrypted", "bucket": "b"})", err(Kind::NotAccountFile)},
      {R"({"format": " haldora-cloud-account ", "type": "service_account", "bucket": "b"})",
       err(Kind::NotAccountFile)},
      {"{\"accessKeyId\": \"A\",\n \"label\": [1, 2", invalid_json(2, 16)},
      {"  [1, 2", invalid_json(1, 8)},
      {"[1, 2]", err(Kind::NotObject)},
      {" 42 ", err(Kind::NotObject)},
      {"\"a, b\"", err(Kind::NotObject)},
      {"null", err(Kind::NotObject)},
      {"a, b\n", err(Kind::CsvNotAwsKey)},
      {"no comma here\r\nbut, here", err(Kind::NotCloudFile)},
      {"\xff, b", err(Kind::NotUtf8)},
      {"", err(Kind::Empty)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const af::TransferOutcome got = af::read_import(bytes(c.text), "/import/file");
    if (const auto* key = std::get_if<std::string>(&c.expected)) {
      ASSERT_TRUE(std::holds_alternative<af::Account>(got));
      EXPECT_EQ(std::get<af::Account>(got).account.access_key, *key);
    } else {
      ASSERT_TRUE(std::holds_alternative<af::Failed>(got));
      EXPECT_EQ(std::get<af::Failed>(got).error, std::get<AccountFileError>(c.expected));
    }
  }
}

TEST(AccountEq, EveryFieldCounts) {
  const std::vector<std::function<void(CloudAccount&)>> changes = {
      [](CloudAccount& a) { a.endpoint += "x"; },
      [](CloudAccount& a) { a.bucket += "x"; },
      [](CloudAccount& a) { a.region += "x"; },
      [](CloudAccount& a) { a.access_key += "x"; },
      [](CloudAccount& a) { a.secret_key += "x"; },
      [](CloudAccount& a) { a.root_certificate += "x"; },
      [](CloudAccount& a) { a.label += "x"; },
      [](CloudAccount& a) { a.json_file_path += "x"; },
      [](CloudAccount& a) { a.aes_key += "x"; },
      [](CloudAccount& a) { a.port += 1; },
      [](CloudAccount& a) { a.status_send_time += 1; },
      [](CloudAccount& a) { a.configuration_check_time += 1; },
      [](CloudAccount& a) { a.firmware_check_time += 1; },
      [](CloudAccount& a) { a.enabled ^= 1; },
      [](CloudAccount& a) { a.automatic_firmware_update ^= 1; },
      [](CloudAccount& a) { a.encrypt_pass ^= 1; },
      [](CloudAccount& a) { a.keep_log_files_on_device ^= 1; },
      [](CloudAccount& a) { a.upload_all_logs_before_sleep ^= 1; },
      [](CloudAccount& a) { a.upload_logs ^= 1; },
      [](CloudAccount& a) { a.lock_encryption_selection ^= 1; },
      [](CloudAccount& a) { a.s3_type ^= 1; },
      [](CloudAccount& a) { a.connection_type ^= 1; },
  };
  const CloudAccount base = full_account();
  EXPECT_TRUE(haldora::editors::cloud::account_eq(base, full_account()));
  for (std::size_t i = 0; i < changes.size(); ++i) {
    CloudAccount changed = base;
    changes[i](changed);
    EXPECT_FALSE(haldora::editors::cloud::account_eq(base, changed)) << "change " << i;
  }
}

TEST(CommonKeyHelpers, SettingsCheckAndTextHelpers) {
  struct Case {
    std::string CloudAccount::*field;  // none: an empty account
    std::string value;
    bool brief;
    bool full;
  };
  const Case cases[] = {
      {nullptr, "", false, false},
      {&CloudAccount::access_key, "A", true, true},
      {&CloudAccount::secret_key, " s ", true, true},
      {&CloudAccount::access_key, " \t\n", false, false},
      {&CloudAccount::bucket, "b", false, true},
      {&CloudAccount::endpoint, "e", false, true},
      {&CloudAccount::json_file_path, "/k.json", false, true},
      {&CloudAccount::region, "r", false, false},
      {&CloudAccount::label, "l", false, false},
      {&CloudAccount::root_certificate, "c", false, false},
  };
  for (const Case& c : cases) {
    CloudAccount a;
    if (c.field != nullptr) a.*c.field = c.value;
    EXPECT_EQ(haldora::common::has_account_settings(a, false), c.brief) << c.value;
    EXPECT_EQ(haldora::common::has_account_settings(a, true), c.full) << c.value;
  }
  EXPECT_EQ(haldora::common::ascii_lowercase_text("AbC-ÄÖ_Z"), "abc-ÄÖ_z");
  EXPECT_EQ(haldora::common::strip_line_ending("a,b\r\n"), "a,b");
  EXPECT_EQ(haldora::common::strip_line_ending("a\n\n"), "a\n");
  EXPECT_EQ(haldora::common::strip_line_ending("a\r"), "a\r");
  EXPECT_EQ(haldora::common::find_comma("ab,c,"), 2u);
  EXPECT_FALSE(haldora::common::find_comma("abc").has_value());
}

// ---- The import job ---------------------------------------------------------

struct ImportJobFixture : ::testing::Test {
  ImportJobFixture() { haldora::file_picker::set_dialog_backend(dialogs); }
  ~ImportJobFixture() override {
    while (dialogs->open_now() > 0) dialogs->answer(std::nullopt);
    haldora::file_picker::set_dialog_backend(nullptr);
  }

  // Starts the job, answers its dialog with `path` and waits for the outcome.
  JobResult run(std::optional<fs::path> path) {
    haldora::file_picker::JobSlot<af::TransferOutcome> slot;
    haldora::file_picker::FileDialog dialog;
    dialog.add_filter("Cloud account (*.zvaccount;*.json;*.csv)", {"zvaccount", "json", "csv"});
    const std::size_t before = dialogs->shown().size();
    haldora::file_picker::spawn_job(slot, context, "Cloud account file", true, af::ImportInputs{dialog},
                                    &af::import_job);
    EXPECT_TRUE(dialogs->wait_shown(before + 1));
    EXPECT_EQ(dialogs->shown().back().dialog, dialog);
    EXPECT_EQ(dialogs->shown().back().op, testkit::gui::FakeDialogs::Op::OpenFile);
    if (path) {
      dialogs->answer(std::vector<fs::path>{*path});
    } else {
      dialogs->answer(std::nullopt);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto got = haldora::file_picker::poll_job(slot, *context)) return *got;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::unexpected(std::string("no outcome"));
  }

  std::shared_ptr<testkit::gui::FakeDialogs> dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  haldora::gui::GuiContextHandle context =
      std::make_shared<haldora::gui::GuiContext>(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
  testkit::TempDir dir;
};

TEST_F(ImportJobFixture, ReadsTheChosenFileAndGivesTheSlotsBack) {
  const auto got = run(dir.write("a.csv", "Access key ID,Secret access key\nAKIA1,sec1\n"));
  ASSERT_TRUE(got.has_value()) << got.error();
  ASSERT_TRUE(std::holds_alternative<af::Account>(*got));
  EXPECT_EQ(std::get<af::Account>(*got).account.access_key, "AKIA1");
  const auto shared = haldora::file_picker::shared_state(*context);
  EXPECT_FALSE(shared->busy.load());
  EXPECT_EQ(shared->pending_jobs.load(), 0u);

  EXPECT_EQ(run(std::nullopt), JobResult(af::Cancelled{}));
  EXPECT_FALSE(shared->busy.load());
}

TEST_F(ImportJobFixture, OnlyRegularFilesAreRead) {
  const fs::path fifo = dir / "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO without a writer would block an ordinary open for ever.
  EXPECT_EQ(run(fifo), JobResult(
                           af::Failed{err(Kind::ReadFailed, "Not a regular file")}));
  fs::create_directory(dir / "folder.json");
  EXPECT_EQ(run(dir / "folder.json"), JobResult(
                                          af::Failed{err(Kind::ReadFailed, "Is a directory")}));
  const std::string sealed = R"({"format": "haldora-cloud-account-encrypted"})";
  EXPECT_EQ(run(dir.write("s.zvaccount", sealed)),
            JobResult(
                af::Encrypted{std::vector<std::uint8_t>(sealed.begin(), sealed.end())}));
}

}  // namespace account_files_test

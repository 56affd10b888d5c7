// The InfluxDB server target: InfluxDB.json (written as Python's json and
// base64 read it, the token sealed for this user), loading it once per run,
// the connection test against the recording HTTP server, and the tab.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "export_options/colours.hpp"
#include "export_options/influxdb.hpp"
#include "fenwyr_core/base64.hpp"
#include "haldora_model/accounts/files.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"

namespace export_options_influxdb_test {

namespace eo = haldora::export_options;
namespace fs = std::filesystem;
using eo::ConnectionTestStatus;
using eo::InfluxDbSettings;

// Binary mode keeps the bytes as they are on disk, which the byte-for-byte comparisons need. A
// file that cannot be opened gives an empty string, not an error.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every test keeps this user's sealing key in a folder of its own.
class InfluxDbTarget : public ::testing::Test {
 protected:
  // The key folder and the settings file lie in two separate temporary folders, so a test can swap
  // the key while the settings file stays where it is.
  void SetUp() override {
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer hold once the variable changes.
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    use_key_folder(keys_.path());
    // The folders above the file are not made here; a save into this path has to create them
    // itself.
    state.influxdb_file = data_ / "Fenwyr Technology" / "Haldora-rs" / "InfluxDB.json";
  }
  // A variable that was unset is not the same as one that was empty. The optional remembers which
  // it was, so the process gets its earlier environment back before the next test.
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }
  static void use_key_folder(const fs::path& folder) { ::setenv("XDG_DATA_HOME", folder.c_str(), 1); }

  // Loads into a new state that shares nothing but the path with the fixture's state. What comes
  // back is therefore from the file or a default, never left over from what the test typed into
  // state.
  eo::ExportWindowState loaded() {
    eo::ExportWindowState fresh;
    fresh.influxdb_file = state.influxdb_file;
    eo::load_influxdb_settings_once(fresh);
    return fresh;
  }

  testkit::TempDir keys_;
  testkit::TempDir data_;
  std::optional<std::string> saved_;
  eo::ExportWindowState state;
};

TEST_F(InfluxDbTarget, FreshStateHasTheLocalServerAndReadsNothing) {
  EXPECT_EQ(state.influxdb.url, "http://localhost:8086");
  EXPECT_EQ(state.influxdb.org, "");
  EXPECT_TRUE(state.influxdb.token.empty());
  EXPECT_EQ(state.test_status, ConnectionTestStatus::Idle);
  EXPECT_FALSE(state.influxdb_loaded);
  EXPECT_FALSE(state.test_job.has_value());
  // No file yet: the defaults, quietly.
  const eo::ExportWindowState fresh = loaded();
  // The flag is set even when there was no file, so a later call in the same run does not look
  // again.
  EXPECT_TRUE(fresh.influxdb_loaded);
  EXPECT_EQ(fresh.influxdb.url, "http://localhost:8086");
  EXPECT_EQ(fresh.test_status, ConnectionTestStatus::Idle);
  EXPECT_EQ(fresh.test_message, "");
}

// The file is what Python writes for the same object, sealed token in
// strict Base64, owner-only, and reads back to the trimmed values.
TEST_F(InfluxDbTarget, FileIsWrittenByteForByteAndReadBack) {
  // All four values carry spaces, so this also shows that saving trims them. The slash at the end
  // of the URL is not trimmed: it belongs to the expected value below.
  state.influxdb = {"  https://influx.example:8086/ ", " acme ", " logs ", "  tok-123  "};
  // An empty optional is success here; a value would be the text of the failure.
  ASSERT_EQ(eo::save_influxdb_settings(state), std::nullopt);
  const fs::path file = *state.influxdb_file;
  const std::string text = read_all(file);
  // Python's json.dumps ends without a newline, so the file must as well.
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.find("tok-123"), std::string::npos);

  const auto document = nlohmann::json::parse(text);
  EXPECT_EQ(document["Url"], "https://influx.example:8086/");
  EXPECT_EQ(document["Org"], "acme");
  EXPECT_EQ(document["Bucket"], "logs");
  // The checks on the token go backwards through the save: Base64 text to sealed bytes, then
  // sealed bytes to the trimmed token. Each step is an ASSERT because the next one dereferences
  // its result.
  const auto sealed = fenwyr_core::base64::decode(document["TokenProtected"].get<std::string>());
  ASSERT_TRUE(sealed.has_value());
  // Unsealing needs the same entropy the save used, and it runs while the key folder set in SetUp
  // is still in place.
  const auto opened = haldora_model::accounts::dpapi_transform(*sealed, eo::kTokenEntropy,
                                                               haldora_model::accounts::Protection::Unprotect);
  ASSERT_TRUE(opened.has_value());
  // Compared without printing: a token never reaches the test output.
  EXPECT_TRUE(std::string(opened->begin(), opened->end()) == "tok-123");

  const fs::path check = data_ / "check.py";
  // The script parses the file, dumps it again with sorted keys and an indent of two, and wants
  // the same bytes back. It also re-encodes the decoded token, which catches Base64 that decodes
  // but is not written in the standard form. The temporary stream is closed at the end of this
  // statement, so the script is complete before Python runs it.
  std::ofstream(check) << "import base64, json, sys\n"
                          "raw = open(sys.argv[1], 'rb').read()\n"
                          "value = json.loads(raw)\n"
                          "again = json.dumps(value, sort_keys=True, indent=2, ensure_ascii=False).encode()\n"
                          "token = value['TokenProtected']\n"
                          "sealed = base64.b64decode(token, validate=True)\n"
                          "ok = again == raw and base64.b64encode(sealed).decode() == token\n"
                          "ok = ok and list(value) == ['Bucket', 'Org', 'TokenProtected', 'Url']\n"
                          "sys.exit(0 if ok else 1)\n";
  // The script turns its verdict into the exit code: 0 when all comparisons held, 1 otherwise.
  EXPECT_EQ(testkit::run_program({testkit::kPython3.string(), check.string(), file.string()}), 0);

  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(info.st_mode & 0777, 0600);

  const eo::ExportWindowState back = loaded();
  EXPECT_EQ(back.influxdb.url, "https://influx.example:8086/");
  EXPECT_EQ(back.influxdb.org, "acme");
  EXPECT_EQ(back.influxdb.bucket, "logs");
  EXPECT_TRUE(back.influxdb.token == "tok-123");
  EXPECT_EQ(back.test_status, ConnectionTestStatus::Idle);
}

TEST_F(InfluxDbTarget, AnotherUsersKeyLoadsEverythingButTheToken) {
  state.influxdb = {"http://10.0.0.5:8086", "acme", "logs", "secret"};
  ASSERT_EQ(eo::save_influxdb_settings(state), std::nullopt);
  testkit::TempDir other;
  // The switch comes after the save, so the token was sealed with the key in the first folder and
  // is now opened with another one.
  use_key_folder(other.path());
  const eo::ExportWindowState back = loaded();
  EXPECT_EQ(back.influxdb.url, "http://10.0.0.5:8086");
  EXPECT_EQ(back.influxdb.org, "acme");
  EXPECT_EQ(back.influxdb.bucket, "logs");
  // A token that cannot be unsealed does not spoil the rest of the load: the other three values
  // are kept, the token is left empty and the failure is told in the test status line.
  EXPECT_TRUE(back.influxdb.token.empty());
  EXPECT_EQ(back.test_status, ConnectionTestStatus::Failed);
  EXPECT_EQ(back.test_message,
            "The saved InfluxDB API token could not be decrypted for this Linux user; enter it again.");
}

// What the reading makes of each file.
TEST_F(InfluxDbTarget, ReadingTable) {
  struct Case {
    const char* text;
    InfluxDbSettings settings;
    ConnectionTestStatus status;
    const char* message_start;
  };
  const std::string path = state.influxdb_file->string();
  // The row with the broken JSON has to stay last, because the check after the loop loads the file
  // which that row leaves on disk.
  for (const Case& c : {
           Case{R"({"Url":"  ","Org":"o","Bucket":"b","TokenProtected":""})", {"http://localhost:8086", "o", "b", ""},
                ConnectionTestStatus::Idle, ""},
           Case{R"({"Url":" http://h:1 ","Org":7,"Extra":true})", {" http://h:1 ", "", "", ""},
                ConnectionTestStatus::Idle, ""},
           Case{R"([1,2])", {"http://localhost:8086", "", "", ""}, ConnectionTestStatus::Idle, ""},
           Case{R"({"Url":"http://h","TokenProtected":"not base64!"})", {"http://h", "", "", ""},
                ConnectionTestStatus::Failed, "The saved InfluxDB API token could not be decrypted"},
           Case{R"({"Url":"http://h","TokenProtected":"AAAA"})", {"http://h", "", "", ""},
                ConnectionTestStatus::Failed, "The saved InfluxDB API token could not be decrypted"},
           Case{"{\"Url\": ", {"http://localhost:8086", "", "", ""}, ConnectionTestStatus::Failed, ""},
       }) {
    fs::create_directories(state.influxdb_file->parent_path());
    // Truncating replaces the previous row's file, and the temporary stream has closed it before
    // the load on the next line.
    std::ofstream(*state.influxdb_file, std::ios::binary | std::ios::trunc) << c.text;
    const eo::ExportWindowState back = loaded();
    EXPECT_EQ(back.influxdb.url, c.settings.url) << c.text;
    EXPECT_EQ(back.influxdb.org, c.settings.org) << c.text;
    EXPECT_EQ(back.influxdb.bucket, c.settings.bucket) << c.text;
    // Compared inside EXPECT_TRUE so that a failure does not print the token.
    EXPECT_TRUE(back.influxdb.token == c.settings.token) << c.text;
    EXPECT_EQ(back.test_status, c.status) << c.text;
    // An empty start matches any message. The text for the broken JSON is checked after the loop,
    // since it begins with the path, which is not known when the table is written.
    EXPECT_TRUE(back.test_message.starts_with(c.message_start)) << back.test_message;
  }
  // Not JSON: the path and the parser's reason.
  EXPECT_TRUE(loaded().test_message.starts_with(path + ": not readable (")) << loaded().test_message;
  // A folder in the file's place cannot be read.
  fs::remove(*state.influxdb_file);
  // The folder is created under the settings file's own name, so the path exists but opening it as
  // a file gives nothing to read.
  fs::create_directories(*state.influxdb_file);
  const eo::ExportWindowState folder = loaded();
  EXPECT_EQ(folder.test_status, ConnectionTestStatus::Failed);
  EXPECT_TRUE(folder.test_message.starts_with(path + ": ")) << folder.test_message;
}

TEST_F(InfluxDbTarget, AnEmptyTokenIsSavedEmptyAndLoadsQuietly) {
  // The token is three spaces, which trimming turns into nothing.
  state.influxdb = {"http://localhost:8086", "o", "b", "   "};
  ASSERT_EQ(eo::save_influxdb_settings(state), std::nullopt);
  // An empty token is written as an empty string and not as a sealed empty value. Loading then has
  // nothing to unseal, which is why the status stays Idle below.
  EXPECT_EQ(nlohmann::json::parse(read_all(*state.influxdb_file))["TokenProtected"], "");
  const eo::ExportWindowState back = loaded();
  EXPECT_TRUE(back.influxdb.token.empty());
  EXPECT_EQ(back.test_status, ConnectionTestStatus::Idle);
}

// The sealing fails (no folder can hold this user's key): the old file
// stays as it was and no temporary file is left beside it.
TEST_F(InfluxDbTarget, AFailedSaveKeepsTheOldFile) {
  state.influxdb = {"http://localhost:8086", "first", "b", ""};
  ASSERT_EQ(eo::save_influxdb_settings(state), std::nullopt);
  // Taken after the first good save; the failed save further down must leave exactly these bytes.
  const std::string before = read_all(*state.influxdb_file);
  // A plain file is used as the data folder, so no key folder can be made below it.
  const fs::path not_a_folder = keys_.write("plain-file", "x");
  use_key_folder(not_a_folder);
  state.influxdb.org = "second";
  // The first save had an empty token. This one has text, so there is something to seal and the
  // missing key matters.
  state.influxdb.token = "tok";
  const auto failure = eo::save_influxdb_settings(state);
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->starts_with("The InfluxDB settings could not be saved: ")) << *failure;
  EXPECT_EQ(read_all(*state.influxdb_file), before);
  const fs::path folder = state.influxdb_file->parent_path();
  // Counts the entries of the folder: the settings file alone gives 1, and a temporary file left
  // behind would make it 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  // A file where the folder should be: the write itself fails.
  eo::ExportWindowState blocked;
  // The parent of this path is a regular file, so neither the folder nor the settings file can be
  // created. The new state has an empty token, so it is not the sealing that stops this save.
  blocked.influxdb_file = not_a_folder / "InfluxDB.json";
  const auto write_failure = eo::save_influxdb_settings(blocked);
  ASSERT_TRUE(write_failure.has_value());
  EXPECT_TRUE(write_failure->starts_with("The InfluxDB settings could not be saved: ")) << *write_failure;
}

TEST_F(InfluxDbTarget, WithoutAPathNothingIsReadOrWritten) {
  state.influxdb_file.reset();
  state.influxdb.org = "typed";
  // A missing path is not a failure: the save reports success without writing.
  EXPECT_EQ(eo::save_influxdb_settings(state), std::nullopt);
  // The load marks the state as loaded and leaves the typed values alone instead of putting the
  // defaults back.
  eo::load_influxdb_settings_once(state);
  EXPECT_TRUE(state.influxdb_loaded);
  EXPECT_EQ(state.influxdb.org, "typed");
}

// Only the first opening of a run reads the file.
TEST_F(InfluxDbTarget, LoadedOncePerRun) {
  state.influxdb = {"http://localhost:8086", "saved", "b", ""};
  ASSERT_EQ(eo::save_influxdb_settings(state), std::nullopt);
  eo::ExportWindowState window;
  window.influxdb_file = state.influxdb_file;
  eo::load_influxdb_settings_once(window);
  EXPECT_EQ(window.influxdb.org, "saved");
  // Typing after the first load stands for the user's edit. The file still says "saved", so a
  // second read would show itself by overwriting this.
  window.influxdb.org = "typed";
  eo::load_influxdb_settings_once(window);
  EXPECT_EQ(window.influxdb.org, "typed");
}

// ---- The connection test against the recording server.

struct Recorded {
  std::string method;
  std::string target;
  // A list and not a map, so the order in which the headers were logged and any repeated names are
  // kept.
  std::vector<std::pair<std::string, std::string>> headers;
  // Gives the first header whose name matches exactly, upper and lower case included. An absent
  // header gives an empty optional, which differs from a header with an empty value.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (k == name) return v;
    }
    return std::nullopt;
  }
};

class ConnectionTest : public ::testing::Test {
 protected:
  // Starts the server with these answers for the three requests.
  void serve(const nlohmann::json& routes) {
    nlohmann::json scenario{{"routes", routes}};
    // The server logs its requests into the test's own folder, where requests() reads them back.
    auto started = testkit::start_http_server(scenario.dump(), dir_ / "requests.log");
    // A fatal assertion leaves just this function, not the test that called it. That is why the
    // tests wrap serve() in ASSERT_NO_FATAL_FAILURE; without it they would go on with no server.
    ASSERT_TRUE(started.has_value()) << started.error();
    server_.emplace(std::move(*started));
    // The port is known once the server runs, so url, and with it settings(), is to be used after
    // serve().
    url = "http://127.0.0.1:" + std::to_string(server_->port());
  }

  // Runs the connection test on the calling thread, so its answer has to be in the channel by the
  // time the call returns. The channel has room for one answer, which is all the test may send.
  eo::ConnectionTestAnswer run(InfluxDbSettings settings, std::optional<std::string> save_failure = std::nullopt) {
    auto [sender, receiver] = fenwyr_core::channel::make_bounded<eo::ConnectionTestAnswer>(1);
    eo::test_influxdb_connection(std::move(settings), std::move(save_failure), std::move(sender));
    // Taken without waiting: an answer that is not there yet counts as a missing one and does not
    // hang the test.
    auto answer = receiver.try_recv();
    EXPECT_TRUE(answer.has_value());
    // A second look must find nothing, since the caller expects one answer for each run.
    EXPECT_FALSE(receiver.try_recv().has_value());
    // A missing answer has already been reported above. The value returned instead is marked as
    // failed, so the caller can carry on without dereferencing an empty optional.
    return answer.value_or(eo::ConnectionTestAnswer{true, "no answer"});
  }

  // The log holds one JSON object on each line, so the result is in the order of the log, and
  // tests can check the sequence of requests by index.
  std::vector<Recorded> requests() const {
    std::vector<Recorded> out;
    std::ifstream in(dir_ / "requests.log");
    for (std::string line; std::getline(in, line);) {
      const auto entry = nlohmann::json::parse(line);
      Recorded r{entry["method"], entry["target"], {}};
      // Each header is logged as a pair, name first and value second.
      for (const auto& h : entry["headers"]) r.headers.emplace_back(h[0], h[1]);
      out.push_back(std::move(r));
    }
    return out;
  }

  // The spaces around organisation, bucket and token must not show up in the requests or messages.
  // Checks such as "Token tok-123" therefore test the trimming too.
  InfluxDbSettings settings() const { return {url, " acme ", " logs ", "  tok-123 "}; }

  static nlohmann::json answer(int status, std::string body) { return {{"status", status}, {"body", std::move(body)}}; }

  testkit::TempDir dir_;
  std::optional<testkit::ServerProcess> server_;
  std::string url;
};

// The version in this body is what a passing message quotes after "InfluxDB". The row "health
// without version" below shows the message when it is not a string.
const nlohmann::json kHealthy = {{"status", 200}, {"body", R"({"status":"pass","version":"v2.7.4"})"}};
const nlohmann::json kListed = {{"status", 200}, {"body", R"({"buckets":[{"name":"logs"}]})"}};
// A lookup that succeeds with no bucket in it does not end the test. It changes how a later 404
// from the write is explained.
const nlohmann::json kEmptyList = {{"status", 200}, {"body", R"({"buckets":[]})"}};
// 204 is the HTTP status for success without a body.
const nlohmann::json kWritten = {{"status", 204}, {"body", ""}};

TEST_F(ConnectionTest, APassingServerAndWhatItWasSent) {
  ASSERT_NO_FATAL_FAILURE(serve({{"/health", kHealthy}, {"/api/v2/buckets", kListed}, {"/api/v2/write", kWritten}}));
  const auto [failed, text] = run(settings());
  EXPECT_FALSE(failed);
  // The names appear trimmed and in quotes, and the address is the one the requests went to.
  EXPECT_EQ(text, "Connected to InfluxDB v2.7.4 at " + url + ". The token can write to bucket \"logs\" of \"acme\".");

  const auto seen = requests();
  // A passing run is three requests in a fixed order: health, bucket lookup, write. The ASSERT
  // protects the indexing below.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/health");
  // The health request goes out without the token, which is first sent with the lookup.
  EXPECT_FALSE(seen[0].header("Authorization").has_value());
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].target, "/api/v2/buckets?name=logs&org=acme");
  // Compared inside EXPECT_TRUE, again so that a failing check does not print the token.
  EXPECT_TRUE(seen[1].header("Authorization") == "Token tok-123");
  EXPECT_EQ(seen[1].header("Accept"), "application/json");
  EXPECT_EQ(seen[2].method, "POST");
  EXPECT_EQ(seen[2].target, "/api/v2/write?org=acme&bucket=logs&precision=ns");
  EXPECT_TRUE(seen[2].header("Authorization") == "Token tok-123");
  EXPECT_EQ(seen[2].header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(seen[2].header("Accept"), "application/json");
  // The write is sent with an empty body, so testing the right to write stores no data. A request
  // without the header is accepted as well, since it also means no body.
  EXPECT_EQ(seen[2].header("Content-Length").value_or("0"), "0");
}

// Each branch of the test, by the server's answers.
TEST_F(ConnectionTest, Branches) {
  struct Case {
    const char* name;
    // Rows list the answers up to the step where the test is expected to stop. A row with just
    // "/health" ends there, while one that reaches the write needs all three.
    nlohmann::json routes;
    // Text of a save that failed before the test. It is added in brackets to a passing message and
    // dropped when the test itself fails, as two rows at the end of the table show.
    std::optional<std::string> save_failure;
    bool failed;
    std::string text;  // {U} stands for the server's address
  };
  // The lookup decides how a 404 from the write reads. After an empty list the bucket alone is
  // named; after a listed bucket, or a lookup refused with 403, both names are in doubt. A 401 or
  // 404 in the lookup ends the test, but a 403 does not, since a token may write without being
  // allowed to read. A 400 from the write passes when the message speaks of points, because the
  // empty body was refused and not the token: "writing requires Points" passes, "bad request"
  // fails.
  const std::vector<Case> cases = {
      {"health not pass",
       {{"/health", answer(503, R"({"status":"fail","message":" starting up "})")}},
       std::nullopt, true,
       "The InfluxDB server at {U} reports it is not ready (status \"fail\"). The server said: starting up"},
      {"health 200 but not pass",
       {{"/health", answer(200, R"({"status":"warn"})")}}, std::nullopt, true,
       "The InfluxDB server at {U} reports it is not ready (status \"warn\")."},
      {"not a server", {{"/health", answer(200, "<html>hello</html>")}}, std::nullopt, true,
       "{U} answered (HTTP 200) but not as an InfluxDB server. Check the address and port."},
      {"status not a string", {{"/health", answer(404, R"({"status":5})")}}, std::nullopt, true,
       "{U} answered (HTTP 404) but not as an InfluxDB server. Check the address and port."},
      {"token refused", {{"/health", kHealthy}, {"/api/v2/buckets", answer(401, R"({"message":"unauthorized"})")}},
       std::nullopt, true,
       "The InfluxDB server refused the API token (401). Check the token. The server said: unauthorized"},
      {"organisation missing",
       {{"/health", kHealthy}, {"/api/v2/buckets", answer(404, R"({"message":"organization not found"})")}},
       std::nullopt, true,
       "Organisation \"acme\" was not found on the server (404). The server said: organization not found"},
      {"other lookup status", {{"/health", kHealthy}, {"/api/v2/buckets", answer(500, "")}}, std::nullopt, true,
       "The InfluxDB server answered HTTP 500."},
      {"empty list then 404",
       {{"/health", kHealthy}, {"/api/v2/buckets", kEmptyList}, {"/api/v2/write", answer(404, "")}}, std::nullopt,
       true, "Bucket \"logs\" was not found in organisation \"acme\". Check the bucket name."},
      {"listed then 404",
       {{"/health", kHealthy}, {"/api/v2/buckets", kListed}, {"/api/v2/write", answer(404, "")}}, std::nullopt,
       true, "Organisation \"acme\" or bucket \"logs\" was not found on the server (404). Check both names."},
      {"403 then 404",
       {{"/health", kHealthy}, {"/api/v2/buckets", answer(403, R"({"message":"read denied"})")},
        {"/api/v2/write", answer(404, "")}},
       std::nullopt, true,
       "Organisation \"acme\" or bucket \"logs\" was not found on the server (404). Check both names."},
      {"write refused", {{"/health", kHealthy}, {"/api/v2/buckets", kListed}, {"/api/v2/write", answer(403, "")}},
       std::nullopt, true,
       "The API token may not write to bucket \"logs\" (403). Give the token write access to it."},
      {"400 mentioning Point passes",
       {{"/health", kHealthy}, {"/api/v2/buckets", kListed},
        {"/api/v2/write", answer(400, R"({"code":"invalid","message":"writing requires Points"})")}},
       std::nullopt, false,
       "Connected to InfluxDB v2.7.4 at {U}. The token can write to bucket \"logs\" of \"acme\"."},
      {"400 without point",
       {{"/health", kHealthy}, {"/api/v2/buckets", kListed},
        {"/api/v2/write", answer(400, R"({"message":"bad request"})")}},
       std::nullopt, true, "The InfluxDB server did not accept the data (HTTP 400). The server said: bad request"},
      {"save failure suffix",
       {{"/health", kHealthy}, {"/api/v2/buckets", kListed}, {"/api/v2/write", kWritten}},
       "The InfluxDB settings could not be saved: disk full", false,
       "Connected to InfluxDB v2.7.4 at {U}. The token can write to bucket \"logs\" of \"acme\". (The InfluxDB "
       "settings could not be saved: disk full)"},
      {"a failure drops the save failure", {{"/health", answer(200, "no")}}, "The InfluxDB settings could not be "
       "saved: disk full", true, "{U} answered (HTTP 200) but not as an InfluxDB server. Check the address and port."},
      {"health without version",
       {{"/health", answer(200, R"({"status":"pass","version":7})")}, {"/api/v2/buckets", kListed},
        {"/api/v2/write", kWritten}},
       std::nullopt, false, "Connected to InfluxDB at {U}. The token can write to bucket \"logs\" of \"acme\"."},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(serve(c.routes));
    std::string expected = c.text;
    // The address differs with each started server, so it is filled in here. One replacement is
    // enough, as no text holds the mark twice; 3 is the length of "{U}".
    if (const auto at = expected.find("{U}"); at != std::string::npos) expected.replace(at, 3, url);
    const auto [failed, text] = run(settings(), c.save_failure);
    EXPECT_EQ(failed, c.failed) << c.name;
    EXPECT_EQ(text, expected) << c.name;
    // No message, passing or failing, may contain the token.
    EXPECT_EQ(text.find("tok-123"), std::string::npos) << c.name;
    // Stops this row's server before the next one is started.
    server_.reset();
  }
}

// Only the health request follows a redirect: the token never goes where
// a redirect points.
TEST_F(ConnectionTest, RedirectsAreFollowedOnlyForHealth) {
  const nlohmann::json to_health = {{"status", 302}, {"headers", {{"Location", "/real-health"}}}, {"body", ""}};
  const nlohmann::json to_list = {{"status", 307}, {"headers", {{"Location", "/real-buckets"}}}, {"body", ""}};
  // The target of the lookup's redirect would answer with a good list. If it were followed, the
  // result would not be the 307 reported below.
  ASSERT_NO_FATAL_FAILURE(serve({{"/health", to_health}, {"/real-health", kHealthy}, {"/api/v2/buckets", to_list},
         {"/real-buckets", kListed}}));
  const auto [failed, text] = run(settings());
  EXPECT_TRUE(failed);
  EXPECT_EQ(text, "The InfluxDB server answered HTTP 307.");
  const auto seen = requests();
  // The three requests are health, its redirect target and the lookup. Nothing was sent to
  // "/real-buckets", and the write was not tried.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].target, "/real-health");
  EXPECT_EQ(seen[2].target, "/api/v2/buckets?name=logs&org=acme");
}

TEST_F(ConnectionTest, TrailingSlashesGiveOneSlashBeforeHealth) {
  ASSERT_NO_FATAL_FAILURE(serve({{"/health", kHealthy}, {"/api/v2/buckets", kListed}, {"/api/v2/write", kWritten}}));
  InfluxDbSettings s = settings();
  // Spaces and slashes together: the spaces have to go first for the three slashes to be at the
  // end. Simply adding "/health" would otherwise ask for "////health".
  s.url = " " + url + "/// ";
  const auto [failed, text] = run(s);
  EXPECT_FALSE(failed) << text;
  const auto seen = requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].target, "/health");
  // The message shows the address without the extra slashes too.
  EXPECT_NE(text.find(" at " + url + ". "), std::string::npos) << text;
}

TEST_F(ConnectionTest, IncompleteSettingsAndNoServer) {
  // The bucket is blank, so the answer is the request to fill it in and not one about reaching a
  // server. It is the same text the export window shows for a server target without a bucket.
  EXPECT_EQ(run({"http://localhost:8086", "acme", " ", "t"}),
            (eo::ConnectionTestAnswer{true, "Enter the bucket on the InfluxDB server tab"}));
  // A port nobody listens on.
  ASSERT_NO_FATAL_FAILURE(serve({}));
  // Starting a server and stopping it again gives a port that was free a moment ago. The address
  // is copied before the server goes.
  const std::string gone = url;
  server_.reset();
  const auto [failed, text] = run({gone, "acme", "logs", "t"});
  EXPECT_TRUE(failed);
  // The words between this start and the ending below are the reason for the failed connection,
  // which can differ, so they are not compared.
  EXPECT_TRUE(text.starts_with("Could not reach the InfluxDB server at " + gone + ": ")) << text;
  EXPECT_TRUE(text.ends_with(". Check the server URL and that InfluxDB is running.")) << text;
}

// A server that never answers ends the test after the request's 8 seconds.
TEST_F(ConnectionTest, ASilentServerFailsAfterEightSeconds) {
  // The answer is held back longer than the request may take, so the body never plays a part.
  ASSERT_NO_FATAL_FAILURE(serve({{"/health", {{"status", 200}, {"body", "{}"}, {"stall_before", 30}}}}));
  // The steady clock is not moved by changes to the system time, which could falsify the measured
  // span.
  const auto started = std::chrono::steady_clock::now();
  const auto [failed, text] = run(settings());
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(failed);
  EXPECT_TRUE(text.starts_with("Could not reach the InfluxDB server at " + url + ": ")) << text;
  // The lower bound sits half a second below the 8 seconds, and the upper one leaves room for a
  // slow machine. An early end would mean that the request failed for another reason than the
  // timeout.
  EXPECT_GE(took, std::chrono::milliseconds(7500));
  EXPECT_LT(took, std::chrono::seconds(25));
}

// ---- The job and the tab.

TEST_F(ConnectionTest, TheJobAnswersThroughTheWindowsPoll) {
  ASSERT_NO_FATAL_FAILURE(serve({{"/health", kHealthy}, {"/api/v2/buckets", kListed}, {"/api/v2/write", kWritten}}));
  testkit::TempDir data;
  eo::ExportWindowState window;
  window.influxdb_file = data / "InfluxDB.json";
  window.influxdb = settings();
  // Begins as Failed so that the Idle checked below proves that starting a test clears the old
  // result.
  window.test_status = ConnectionTestStatus::Failed;
  testkit::gui::FormHarness ui;
  // Saves the settings, clears the status and puts the running job into test_job. The result
  // reaches the state later, through the poll.
  eo::start_connection_test(window);
  ASSERT_TRUE(window.test_job.has_value());
  EXPECT_EQ(window.test_status, ConnectionTestStatus::Idle);
  // The click saved the settings first.
  EXPECT_TRUE(fs::exists(*window.influxdb_file));
  // Polls as the window would on each frame, up to 500 times with pauses of 10 ms, so about five
  // seconds. The loop ends early once the poll has taken the answer and cleared test_job.
  for (int i = 0; i < 500 && window.test_job; ++i) {
    eo::poll_connection_test(window, ui.context());
    if (window.test_job) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(window.test_job.has_value());
  EXPECT_EQ(window.test_status, ConnectionTestStatus::Passed);
  EXPECT_TRUE(window.test_message.starts_with("Connected to InfluxDB v2.7.4 at ")) << window.test_message;
}

TEST(ConnectionTestJob, AJobThatEndsWithoutAnswering) {
  testkit::gui::FormHarness ui;
  eo::ExportWindowState window;
  {
    // The sender belongs to this block and the receiver moves into the window, so the end of the
    // block is the moment the job goes away without an answer.
    auto [sender, receiver] = fenwyr_core::channel::make_bounded<eo::ConnectionTestAnswer>(1);
    window.test_job.emplace(std::move(receiver));
    // With the sender alive an empty channel means that the job is still working, so the poll must
    // keep it.
    eo::poll_connection_test(window, ui.context());
    EXPECT_TRUE(window.test_job.has_value());
  }
  // Now the sender is gone and no answer can come. The poll has to tell this from mere waiting, or
  // the window would show a running test for good.
  eo::poll_connection_test(window, ui.context());
  EXPECT_FALSE(window.test_job.has_value());
  EXPECT_EQ(window.test_status, ConnectionTestStatus::Failed);
  EXPECT_EQ(window.test_message, eo::kTestStopped);
}

// The status line's colour by the state, the warning for a token sent in
// plain text to another machine, and typing into the boxes.
TEST(InfluxDbTab, StatusColoursAndInsecureWarning) {
  testkit::gui::FormHarness ui;
  const ImRect page({10.0f, 30.0f}, {687.0f, 330.0f});
  struct Case {
    std::string url;
    ConnectionTestStatus status;
    // Whether the tab must draw anything in the error, passed and warning colours.
    bool red, green, warning;
  };
  for (const Case& c : {Case{"http://localhost:8086", ConnectionTestStatus::Idle, false, false, false},
                        Case{"http://127.0.0.1:8086", ConnectionTestStatus::Failed, true, false, false},
                        Case{"https://influx.example", ConnectionTestStatus::Passed, false, true, false},
                        Case{"http://influx.example:8086", ConnectionTestStatus::Idle, false, false, true}}) {
    eo::ExportWindowState window;
    // Without a path the tab has no file to load, so the URL from the row is the one drawn.
    window.influxdb_file.reset();
    window.influxdb.url = c.url;
    window.test_status = c.status;
    window.test_message = "a result";
    const ImDrawData& data = ui.frame([&](haldora::gui::DrawArea& area) { eo::influxdb_tab(window, area, page); });
    // A colour counts as shown when at least one vertex of the frame has it.
    EXPECT_EQ(testkit::gui::vertices_of(data, eo::kErrorColour).count > 0, c.red) << c.url;
    EXPECT_EQ(testkit::gui::vertices_of(data, eo::kPassedColour).count > 0, c.green) << c.url;
    EXPECT_EQ(testkit::gui::vertices_of(data, eo::kWarningColour).count > 0, c.warning) << c.url;
  }
}

TEST(InfluxDbTab, TypingEditsTheSettingsAndSavesNothing) {
  testkit::gui::FormHarness ui;
  testkit::TempDir data;
  const ImRect page({10.0f, 30.0f}, {687.0f, 330.0f});
  eo::ExportWindowState window;
  window.influxdb_file = data / "InfluxDB.json";
  const auto draw = [&](haldora::gui::DrawArea& area) { eo::influxdb_tab(window, area, page); };
  // Offsets are from the page's corner, so the click lands at (110, 107). They follow the tab's
  // layout and have to be changed along with it.
  ui.click({page.Min.x + 100.0f, page.Min.y + 77.0f}, draw);  // the organisation box
  ui.headless().type("acme");
  // Typed text reaches the box when a frame is drawn, so this one must come before the click moves
  // the focus to the token box.
  ui.frame(draw);
  ui.click({page.Min.x + 100.0f, page.Min.y + 163.0f}, draw);  // the token box
  ui.headless().type("s3cret");
  ui.frame(draw);
  ui.frame(draw);
  EXPECT_EQ(window.influxdb.org, "acme");
  EXPECT_TRUE(window.influxdb.token == "s3cret");
  // Typing changes the state in memory; the file is left to the steps that save, such as starting
  // the connection test.
  EXPECT_FALSE(fs::exists(*window.influxdb_file));
}

}  // namespace export_options_influxdb_test

/*
 * Keeps the InfluxDB target of the export window: loads and saves it as JSON with an encrypted
 * token, tests it against the server and draws its tab. The window state holds the settings, and
 * the tab's boxes edit them in place. A click on Test saves them and hands a copy to a worker,
 * which sends its answer back over a channel; polling on later frames turns that answer into the
 * status and text the tab shows. While a test job exists no second one starts, and the job is
 * dropped once its answer or its end is seen.
 */
#include "export_options/influxdb.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "export_options/colours.hpp"
#include "fenwyr_core/base64.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/common/files.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/accounts/files.hpp"
#include "haldora_services/http.hpp"
#include "haldora_services/influxdb.hpp"
#include "platform/atomic_file.hpp"
#include "platform/key_store.hpp"
#include "platform/system_names.hpp"
#include "platform/worker.hpp"

namespace haldora::export_options {

namespace fs = std::filesystem;
namespace wf = editors::winforms;
namespace influx = haldora_services::influxdb;
namespace http = haldora_services::http;
namespace accounts = haldora_model::accounts;
using fenwyr_core::unicode::trim;

namespace {

// Applies to each request alone; a test makes up to three, one after another.
constexpr std::chrono::seconds kRequestTimeout{8};
constexpr std::uint64_t kAnswerLimit = 67'108'864;

constexpr std::string_view kTestHint =
    "Test checks that the server answers and that the token can write to the bucket, without writing data.";
constexpr std::string_view kTestRunning = "Testing the connection…";
constexpr std::string_view kNote =
    "Each value is written as <logger serial>,signal=<name> measurement=<value> with its UTC time, as in the "
    "InfluxDB CSV. The settings are kept for this {user}, the token encrypted.";

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t b = bytes[i];
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      // Leads start at C2 because C0 and C1 could only spell overlong forms of ASCII.
      extra = 1;
      code = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      code = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      code = b & 0x07;
    } else {
      return false;
    }
    // The lead and its `extra` followers must all be there: E2 82 at the end leaves 2 bytes where
    // 3 are needed.
    if (bytes.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      // Each follower adds six bits: E2 82 AC runs 0x02, 0x82, 0x20AC.
      code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

// A missing member and one of another type both read as empty, so a damaged file loses single
// fields instead of failing to load.
std::string string_member(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The token of the file, or none when it cannot be opened for this user.
std::optional<std::string> open_token(const std::string& stored) {
  const auto sealed = fenwyr_core::base64::decode(stored);
  if (!sealed) return std::nullopt;
  // The entropy must be the one used when saving; with another one the data does not open.
  auto plain = accounts::dpapi_transform(*sealed, kTokenEntropy, accounts::Protection::Unprotect);
  if (!plain) return std::nullopt;
  std::optional<std::string> token;
  if (valid_utf8(*plain)) token.emplace(plain->begin(), plain->end());
  // The decrypted buffer is wiped whether or not it held valid UTF-8; the returned string is the
  // copy that lives on.
  platform::key_store::wipe(plain->data(), plain->size());
  return token;
}

// The requests of the test are all made here, so that each carries the timeout and the answer
// limit.
http::HttpRequest request(std::string method, std::string url) {
  http::HttpRequest r(std::move(method), std::move(url));
  r.timeout = kRequestTimeout;
  r.max_answer_bytes = kAnswerLimit;
  return r;
}

std::optional<nlohmann::json> parse_json(std::span<const std::uint8_t> body) {
  // Exceptions are turned off, so bad JSON comes back as a discarded value. An answer that is not
  // JSON is an expected case here, for example a web page from another kind of server.
  nlohmann::json value = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// The whole test; the answer is (is failure, text).
ConnectionTestAnswer run_test(const InfluxDbSettings& settings) {
  const auto fail = [](std::string text) { return ConnectionTestAnswer{true, std::move(text)}; };
  // Checked before any request, so bad settings cost no network wait.
  if (auto valid = influx::validate_settings(settings); !valid) return fail(valid.error());
  const std::string url = influx::trimmed_url(settings.url);
  const std::string org(trim(settings.org));
  const std::string bucket(trim(settings.bucket));
  std::string token = influx::token_header_value(settings.token);
  // The header text holds the token; it goes with the test, wiped.
  struct TokenWipe {
    std::string& text;
    // Runs on each way out of the test. The whole capacity is wiped, which also covers bytes
    // beyond the current length; being declared after the token, this object is destroyed while
    // the string still exists.
    ~TokenWipe() { platform::key_store::wipe(text.data(), text.capacity()); }
  } const wipe_token{token};

  // The health answer tells an InfluxDB server from anything else on the port.
  auto health = http::execute(request("GET", url + "/health"));
  if (!health) return fail(influx::unreachable_text(url, health.error()));
  std::string version;
  {
    const auto body = parse_json(health->body);
    const nlohmann::json* status = nullptr;
    if (body && body->is_object()) {
      const auto it = body->find("status");
      if (it != body->end() && it->is_string()) status = &*it;
    }
    if (status == nullptr) {
      return fail(fmt::format("{} answered (HTTP {}) but not as an InfluxDB server. Check the address and port.", url,
                              health->status));
    }
    const std::string said = status->get<std::string>();
    if (health->status != 200 || said != "pass") {
      return fail(influx::error_message_text(
          fmt::format("The InfluxDB server at {} reports it is not ready (status \"{}\").", url, said), health->body));
    }
    // A status was found, so `body` holds an object here. The leading space belongs to the
    // version, so the final text also reads well without one.
    if (const auto it = body->find("version"); it != body->end() && it->is_string()) {
      version = " " + it->get<std::string>();
    }
  }

  // The bucket lookup; a token without read rights answers 403 and the
  // write below still decides.
  http::HttpRequest lookup = request("GET", fmt::format("{}/api/v2/buckets?name={}&org={}", url,
                                                        influx::percent_encode(settings.bucket),
                                                        influx::percent_encode(settings.org)));
  lookup = http::header_owned(std::move(lookup), "Authorization", token);
  lookup = http::header(std::move(lookup), "Accept", "application/json");
  auto listed = http::execute(lookup);
  if (!listed) return fail(influx::unreachable_text(url, listed.error()));
  // Stays true when the answer's body cannot be read. Clearing it does not end the test; it only
  // picks the message for a 404 from the write below.
  bool bucket_may_exist = true;
  if (listed->status == 200 || listed->status == 403) {
    if (const auto body = parse_json(listed->body); body && influx::answer_lists_bucket(*body) == 0) {
      bucket_may_exist = false;
    }
  } else if (listed->status == 404) {
    return fail(influx::error_message_text(
        fmt::format("Organisation \"{}\" was not found on the server (404).", org), listed->body));
  } else {
    return fail(influx::status_text(settings, *listed));
  }

  // An empty write: the server checks the token's write right and writes nothing.
  http::HttpRequest write = request("POST", influx::write_url(settings));
  write = http::header_owned(std::move(write), "Authorization", token);
  write = http::header(std::move(write), "Content-Type", "text/plain; charset=utf-8");
  write = http::header(std::move(write), "Accept", "application/json");
  auto written = http::execute(write);
  if (!written) return fail(influx::unreachable_text(url, written.error()));
  const bool accepted = written->status >= 200 && written->status <= 299;
  const auto message = influx::error_message(written->body);
  // A 400 whose message mentions a point counts as success: the server is then taken to object to
  // the empty body, not to the token.
  if (accepted || (written->status == 400 && message && influx::mentions_point(*message))) {
    return {false, fmt::format("Connected to InfluxDB{} at {}. The token can write to bucket \"{}\" of \"{}\".",
                               version, url, bucket, org)};
  }
  // Two findings have to agree before the bucket is called missing: the lookup did not list it and
  // the write answered 404. Other refusals get the general text for their code.
  if (written->status == 404 && !bucket_may_exist) {
    return fail(fmt::format("Bucket \"{}\" was not found in organisation \"{}\". Check the bucket name.", bucket, org));
  }
  return fail(influx::status_text(settings, *written));
}

gui::FontId tab_font(gui::DrawArea& area) {
  return wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
}

void tab_label(gui::DrawArea& area, ImVec2 at, std::string_view text) {
  wf::paint_text_aligned(area, ImRect(at, {at.x + 600.0f, at.y + 13.0f}), text, tab_font(area), wf::rgb(0x000000),
                         wf::alignment(0, 0));
}

void tab_box(gui::DrawArea& area, ImVec2 at, float width, std::string& text, std::optional<std::string_view> hint,
             bool masked) {
  wf::TextBoxStyle style;
  style.text = &text;
  style.hint = hint;
  style.password = masked;
  wf::text_box(area, style, ImRect(at, {at.x + width, at.y + 20.0f}));
}

}  // namespace

InfluxDbSettings default_influxdb_settings() {
  InfluxDbSettings settings;
  settings.url = std::string(influx::kExampleUrl);
  return settings;
}

std::optional<fs::path> influxdb_file_path() {
  auto folder = common::app_data_dir();
  if (!folder) return std::nullopt;
  return *folder / kInfluxDbFileName;
}

std::string token_unreadable_text() {
  return fmt::format("The saved InfluxDB API token could not be decrypted for this {}; enter it again.",
                     platform::system_names::kUser);
}

void load_influxdb_settings(ExportWindowState& state) {
  // Defaults go in first and the file's values only at the very end, so each early return leaves
  // complete default settings.
  state.influxdb = default_influxdb_settings();
  state.test_status = ConnectionTestStatus::Idle;
  state.test_message.clear();
  if (!state.influxdb_file) return;
  const fs::path& path = *state.influxdb_file;
  const auto failed = [&](std::string text) {
    state.test_status = ConnectionTestStatus::Failed;
    state.test_message = std::move(text);
  };
  auto bytes = platform::atomic_file::read_file(path);
  if (!bytes) {
    // No file yet is not an error: the defaults stay and nothing is reported.
    if (bytes.error() == std::errc::no_such_file_or_directory) return;
    failed(fmt::format("{}: {}", path.string(), bytes.error().message()));
    return;
  }
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(*bytes);
  } catch (const nlohmann::json::exception& error) {
    failed(fmt::format("{}: not readable ({})", path.string(), error.what()));
    return;
  }
  // JSON of another kind, such as an array, is treated as an empty object: example address, other
  // fields empty, no message.
  if (!document.is_object()) document = nlohmann::json::object();

  InfluxDbSettings read;
  read.url = string_member(document, "Url");
  if (trim(read.url).empty()) read.url = std::string(influx::kExampleUrl);
  read.org = string_member(document, "Org");
  read.bucket = string_member(document, "Bucket");
  const std::string stored = string_member(document, "TokenProtected");
  if (!stored.empty()) {
    if (auto token = open_token(stored)) {
      read.token = std::move(*token);
    } else {
      // The address, organisation and bucket are still taken over; only the token stays empty, and
      // the message asks for it again.
      failed(token_unreadable_text());
    }
  }
  state.influxdb = std::move(read);
}

void load_influxdb_settings_once(ExportWindowState& state) {
  if (state.influxdb_loaded) return;
  // Set before loading, so a failed load is not tried again and later calls do not overwrite what
  // the user has typed.
  state.influxdb_loaded = true;
  if (state.influxdb_file) load_influxdb_settings(state);
}

std::optional<std::string> save_influxdb_settings(const ExportWindowState& state) {
  // Without a file there is nothing to save, which answers like a success.
  if (!state.influxdb_file) return std::nullopt;
  const auto failure = [](std::string_view reason) {
    return fmt::format("The InfluxDB settings could not be saved: {}", reason);
  };
  const InfluxDbSettings& settings = state.influxdb;
  std::string sealed_text;
  // A blank token is not encrypted: TokenProtected is written as an empty string, which the load
  // takes as no token and not as an unreadable one.
  if (const std::string_view token = trim(settings.token); !token.empty()) {
    auto sealed = accounts::dpapi_transform(bytes_of(token), kTokenEntropy, accounts::Protection::Protect);
    if (!sealed) return failure(sealed.error().text());
    sealed_text = fenwyr_core::base64::encode(*sealed);
  }
  // An object keeps its members sorted by name, which is the file's order.
  nlohmann::json document = nlohmann::json::object();
  document["Bucket"] = std::string(trim(settings.bucket));
  document["Org"] = std::string(trim(settings.org));
  document["TokenProtected"] = sealed_text;
  document["Url"] = std::string(trim(settings.url));
  std::string text;
  try {
    // dump throws on text that is not valid UTF-8; the catch turns that into a save failure for
    // the user.
    text = document.dump(2);
  } catch (const nlohmann::json::exception& error) {
    return failure(error.what());
  }
  if (auto written = accounts::write_file_atomically(*state.influxdb_file, text,
                                                     platform::atomic_file::FileMode::OwnerOnly);
      !written) {
    return failure(written.error().text());
  }
  return std::nullopt;
}

// Meant for the worker, as its requests block. The settings come by value, so edits in the window
// during the test do not reach it.
void test_influxdb_connection(InfluxDbSettings settings, std::optional<std::string> save_failure,
                              fenwyr_core::channel::Sender<ConnectionTestAnswer> answer) {
  ConnectionTestAnswer result = run_test(settings);
  // A failed test reports only its own reason; a passed one carries the save failure in brackets
  // after its text, so it is not lost.
  if (!result.first && save_failure) result.second = fmt::format("{} ({})", result.second, *save_failure);
  answer.send(std::move(result));
}

void start_connection_test(ExportWindowState& state) {
  if (state.test_job) return;
  // Saved before the test and whatever its outcome; a failed save does not stop the test but
  // travels with it.
  std::optional<std::string> saved = save_influxdb_settings(state);
  auto [sender, receiver] = fenwyr_core::channel::make_bounded<ConnectionTestAnswer>(1);
  // A test that cannot start or throws answers with its reason, so the
  // button leaves its busy state.
  platform::worker::start_worker(
      "Connection test",
      [settings = state.influxdb, saved = std::move(saved), sender]() mutable {
        test_influxdb_connection(std::move(settings), std::move(saved), std::move(sender));
      },
      [sender](std::string text) {
        ConnectionTestAnswer answer{false, std::move(text)};
        sender.try_send(answer);
      });
  state.test_job.emplace(std::move(receiver));
  // Takes the previous result off the tab; its text stays in the state but is shown only with
  // Passed or Failed.
  state.test_status = ConnectionTestStatus::Idle;
}

void poll_connection_test(ExportWindowState& state, gui::GuiContext& context) {
  if (!state.test_job) return;
  // Looked at before the drained check, so an answer that was sent is not lost when the worker has
  // already ended.
  if (auto answer = state.test_job->try_recv()) {
    state.test_status = answer->first ? ConnectionTestStatus::Failed : ConnectionTestStatus::Passed;
    state.test_message = std::move(answer->second);
    state.test_job.reset();
    return;
  }
  // The channel ended without an answer. The job has to go here too, or the button would stay
  // disabled.
  if (state.test_job->drained()) {
    state.test_status = ConnectionTestStatus::Failed;
    state.test_message = std::string(kTestStopped);
    state.test_job.reset();
    return;
  }
  // Asks for another frame, so the answer is picked up without waiting for user input.
  context.request_repaint_after(std::chrono::milliseconds(100));
}

void influxdb_tab(ExportWindowState& state, gui::DrawArea& area, const ImRect& page) {
  const float l = page.Min.x;
  const float t = page.Min.y;
  // Box width with an 80-pixel floor: a page 400 wide gives 364. The status and the note are sized
  // from it to end on the same right edge, at l + 12 + b, unless the page is so narrow that the
  // status takes its own minimum of 40.
  const float b = std::max(page.GetWidth() - 36.0f, 80.0f);
  InfluxDbSettings& settings = state.influxdb;

  // The labels are shown as they stand in either language.
  tab_label(area, {l + 9.0f, t + 8.0f}, "Server URL");
  tab_box(area, {l + 12.0f, t + 24.0f}, b, settings.url, influx::kExampleUrl, false);
  tab_label(area, {l + 9.0f, t + 51.0f}, "Organisation (name or ID)");
  tab_box(area, {l + 12.0f, t + 67.0f}, b, settings.org, std::nullopt, false);
  tab_label(area, {l + 9.0f, t + 94.0f}, "Bucket");
  tab_box(area, {l + 12.0f, t + 110.0f}, b, settings.bucket, std::nullopt, false);
  tab_label(area, {l + 9.0f, t + 137.0f}, "API token (needs write access to the bucket)");
  tab_box(area, {l + 12.0f, t + 153.0f}, b, settings.token, std::nullopt, true);

  const bool running = state.test_job.has_value();
  {
    // A child area, so that disabling reaches the button alone and the boxes stay editable during
    // a test.
    gui::DrawArea scope = area.child(area.rect(), area.make_id("influxdb-test"));
    if (running) scope.disable();
    wf::ButtonStyle style;
    const std::string caption(i18n::tr("Test"));
    style.text = caption;
    const ImVec2 at{l + 12.0f, t + 186.0f};
    if (wf::button(scope, style, ImRect(at, {at.x + 75.0f, at.y + 23.0f})).clicked && scope.enabled()) {
      start_connection_test(state);
    }
  }

  const ImVec2 status_at{l + 95.0f, t + 186.0f};
  const ImRect status(status_at, {status_at.x + std::max(b - 83.0f, 40.0f), status_at.y + 48.0f});
  // Asks the state again rather than `running`, so a click in this frame shows the running text at
  // once.
  if (state.test_job) {
    wf::paint_caption(area, status, i18n::tr(kTestRunning), kGreyText);
  } else if (state.test_status == ConnectionTestStatus::Passed) {
    wf::paint_caption(area, status, state.test_message, kPassedColour);
  } else if (state.test_status == ConnectionTestStatus::Failed) {
    wf::paint_caption(area, status, state.test_message, kErrorColour);
  } else {
    wf::paint_caption(area, status, i18n::tr(kTestHint), kGreyText);
  }

  const ImVec2 note_at{l + 9.0f, t + 238.0f};
  const std::string note =
      fmt::format(fmt::runtime(i18n::tr(kNote)), fmt::arg("user", i18n::tr(platform::system_names::kUser)));
  wf::paint_caption(area, ImRect(note_at, {note_at.x + b + 3.0f, note_at.y + 45.0f}), note, kGreyText);
  // A token sent in plain text to another machine can be read on the way:
  // said under the note while the address asks for it.
  if (const auto warning = influx::insecure_target_warning(settings)) {
    // The note's height depends on how it wraps, so it is laid out at the width it was painted
    // with, and the warning starts 4 pixels below it.
    const auto laid = wf::layout_text(area.context(), note, tab_font(area), kGreyText, true, b + 3.0f);
    const ImVec2 at{note_at.x, note_at.y + laid.size.y + 4.0f};
    wf::paint_caption(area, ImRect(at, {at.x + b + 3.0f, at.y + 30.0f}), i18n::tr(*warning), kWarningColour);
  }
}

}  // namespace haldora::export_options

/*
 * Builds the logger catalogue of a bucket over a replaceable set of bucket requests. A full
 * listing probes the bucket, pages through its top level for logger folders, fetches their status
 * objects in parallel, lists the open uploads once, and then builds the entries in parallel.
 * Re-reading one logger takes the same building step with requests for that folder alone. The job
 * functions wrap these paths so that a result or an error text reaches the cell even when
 * something throws. Reads of single status values go through one lookup that ignores letter case.
 */
#include "cloud_browser/data.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "fenwyr_core/common.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "haldora_services/s3/answers.hpp"
#include "kolven_link/model.hpp"
#include "platform/worker.hpp"

namespace haldora::cloud_browser {

namespace s3 = haldora_services::s3;

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's text and must not outlive it.
std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Folds the letters A to Z only and compares byte by byte, so the result does not depend on the
// locale.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The value of the first key of the list that a member has.
const nlohmann::json* find_member(const std::optional<StatusMembers>& status,
                                  std::initializer_list<std::string_view> keys) {
  if (!status) return nullptr;
  // The key list is the outer loop, so its order decides and not the order of the members: with
  // both "fw_ver" and "FirmwareVersion" present, the key listed first wins.
  for (const auto key : keys) {
    for (const auto& [name, value] : *status) {
      if (equals_ignoring_case(name, key)) return &value;
    }
  }
  return nullptr;
}

UtcTime utc_of(std::chrono::sys_seconds t) { return std::chrono::time_point_cast<std::chrono::nanoseconds>(t); }

UtcTime utc_now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

// Runs `work(i)` for every index below n on min(n, 8) threads that claim
// indices from one counter. The first failure of a worker is rethrown once
// every worker has ended.
template <class Work>
void run_pool(std::size_t n, Work&& work) {
  constexpr std::size_t kWorkers = 8;
  std::atomic<std::size_t> next{0};
  std::mutex failure_lock;
  std::exception_ptr failure;
  auto worker = [&] {
    try {
      // Each fetch_add hands out a different index, so no two workers get the same one and a
      // `work` that writes only to its own slot needs no lock. A worker whose `work` throws leaves
      // this loop and claims nothing more; the others go on, but indices may stay undone if all of
      // them fail.
      for (std::size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) work(i);
    } catch (...) {
      std::lock_guard lock(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  const std::size_t count = std::min(n, kWorkers);
  threads.reserve(count);
  std::string refusal;
  for (std::size_t i = 0; i < count; ++i) {
    std::thread started = platform::worker::start_joinable_worker(
        "Cloud listing", worker, [&refusal](std::string text) { refusal = std::move(text); });
    // A thread that cannot be started: the ones running finish the work.
    if (!started.joinable()) break;
    threads.push_back(std::move(started));
  }
  // The workers refer to the locals of this function, so each started one must be joined before it
  // returns or throws.
  for (std::thread& thread : threads) thread.join();
  // With no thread started nothing has run, so the refusal text becomes the error. With n equal to
  // 0 there was nothing to start and the call simply returns.
  if (threads.empty() && n > 0) throw std::runtime_error(refusal);
  if (failure) std::rethrow_exception(failure);
}

std::string stopped(std::exception_ptr failure) {
  return "Stopped unexpectedly: " + haldora_services::panic_message(std::move(failure));
}

// Forwards each request to one client. The listing calls the same object from several pool threads
// at once, so whatever is added here has to stand concurrent calls.
class S3BucketOperations final : public BucketOperations {
 public:
  explicit S3BucketOperations(s3::S3Client client) : client_(std::move(client)) {}
  std::string bucket() const override { return client_.bucket; }
  ProbeResult probe() override { return s3::probe_bucket(client_); }
  std::expected<std::string, std::string> root_page(std::optional<std::string_view> token) override {
    std::vector<s3::QueryPair> query{{"list-type", "2"}, {"delimiter", "/"}};
    if (token) query.emplace_back("continuation-token", std::string(*token));
    auto answer = s3::send_signed(client_, "GET", std::nullopt, query, {}, std::nullopt,
                                  std::chrono::system_clock::now(), std::nullopt, nullptr);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (answer->status != 200) return std::unexpected(s3::error_text(client_, *answer, s3::S3Access::List));
    // The body is repaired to valid UTF-8 before it is searched as XML text and names are cut from
    // it.
    return fenwyr_core::utf8::repair(
        std::string_view(reinterpret_cast<const char*>(answer->body.data()), answer->body.size()));
  }
  std::expected<std::optional<s3::ObjectBody>, std::string> get_object(std::string_view key) override {
    return s3::get_object(client_, key);
  }
  std::expected<std::vector<MultipartUpload>, std::string> list_multipart_uploads(std::string_view prefix) override {
    return s3::list_multipart_uploads(client_, prefix);
  }
  std::expected<s3::FolderListing, std::string> list_folder(std::string_view folder) override {
    return s3::list_folder(client_, folder);
  }
  std::optional<UploadParts> list_upload_parts(const MultipartUpload& upload) override {
    return s3::list_upload_parts(client_, upload);
  }

 private:
  s3::S3Client client_;
};

std::vector<S3Object> objects_of(std::vector<s3::S3Object> objects) {
  std::vector<S3Object> out;
  out.reserve(objects.size());
  for (auto& o : objects) out.push_back({std::move(o.key), std::move(o.last_modified), o.size});
  return out;
}

class S3CloudLister final : public CloudLister {
 public:
  explicit S3CloudLister(s3::S3Client client) : client_(std::move(client)) {}
  std::expected<FolderListing, std::string> list_folder(std::string_view prefix) override {
    auto listing = s3::list_folder(client_, prefix);
    if (!listing) return std::unexpected(std::move(listing.error()));
    return FolderListing{objects_of(std::move(listing->objects)), std::move(listing->folders)};
  }
  std::expected<std::vector<S3Object>, std::string> list_objects(std::string_view prefix) override {
    auto objects = s3::list_objects(client_, prefix);
    if (!objects) return std::unexpected(std::move(objects.error()));
    return objects_of(std::move(*objects));
  }

 private:
  s3::S3Client client_;
};

// Yields nothing for bytes that are not a JSON object, including empty ones. The repair comes
// first because the parser refuses strings with invalid UTF-8, and one stray byte would otherwise
// cost the whole status. It also lets the values be dumped as text later, which throws on invalid
// UTF-8. The parser is told not to throw and returns a discarded value instead.
std::optional<StatusMembers> parse_status(std::span<const std::uint8_t> bytes) {
  std::string text =
      fenwyr_core::utf8::repair(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::string_view rest = text;
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  while (rest.starts_with(kByteOrderMark)) rest.remove_prefix(kByteOrderMark.size());
  // A member given twice keeps its last value; the object keeps its keys in
  // byte order.
  auto value = nlohmann::json::parse(rest, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  StatusMembers members;
  members.reserve(value.size());
  for (auto& [key, member] : value.items()) members.emplace_back(key, member);
  return members;
}

// The order of the tests matters. A status with "rtc_unix" or "config_guid" decides for Zoz even
// when the folder's serial says model three; then the serial decides, then any "lte_" member.
// Without a status only the serial counts. Names are compared exactly here, unlike in find_member,
// so "config_GUID" does not match.
CloudLoggerModel model_of(std::string_view folder, const std::optional<StatusMembers>& status) {
  const bool model_three = kolven_link::model::model_from_serial(folder) == std::uint8_t{3};
  if (status) {
    for (const auto& [key, value] : *status) {
      if (key == "rtc_unix" || key == "config_guid") return CloudLoggerModel::Zoz;
    }
    if (model_three) return CloudLoggerModel::Zod;
    for (const auto& [key, value] : *status) {
      if (key.starts_with("lte_")) return CloudLoggerModel::Zod;
    }
    return CloudLoggerModel::Unknown;
  }
  return model_three ? CloudLoggerModel::Zod : CloudLoggerModel::Unknown;
}

// Limits the extra upload requests to loggers whose status is recent: at most an hour old, or at
// most two intervals and a minute. An interval of 3600 allows 7260 seconds, one of 300 (also used
// for 0) would allow 660, so there the hour applies. A status time ahead of `now` gives a negative
// age and passes; a missing time does not.
bool upload_worth_asking(const std::optional<UtcTime>& modified, std::uint32_t interval, UtcTime now) {
  if (!modified) return false;
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *modified).count();
  // Widened to 64 bits so that doubling a large interval cannot overflow.
  const std::int64_t every = interval == 0 ? 300 : interval;
  return age <= 3600 || age <= 2 * every + 60;
}

bool is_log_key(std::string_view key) {
  constexpr std::string_view kLog = ".zvd";
  return key.size() >= kLog.size() && fenwyr_core::common::equals_ignore_ascii_case(key.substr(key.size() - kLog.size()), kLog);
}

// The folder that holds `key`: up to its last "/", the bucket root when it
// has none or only a leading one.
std::string folder_of(std::string_view key) {
  const auto slash = key.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  return std::string(key.substr(0, slash));
}

// Fills in the progress of the upload that received a part most recently. It leaves the upload
// fields alone when no part listing succeeds.
void fill_upload(BucketOperations& bucket, std::string_view folder, CloudLoggerEntry& entry) {
  constexpr std::size_t kMaxPartListings = 3;
  const MultipartUpload* chosen = nullptr;
  std::optional<UploadParts> chosen_parts;
  // The uploads arrive newest first from uploads_of_logger, so the cap keeps the three most
  // recently started. A listing that fails still uses up one of the three.
  const std::size_t asked = std::min(entry.uploads.size(), kMaxPartListings);
  for (std::size_t i = 0; i < asked; ++i) {
    auto parts = bucket.list_upload_parts(entry.uploads[i]);
    if (!parts) continue;
    // Without a time an upload loses; on equal times the later one wins.
    const bool beats = !chosen_parts || !(chosen_parts->latest && (!parts->latest || *parts->latest < *chosen_parts->latest));
    if (beats) {
      // Points into entry.uploads, so that vector must not be changed for the rest of the
      // function.
      chosen = &entry.uploads[i];
      chosen_parts = std::move(parts);
    }
  }
  if (!chosen) return;

  const auto& parts = chosen_parts->parts;
  entry.parts_sent = static_cast<std::uint32_t>(std::min<std::size_t>(parts.size(), UINT32_MAX));
  entry.bytes_sent = 0;
  for (const auto& part : parts) entry.bytes_sent += part.size;
  // The first part stands for the size of the others. The lower bound of 1 keeps a part of zero
  // bytes from causing a division by zero below.
  const std::uint64_t part_size = parts.empty() ? kDefaultPartSize : std::max<std::uint64_t>(parts.front().size, 1);
  entry.upload_started = fenwyr_core::date::parse_rfc3339(trim(chosen->initiated));
  entry.last_part_at = chosen_parts->latest;

  const std::string own = std::string(folder) + "/";
  // Shown relative to the logger: with folder "A", the key "A/20240131/x.zvd" becomes
  // "20240131/x.zvd".
  entry.active_upload = chosen->key.starts_with(own) ? chosen->key.substr(own.size()) : chosen->key;

  // The final size of a running upload is not known, so the largest finished ".zvd" object in the
  // same folder serves as the estimate. If the folder cannot be listed or holds none, this stays
  // 0, expected_parts becomes 0 and no estimate is reported.
  std::uint64_t expected_size = 0;
  if (auto listing = bucket.list_folder(folder_of(chosen->key))) {
    for (const auto& object : listing->objects) {
      if (is_log_key(object.key)) expected_size = std::max(expected_size, object.size);
    }
  }
  // Division rounded up: a 12 MiB log in parts of 5 MiB gives 2 and a remainder, so 3 parts. The
  // remainder test avoids the sum that could overflow in the usual rounding formula.
  const std::uint64_t expected = expected_size / part_size + (expected_size % part_size != 0 ? 1 : 0);
  entry.expected_parts = static_cast<std::uint32_t>(std::min<std::uint64_t>(expected, UINT32_MAX));
  // Once as many parts are sent as were expected, the upload has outgrown its estimate and the
  // flag goes off.
  entry.upload_has_estimate = entry.parts_sent < entry.expected_parts;
}

// The status object of a folder, or nothing when there is none, it is too
// large, or it cannot be read.
std::optional<StatusObject> status_object(s3::ObjectBody body) {
  if (body.body.size() > kStatusSizeLimit) return std::nullopt;
  // Only the bytes are moved out of `body`; its time is still there to be read on the next line.
  StatusObject out{std::move(body.body), std::nullopt};
  if (body.last_modified) out.modified = utc_of(*body.last_modified);
  return out;
}

std::string status_key(std::string_view folder) { return std::string(folder) + "/Status.json"; }

ListingResult list_loggers(BucketOperations& bucket, std::uint32_t interval) {
  // Probing first returns the connection test's own sentence before any listing request is made.
  if (auto probed = bucket.probe(); !probed) return std::unexpected(std::move(probed.error()));

  std::vector<std::string> names;
  std::optional<std::string> token;
  for (std::size_t page = 0;; ++page) {
    // Pages 0 to 99 are read; needing one more is an error, and the folders found so far are
    // dropped with it.
    if (page == kRootPageLimit) {
      return std::unexpected("\"" + bucket.bucket() + "\" has too many files to list here (" +
                             std::to_string(kRootPageLimit) + " pages).");
    }
    auto body = bucket.root_page(token);
    if (!body) return std::unexpected(std::move(body.error()));
    for (const auto element : s3::xml_element_texts(*body, "CommonPrefixes")) {
      const auto prefixes = s3::xml_element_texts(element, "Prefix");
      if (prefixes.empty()) continue;
      std::string name = s3::decode_character_references(prefixes.front());
      while (name.ends_with('/')) name.pop_back();
      if (s3::is_logger_folder_name(name)) names.push_back(std::move(name));
    }
    const auto truncated = s3::xml_first_text(*body, "IsTruncated");
    token = s3::xml_first_text(*body, "NextContinuationToken");
    // Asking goes on only with both a truncated page and a token that is not empty; without a
    // token the next request would return the first page again.
    if (truncated != "true" || !token || token->empty()) break;
  }
  // Sorting puts equal names side by side for unique, so each logger gets one slot in the arrays
  // below.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());

  // Sized before the pool starts: each worker writes its own element and the vector never
  // reallocates under them.
  std::vector<std::optional<StatusObject>> statuses(names.size());
  run_pool(names.size(), [&](std::size_t i) {
    auto got = bucket.get_object(status_key(names[i]));
    // A status that fails to load leaves its slot empty, so that logger is listed without one and
    // the rest of the listing goes on.
    if (got && *got) statuses[i] = status_object(std::move(**got));
  });

  CloudLoggerListing listing;
  std::vector<MultipartUpload> uploads;
  // One request for the whole bucket replaces one per logger. Its failure is only a warning: the
  // loggers are still listed, without their uploads.
  if (auto all = bucket.list_multipart_uploads("")) {
    uploads = std::move(*all);
  } else {
    listing.uploads_warning = std::move(all.error());
  }
  // Taken once, so all entries are judged against the same moment and listed_at names that moment.
  const UtcTime now = utc_now();

  listing.loggers.resize(names.size());
  run_pool(names.size(), [&](std::size_t i) {
    listing.loggers[i] = build_logger_entry(bucket, names[i], statuses[i], uploads_of_logger(uploads, names[i]),
                                            interval, now);
  });
  listing.listed_at = now;
  return listing;
}

// Stricter than the full listing: a failed status read or upload listing is returned as the error.
// A status object that does not exist is no failure and gives an entry without a status.
EntryResult refresh_logger(BucketOperations& bucket, const std::string& folder, std::uint32_t interval) {
  auto got = bucket.get_object(status_key(folder));
  if (!got) return std::unexpected(std::move(got.error()));
  std::optional<StatusObject> status;
  if (*got) status = status_object(std::move(**got));
  auto uploads = bucket.list_multipart_uploads(folder + "/");
  if (!uploads) return std::unexpected(std::move(uploads.error()));
  return build_logger_entry(bucket, folder, status, uploads_of_logger(*uploads, folder), interval, utc_now());
}

}  // namespace

std::optional<std::string> CloudLoggerEntry::status_text(std::initializer_list<std::string_view> keys) const {
  const nlohmann::json* value = find_member(status, keys);
  if (value == nullptr || value->is_null()) return std::nullopt;
  // Strings lose their outer white space; other values are shown as JSON, so the number 12 becomes
  // "12". A string of blanks counts as absent.
  std::string text = value->is_string() ? std::string(trim(value->get_ref<const std::string&>())) : value->dump();
  if (text.empty()) return std::nullopt;
  return text;
}

// Accepts a JSON number or a string that is a number from end to end: " 12.5 " reads as 12.5, "12
// MB" as absent. from_chars ignores the locale but accepts "nan" and "inf", so callers must expect
// values that are not finite.
std::optional<double> CloudLoggerEntry::status_number(std::initializer_list<std::string_view> keys) const {
  const nlohmann::json* value = find_member(status, keys);
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) return value->get<double>();
  if (!value->is_string()) return std::nullopt;
  const std::string_view text = trim(value->get_ref<const std::string&>());
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return number;
}

std::string_view model_name(CloudLoggerModel model) {
  switch (model) {
    case CloudLoggerModel::Zod:
      return "KOLVEN ZOD";
    case CloudLoggerModel::Zoz:
      return "KOLVEN Zoz";
    case CloudLoggerModel::Unknown:
      break;
  }
  return "KOLVEN";
}

BucketHandle bucket_operations(s3::S3Client client) { return std::make_shared<S3BucketOperations>(std::move(client)); }

std::shared_ptr<CloudLister> cloud_lister(s3::S3Client client) {
  return std::make_shared<S3CloudLister>(std::move(client));
}

std::vector<MultipartUpload> uploads_of_logger(std::span<const MultipartUpload> uploads, std::string_view folder) {
  // The added slash keeps folder "ab" from claiming the uploads of "abc/".
  const std::string own = std::string(folder) + "/";
  // Each start time is parsed once here and not again at every comparison of the sort.
  std::vector<std::pair<std::optional<UtcTime>, MultipartUpload>> timed;
  for (const auto& upload : uploads) {
    if (upload.key.starts_with(own)) timed.emplace_back(fenwyr_core::date::parse_rfc3339(trim(upload.initiated)), upload);
  }
  std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) {
    // With a time missing, `a` goes first only if it has one and `b` has none. Two uploads without
    // times are therefore equal, as a valid ordering requires, and the stable sort leaves them as
    // they came.
    if (!a.first || !b.first) return a.first.has_value() && !b.first.has_value();
    return *a.first > *b.first;
  });
  std::vector<MultipartUpload> out;
  out.reserve(timed.size());
  for (auto& [time, upload] : timed) out.push_back(std::move(upload));
  return out;
}

CloudLoggerEntry build_logger_entry(BucketOperations& bucket, std::string_view folder,
                                    const std::optional<StatusObject>& status, std::vector<MultipartUpload> uploads,
                                    std::uint32_t interval, UtcTime now) {
  CloudLoggerEntry entry;
  entry.folder = std::string(folder);
  entry.uploads = std::move(uploads);
  if (status) {
    entry.status = parse_status(status->bytes);
    entry.status_modified = status->modified;
  }
  entry.model = model_of(folder, entry.status);
  // Comes after the uploads and the status time are set, because the check reads the one and the
  // fill reads the other. This is the only step here that makes further requests.
  if (upload_worth_asking(entry.status_modified, interval, now)) fill_upload(bucket, folder, entry);
  return entry;
}

void list_loggers_job(BucketHandle bucket, std::uint32_t interval, JobCellSlot<ListingResult> cell) {
  ListingResult result;
  try {
    result = list_loggers(*bucket, interval);
  } catch (...) {
    // Turns anything thrown into an error text, so the put below is reached on this path as well.
    result = std::unexpected(stopped(std::current_exception()));
  }
  cell->put(std::move(result));
}

void refresh_logger_job(BucketHandle bucket, std::string folder, std::uint32_t interval,
                        JobCellSlot<EntryResult> cell) {
  EntryResult result;
  try {
    result = refresh_logger(*bucket, folder, interval);
  } catch (...) {
    result = std::unexpected(stopped(std::current_exception()));
  }
  cell->put(std::move(result));
}

void test_storage_job(BucketHandle bucket, JobCellSlot<ProbeResult> cell) {
  ProbeResult result;
  try {
    result = bucket->probe();
  } catch (...) {
    result = std::unexpected(stopped(std::current_exception()));
  }
  cell->put(std::move(result));
}

void mark_applied_publications(std::string_view bucket, const CloudLoggerEntry& entry) {
  // Without a parsed status there is nothing to compare the pending publications with.
  if (!entry.status) return;
  haldora_services::cloud_pending::LoggerStatus status;
  status.config_guid = entry.status_text(kConfigGuidKeys);
  status.firmware_version = entry.status_text(kFirmwareKeys);
  status.reported_at = entry.status_modified;
  haldora_services::cloud_pending::mark_applied(bucket, entry.folder, status);
}

}  // namespace haldora::cloud_browser

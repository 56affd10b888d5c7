#include "kolven_link/lte/diag.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "fenwyr_core/common.hpp"
#include "lte/text.hpp"

namespace kolven_link::lte {

namespace {

using text::trim;
using text::upper_ascii;

using text::kWhiteSpace;
constexpr std::string_view kWs = kWhiteSpace;

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (true) {
    i = s.find_first_not_of(kWs, i);
    if (i == std::string_view::npos) break;
    std::size_t e = s.find_first_of(kWs, i);
    if (e == std::string_view::npos) e = s.size();
    out.push_back(s.substr(i, e - i));
    i = e;
  }
  return out;
}

// The value of the first word beginning with `key`.
std::optional<std::string_view> word_value(const std::vector<std::string_view>& ws, std::string_view key) {
  for (auto w : ws) {
    if (w.starts_with(key)) return w.substr(key.size());
  }
  return std::nullopt;
}

template <typename T>
std::optional<T> unsigned_value(std::string_view v, bool allow_plus) {
  if (allow_plus && v.starts_with('+')) v.remove_prefix(1);
  T out{};
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (v.empty() || ec != std::errc() || ptr != v.data() + v.size()) return std::nullopt;
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return fenwyr_core::common::equals_ignore_ascii_case(a, b); }

constexpr std::string_view kEchoComment = "Echo of the previous command (ATE0 not active yet)";

std::string time_of_day(const LteTime& t) {
  auto local = t.utc + t.offset;
  auto day = std::chrono::floor<std::chrono::days>(local);
  std::chrono::hh_mm_ss<std::chrono::milliseconds> hms(local - day);
  return fmt::format("{:02}:{:02}:{:02}.{:03}", hms.hours().count(), hms.minutes().count(), hms.seconds().count(),
                     hms.subseconds().count());
}

}  // namespace

LteTime local_now() {
  auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return LteTime{now, std::chrono::seconds(tm.tm_gmtoff)};
}

// ---- redaction ----------------------------------------------------------

std::string redact_credentials(std::string_view line) {
  const std::string upper = upper_ascii(line);
  struct Rule {
    std::string_view prefix;
    int first;  // first argument to hide; -1: all
    int last;
  };
  // Argument positions count from 0 after the "=".
  static constexpr Rule kRules[] = {
      {"AT+QICSGP=", 3, 4},
      {"AT+CPIN=", -1, -1},
      {"AT+UAUTHREQ=", 2, 3},
      {"AT+UPSD=", 2, 2},
  };
  for (const auto& r : kRules) {
    if (!upper.starts_with(r.prefix)) continue;
    // Split the arguments at commas outside quotes.
    std::vector<std::pair<std::size_t, std::size_t>> args;
    std::size_t start = r.prefix.size();
    bool quoted = false;
    for (std::size_t i = start; i <= line.size(); ++i) {
      if (i == line.size() || (line[i] == ',' && !quoted)) {
        args.emplace_back(start, i);
        start = i + 1;
      } else if (line[i] == '"') {
        quoted = !quoted;
      }
    }
    if (r.prefix == "AT+UPSD=") {
      if (args.size() < 3) return std::string(line);
      auto a0 = trim(line.substr(args[0].first, args[0].second - args[0].first));
      auto a1 = trim(line.substr(args[1].first, args[1].second - args[1].first));
      if (a0 != "0" || (a1 != "2" && a1 != "3")) return std::string(line);
    }
    std::string out(line.substr(0, r.prefix.size()));
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i > 0) out += ',';
      const bool hide = r.first < 0 || (static_cast<int>(i) >= r.first && static_cast<int>(i) <= r.last);
      std::string_view a = line.substr(args[i].first, args[i].second - args[i].first);
      if (hide) {
        out += trim(a).starts_with('"') ? "\"***\"" : "***";
      } else {
        out += a;
      }
    }
    return out;
  }
  return std::string(line);
}

// ---- spool ---------------------------------------------------------------

LteSpool::PathHandle::~PathHandle() {
  if (!path.empty()) ::unlink(path.c_str());
}

std::expected<LteSpool, std::string> LteSpool::create(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(fmt::format("{}: {}", path, std::strerror(errno)));
  // An existing file keeps its mode through O_CREAT; the report may hold
  // modem details, so narrow it to the owner.
  if (::fchmod(fd, 0600) != 0) {
    std::string err = fmt::format("{}: {}", path, std::strerror(errno));
    ::close(fd);
    return std::unexpected(err);
  }
  return LteSpool(fd, std::make_shared<PathHandle>(path));
}

LteSpool::LteSpool(int fd, std::shared_ptr<PathHandle> path) : fd_(fd), path_(std::move(path)) {}

LteSpool::LteSpool(LteSpool&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), bytes_written_(other.bytes_written_) {}

LteSpool& LteSpool::operator=(LteSpool&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    bytes_written_ = other.bytes_written_;
  }
  return *this;
}

LteSpool::~LteSpool() { close(); }

std::optional<std::string> LteSpool::write(std::string_view bytes) {
  if (fd_ < 0) return std::string("spool is closed");
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::string(std::strerror(errno));
    }
    bytes_written_ += static_cast<std::uint64_t>(n);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

void LteSpool::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.reset();
}

// ---- report lines ---------------------------------------------------------

std::string format_log_line(const LteLogEntry& entry) {
  std::string out = fmt::format("{} [{}] {}", time_of_day(entry.time), source_name(entry.source), entry.text);
  if (entry.comment) {
    std::string_view c = *entry.comment;
    while (!c.empty() && (c.back() == '.' || c.back() == ' ')) c.remove_suffix(1);
    out += fmt::format("\t# {}.", c);
  }
  if (entry.extra) out += fmt::format(" {}", *entry.extra);
  return out;
}

std::string signal_comment(const CesqValues& v) {
  std::vector<std::string> parts;
  if (v.rsrp != 255 || v.rsrq != 255) {
    std::string p = fmt::format("LTE RSRP {}, RSRQ {}", rsrp_text(v.rsrp), rsrq_text(v.rsrq));
    if (auto cls = signal_class(v.rsrp)) p += fmt::format(" ({})", *cls);
    parts.push_back(std::move(p));
  }
  if (v.rscp != 255 || v.ecno != 255) parts.push_back(fmt::format("UMTS RSCP {}, EcNo {}", rscp_text(v.rscp), ecno_text(v.ecno)));
  if (v.rxlev != 99) parts.push_back(fmt::format("RSSI {}", rxlev_text(v.rxlev)));
  if (v.ber != 99) parts.push_back(fmt::format("BER RXQUAL {}", v.ber));
  if (v.ber == 99 && parts.empty()) return "All values not known: modem out of service / no cell";
  std::vector<std::string_view> missing;
  if (v.rsrp == 255 && v.rsrq == 255) missing.emplace_back("LTE");
  if (v.rscp == 255 && v.ecno == 255) missing.emplace_back("UMTS");
  if (v.rxlev == 99) missing.emplace_back("RSSI");
  if (!missing.empty()) parts.push_back(fmt::format("no {} values", fmt::join(missing, "/")));
  return fmt::format("{}", fmt::join(parts, "; "));
}

void LteMonitor::flush_block(const LteTime& time_in) {
  if (line_block.empty()) return;
  std::string block = std::move(line_block);
  line_block.clear();
  LteTime time = time_in;
  if (block_time) {
    time = *block_time;
    block_time.reset();
  }
  for (char& ch : block) {
    auto b = static_cast<unsigned char>(ch);
    if (!((b >= 0x20 && b <= 0x7E) || b == '\t')) ch = '.';
  }
  std::string_view text = trim(block);
  std::vector<std::string_view> pieces;
  std::size_t begin = 0;
  std::size_t i = 1;
  while (i < text.size()) {
    const std::size_t at = text.find("###", i);
    if (at == std::string_view::npos) break;
    if (text[at - 1] != '#') {
      pieces.push_back(text.substr(begin, at - begin));
      begin = at;
      i = at + 3;
    } else {
      i = at + 1;
    }
  }
  pieces.push_back(text.substr(begin));
  for (auto raw : pieces) {
    std::string_view piece = trim(raw);
    if (piece.empty()) continue;
    if (piece.size() >= 2 && (piece[0] == 'A' || piece[0] == 'a') && (piece[1] == 'T' || piece[1] == 't')) {
      // Compared in the stored (redacted) form, so the echo of a command
      // with credentials is still recognised.
      std::string stored = redact_credentials(piece);
      if (last_command_ && *last_command_ == stored) {
        last_command_.reset();
        add_line(time, LteSource::Modem, stored, std::string(kEchoComment));
      } else {
        last_command_ = stored;
        add_line(time, LteSource::Kolven, stored, at_command_explanation(stored));
      }
    } else if (piece.starts_with("###")) {
      std::optional<std::string> comment;
      if (auto start = parse_upload_start(piece)) {
        comment = start->bytes ? fmt::format("Firmware starts an S3 ZVD upload of {} bytes; the measured speed is "
                                             "appended when it completes",
                                             *start->bytes)
                               : std::string("Firmware starts an S3 ZVD upload; the measured speed is appended "
                                             "when it completes");
      }
      add_line(time, LteSource::Kolven, piece, std::move(comment));
    } else {
      std::optional<std::string> comment;
      if (auto v = parse_cesq(piece)) comment = signal_comment(*v);
      add_line(time, LteSource::Modem, piece, std::move(comment));
    }
  }
}

void LteMonitor::add_app_text(const LteTime& time, std::string_view text) {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (!line.empty()) add_line(time, LteSource::App, line, std::nullopt);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
}

void LteMonitor::add_line(const LteTime& time, LteSource source, std::string_view text_in,
                          std::optional<std::string> comment) {
  const std::string text = redact_credentials(text_in);
  update_summary(summary_, text, source);
  const std::string upper = upper_ascii(text);
  const std::size_t index = entries_.size();
  bool attention = false;
  if (source == LteSource::Modem) {
    if (upper.find("ERROR") != std::string::npos) {
      if (pending_command_ && *pending_command_ < entries_.size()) entries_[*pending_command_].attention = true;
      pending_command_.reset();
    } else if (upper == "OK" || upper.starts_with("OK ")) {
      pending_command_.reset();
    }
  } else if (source == LteSource::Kolven) {
    if (upper.find("DISCONNECT FROM LTE") != std::string::npos) {
      pending_command_.reset();
      attention = true;
    } else if (upper.starts_with("AT")) {
      pending_command_ = index;
    }
    track_upload(*this, text, index);
  }
  entries_.push_back(LteLogEntry{text, std::move(comment), std::nullopt, time, attention, source});

  if (spool_) {
    std::string out;
    if (source == LteSource::Kolven) out += "\r\n";
    out += format_log_line(entries_.back());
    out += "\r\n";
    if (spool_note_) out += fmt::format("{} [App] {}\r\n", time_of_day(time), *spool_note_);
    if (auto err = spool_->write(out)) {
      spool_error_ = std::move(err);
      spool_->close();
      spool_.reset();
    }
  }
  spool_note_.reset();

  if (entries_.size() > kLteMaxLines) {
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(kLteDropLines));
    ++trims_;
    dropped_ += kLteDropLines;
    if (pending_command_) {
      if (*pending_command_ < kLteDropLines) {
        pending_command_.reset();
      } else {
        *pending_command_ -= kLteDropLines;
      }
    }
    if (pending_upload_) {
      if (pending_upload_->start_line < kLteDropLines) {
        pending_upload_.reset();
      } else {
        pending_upload_->start_line -= kLteDropLines;
      }
    }
  }
}

void LteMonitor::reset_intake() {
  raw_bytes.clear();
  line_block.clear();
  block_time.reset();
  last_command_.reset();
  pending_command_.reset();
  pending_upload_.reset();
  upload_active_ = false;
  upload_progress_.reset();
}

void LteMonitor::clear_command_pairing() {
  last_command_.reset();
  pending_command_.reset();
}

std::optional<std::string> LteMonitor::start_spool(LteSpool spool) {
  std::string text;
  if (dropped_ > 0) text += fmt::format("(the oldest {} lines were dropped; the log keeps the last {})\r\n", dropped_, kLteMaxLines);
  for (const auto& e : entries_) {
    if (e.source == LteSource::Kolven) text += "\r\n";
    text += format_log_line(e);
    text += "\r\n";
  }
  if (auto err = spool.write(text)) {
    spool.close();
    return err;
  }
  close_spool();
  spool_ = std::move(spool);
  spool_error_.reset();
  return std::nullopt;
}

void LteMonitor::close_spool() {
  if (spool_) spool_->close();
  spool_.reset();
}

std::optional<std::uint64_t> LteMonitor::spool_bytes_written() const {
  if (!spool_) return std::nullopt;
  return spool_->bytes_written();
}

// ---- S3 upload tracking ---------------------------------------------------

std::optional<UploadStart> parse_upload_start(std::string_view text) {
  auto m = search(Pattern::Start, trim(text));
  if (!m) return std::nullopt;
  const auto ws = words(m->group(1).value_or(""));
  UploadStart out;
  if (auto b = word_value(ws, "bytes=")) out.bytes = unsigned_value<std::uint64_t>(*b, true);
  if (auto f = word_value(ws, "file=")) out.file = std::string(*f);
  return out;
}

void track_upload(LteMonitor& monitor, std::string_view text, std::size_t index) {
  if (auto start = parse_upload_start(text)) {
    monitor.pending_upload_ = PendingUpload{start->bytes, index, start->file};
  } else if (monitor.pending_upload_ && (text.starts_with("###ZVD OK") || text.starts_with("###ZVD FAIL"))) {
    const auto ws = words(text);
    const auto file = word_value(ws, "file=");
    const auto& pending = *monitor.pending_upload_;
    if (!(file && pending.file && *file != *pending.file)) {
      std::string result;
      if (text.starts_with("###ZVD FAIL")) {
        result = "ZVD S3 upload failed.";
      } else {
        const auto after = words(text.substr(std::string_view("###ZVD OK").size()));
        std::optional<std::uint64_t> bytes;
        if (auto b = word_value(after, "bytes=")) bytes = unsigned_value<std::uint64_t>(*b, true);
        if (!bytes) bytes = pending.bytes;
        std::optional<std::uint64_t> ms;
        if (auto t = word_value(after, "time_ms=")) ms = unsigned_value<std::uint64_t>(*t, false);
        if (!bytes) {
          result = "ZVD S3 upload completed; firmware did not report the byte count.";
        } else if (!ms || *ms == 0) {
          result = "ZVD S3 upload completed; firmware reported 0 ms.";
        } else {
          const double secs = static_cast<double>(*ms) / 1000.0;
          const double b = static_cast<double>(*bytes);
          result = fmt::format("ZVD S3 upload: {} bytes in {:.3f} s = {:.2f} kB/s ({:.3f} Mbit/s).", *bytes, secs,
                               b / secs / 1000.0, b * 8.0 / secs / 1'000'000.0);
        }
      }
      if (pending.start_line < monitor.entries_.size()) monitor.entries_[pending.start_line].extra = result;
      monitor.spool_note_ = result;
      monitor.pending_upload_.reset();
    }
  }

  if (!text.starts_with("###ZVD")) return;
  std::string_view rest = text.substr(6);
  rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(kWs) == std::string_view::npos
                                               ? rest.size()
                                               : rest.find_first_not_of(kWs)));
  monitor.upload_active_ = !(rest.starts_with("OK") || rest.starts_with("FAIL"));
  const auto ws = words(rest);
  const std::string_view first = ws.empty() ? std::string_view{} : ws[0];
  auto& progress = monitor.upload_progress_;
  if (iequals(first, "PART")) {
    if (!progress) progress = UploadProgress{};
    progress->multipart = true;
    const bool done = ws.size() > 1 && iequals(ws[1], "OK");
    if (auto b = word_value(ws, "bytes=")) {
      if (auto v = unsigned_value<std::uint64_t>(*b, false)) progress->part_size = v;
    }
    if (auto p = word_value(ws, "part=")) {
      if (auto v = unsigned_value<std::uint32_t>(*p, false)) {
        if (done) {
          progress->highest_part_done = std::max(progress->highest_part_done, *v);
        } else {
          progress->current_part = v;
        }
      }
    }
  } else if (iequals(first, "OK") || iequals(first, "FAIL")) {
    progress.reset();
  } else {
    auto name = word_value(ws, "file=");
    if (!name) return;
    const std::string n(*name);
    if (progress && (progress->file.empty() || n.starts_with(progress->file) || progress->file.starts_with(n))) {
      if (n.size() > progress->file.size()) progress->file = n;
    } else {
      progress = UploadProgress{};
      progress->file = n;
    }
    if (auto b = word_value(ws, "bytes=")) {
      if (auto v = unsigned_value<std::uint64_t>(*b, false)) progress->bytes = v;
    }
    if (iequals(first, "MULTIPART")) progress->multipart = true;
  }
}

namespace {

std::optional<std::uint32_t> part_count(const UploadProgress& p) {
  if (p.bytes && p.part_size && *p.part_size != 0) {
    std::uint64_t n = (*p.bytes + *p.part_size - 1) / *p.part_size;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(n, 1, 0xFFFFFFFFULL));
  }
  if (p.bytes && !p.part_size && !p.multipart) return 1;
  return std::nullopt;
}

}  // namespace

std::string upload_progress_text(const UploadProgress& progress) {
  std::string out = fmt::format("Uploading {}", progress.file);
  if (auto count = part_count(progress)) {
    if (progress.current_part) {
      out += fmt::format(": part {} / {}", *progress.current_part, *count);
    } else if (*count > 1) {
      out += fmt::format(": {} parts", *count);
    }
  } else if (progress.current_part) {
    out += fmt::format(": part {}", *progress.current_part);
  } else if (progress.multipart) {
    out += ": starting";
  }
  return out;
}

std::optional<float> upload_progress_fraction(const UploadProgress& progress) {
  auto count = part_count(progress);
  if (!count) return std::nullopt;
  return std::min(1.0F, static_cast<float>(progress.highest_part_done) / static_cast<float>(*count));
}

}  // namespace kolven_link::lte

#include "imu_mapping/from_log_job.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "fenwyr_core/binary_data.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/i18n.hpp"
#include "imu_mapping/measure.hpp"
#include "imu_mapping/pane.hpp"
#include "imu_mapping/view.hpp"
#include "zvd/collectors.hpp"
#include "zvd/export.hpp"
#include "zvd/live_decode.hpp"
#include "zvd/reader.hpp"

namespace haldora::imu_mapping::from_log {

namespace zvc = haldora_services::imu::zvc;
using i18n::tr;

namespace {

constexpr std::uint32_t kShortestConfiguration = 16;
constexpr std::uint32_t kLongestConfiguration = 0x100000;
// The first room for samples; it doubles as the log needs more.
constexpr std::size_t kFirstSamples = std::size_t{1} << 16;

bool extension_is(const std::filesystem::path& path, std::string_view three) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 != three.size()) return false;
  for (std::size_t i = 0; i < three.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[dot + 1 + i])) != three[i]) return false;
  }
  return true;
}

// The file's descriptor, closed when dropped.
class OpenFile {
 public:
  explicit OpenFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  bool is_open() const { return fd_ >= 0; }
  // Exactly out.size() bytes; the system's error text otherwise.
  std::optional<std::string> read(std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::read(fd_, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::error_code(errno, std::system_category()).message();
      if (n == 0) return std::string("unexpected end of file");
      done += static_cast<std::size_t>(n);
    }
    return std::nullopt;
  }

 private:
  int fd_;
};

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

// The configuration at the head of the log, its length bytes included.
std::expected<std::vector<std::uint8_t>, i18n::Text> read_configuration(const std::filesystem::path& path) {
  const std::string shown = path.string();
  const OpenFile file(path);
  if (!file.is_open()) return std::unexpected(i18n::Text::verbatim(shown + ": " + system_text(errno)));
  std::vector<std::uint8_t> bytes(4);
  if (auto failed = file.read(bytes)) return std::unexpected(i18n::Text::verbatim(shown + ": " + *failed));
  const std::uint32_t n = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                          static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  // Checked before anything is allocated for it.
  if (n < kShortestConfiguration || n > kLongestConfiguration) return std::unexpected(i18n::Text::tr(kNotALog));
  bytes.resize(4 + std::size_t{n});
  if (auto failed = file.read(std::span(bytes).subspan(4)))
    return std::unexpected(i18n::Text::verbatim(shown + ": " + *failed));
  return bytes;
}

struct Channel {
  std::uint16_t uid = 0;
  fenwyr_core::binary_data::RawValueLayout layout;
  std::size_t slot = 0;  // 0..2 accelerometer X, Y, Z; 3..5 gyroscope X, Y, Z
};

// The samples of a log in one block of memory that grows by reallocation:
// the system moves a large block's pages instead of copying its bytes, so
// the list is never copied while it grows, nor joined at the end.
class SampleList {
 public:
  static_assert(std::is_trivially_copyable_v<ImuSample> && std::is_trivially_destructible_v<ImuSample>);
  SampleList() = default;
  ~SampleList() { std::free(data_); }
  SampleList(const SampleList&) = delete;
  SampleList& operator=(const SampleList&) = delete;

  void push_back(const ImuSample& sample) {
    if (size_ == capacity_) grow();
    new (data_ + size_) ImuSample(sample);
    ++size_;
  }
  std::size_t size() const { return size_; }
  std::span<const ImuSample> span() const { return {data_, size_}; }
  // Gives the memory back.
  void clear() {
    std::free(std::exchange(data_, nullptr));
    size_ = 0;
    capacity_ = 0;
  }

 private:
  void grow() {
    const std::size_t wanted = capacity_ == 0 ? kFirstSamples : 2 * capacity_;
    void* moved = std::realloc(data_, wanted * sizeof(ImuSample));
    if (moved == nullptr) throw std::bad_alloc();
    data_ = static_cast<ImuSample*>(moved);
    capacity_ = wanted;
  }

  ImuSample* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Walks the records and keeps one sample per accelerometer Z value.
class SampleBuilder {
 public:
  SampleBuilder(std::vector<Channel> channels, double tick, std::uint64_t wrap_span)
      : channels_(std::move(channels)), tick_(tick), wrap_span_(wrap_span) {
    for (const Channel& c : channels_) {
      if (slot_of_uid_[c.uid] == kNoSlot) slot_of_uid_[c.uid] = static_cast<std::uint8_t>(&c - channels_.data());
    }
  }

  void take(const zvd::collectors::ParsedRecord& record) {
    if (record.kind() != zvd::collectors::RecordKind::ChannelValue) return;
    const std::uint8_t index = slot_of_uid_[record.uid()];
    if (index == kNoSlot) return;
    const Channel& channel = channels_[index];
    const auto value = fenwyr_core::binary_data::decode_physical(channel.layout, record.data.span());
    if (!value) return;
    const std::uint32_t stamp = record.time();
    if (previous_) {
      // A drop of 2^31 or more is the 32-bit counter running over; a
      // smaller one is a real step back and stays one.
      if (stamp < *previous_ && static_cast<std::int32_t>(*previous_ - stamp) < 0) wrap_offset_ += wrap_span_;
    }
    previous_ = stamp;
    const double t = static_cast<double>(static_cast<std::uint64_t>(stamp) + wrap_offset_) * tick_;
    if (!origin_) origin_ = t;
    latest_[channel.slot] = *value;
    if (channel.slot != 2 || !latest_[0] || !latest_[1]) return;
    ImuSample sample;
    sample.time = t - *origin_;
    sample.accel = {*latest_[0], *latest_[1], *value};
    if (latest_[3] && latest_[4] && latest_[5]) sample.gyro = Vec3{*latest_[3], *latest_[4], *latest_[5]};
    samples_.push_back(sample);
  }

  std::size_t count() const { return samples_.size(); }
  std::span<const ImuSample> samples() const { return samples_.span(); }
  void release() { samples_.clear(); }

 private:
  using Vec3 = haldora_services::imu::maths::Vec3;
  static constexpr std::uint8_t kNoSlot = 0xFF;
  std::vector<Channel> channels_;
  // The first of channels_ with each identifier: the record walk looks up
  // every record's identifier.
  std::vector<std::uint8_t> slot_of_uid_ = std::vector<std::uint8_t>(std::size_t{1} << 16, kNoSlot);
  double tick_;
  std::uint64_t wrap_span_;
  std::uint64_t wrap_offset_ = 0;
  std::optional<std::uint32_t> previous_;
  std::optional<double> origin_;
  std::array<std::optional<double>, 6> latest_{};
  SampleList samples_;
};

bool job_may_start(const ImuMappingSession& session) {
  return session.pane_job.empty() && !session.writing && session.cloud_job == nullptr;
}

}  // namespace

std::expected<FromLogResult, i18n::Text> read_log(const std::filesystem::path& path) {
  using i18n::Text;
  const std::string shown = path.string();
  // An encrypted log is known by its name; reading it as a plain log first
  // would only fail with a misleading text.
  if (extension_is(path, "zve")) return std::unexpected(Text::join({Text::verbatim(shown), Text::tr(kEncrypted)}, ": "));

  auto configuration = read_configuration(path);
  if (!configuration) return std::unexpected(std::move(configuration.error()));
  if (!zvc::parse_blocks(*configuration)) return std::unexpected(Text::tr(kConfigUnreadable));
  std::optional<ImuConfiguration> mounting;
  if (auto imu = zvc::read_imu_block(*configuration)) mounting = *imu;
  const ImuChannelIds ids = session::imu_channel_ids(*configuration);
  if (!ids[kAccelSlot] || !ids[kAccelSlot + 1] || !ids[kAccelSlot + 2])
    return std::unexpected(Text::tr(kNoAccelerometer));

  auto reader = zvd::reader::open_reader(zvd::reader::LogSource::file(path), path.filename().string(),
                                         zvd::reader::has_zvd_extension(path));
  if (!reader) return std::unexpected(Text::verbatim(shown + ": " + reader.error().text()));

  std::vector<Channel> channels;
  for (std::size_t slot = 0; slot < 6; ++slot) {
    if (auto decoder = zvd::reader::channel_decoder(*reader, ids[kAccelSlot + slot]))
      channels.push_back({decoder->first, std::move(decoder->second), slot});
  }

  auto records = zvd::export_::open_records(*reader, false);
  if (!records) return std::unexpected(Text::verbatim(records.error().text()));
  SampleBuilder builder(std::move(channels), reader->tick, reader->timestamp_range);
  {
    // Sectors are read and their records collected on a thread of their
    // own while this one decodes them into samples.
    zvd::export_::RecordBatches batches(std::move(*records), true);
    for (;;) {
      // A read error ends the walk as the end of the log does: what was
      // read so far is used.
      const auto many = batches.next_many();
      if (!many || many->empty()) break;
      for (const auto& batch : *many) {
        for (const auto& record : *batch.records) builder.take(record);
      }
    }
  }
  if (builder.count() < kFewestSamples) return std::unexpected(Text::tr(kTooLittleData));

  FromLogResult result;
  result.log_name = path.filename().string();
  result.configuration = std::move(*configuration);
  result.mounting = mounting;
  result.samples = builder.count();
  // The samples live only while they are searched.
  result.stretches = find_still_moments(builder.samples());
  builder.release();
  return result;
}

void read_log_job(ReadLogArgs args) {
  const auto path = file_picker::pick_file(std::move(args.inputs));
  args.busy.reset();
  if (!path) {
    args.sender.send(PaneJobResult{pane_job::Cancelled{}});
    return;
  }
  args.sender.send(PaneJobResult{pane_job::Estimate{read_log(*path)}});
}

file_picker::FileDialog log_dialog(file_picker::FileDialog base) {
  base.filters.clear();
  base.add_filter(std::string(tr("Logger log")), {"zvd"});
  base.set_title(std::string(tr("Log recorded on the vehicle")));
  return base;
}

void start_from_log(ImuMappingSession& session) {
  if (!job_may_start(session) || !session.gui_context) return;
  file_picker::FileDialog dialog = log_dialog(file_picker::new_dialog(*session.gui_context));
  store_imu_profile(session);
  PaneJobContext context{session.generation, imu_profile_snapshot(session)};
  file_picker::spawn_job(session.pane_job, session.gui_context, "From a log...", true, std::move(dialog),
                         &read_log_job);
  if (!session.pane_job.empty()) session.pane_job_context = std::move(context);
}

void show_from_log_row(ImuMappingSession& session, gui::DrawArea& area) {
  const bool enabled = job_may_start(session);
  const gui::Response response =
      view::family_button(area, view::from_log_button(enabled, !enabled), enabled ? "From a log..." : "Working…",
                          enabled);
  editors::winforms::hover_tooltip(
      response, tr("Use a log recorded on the vehicle: park it upright for a few seconds while it records"));
  if (response.clicked && enabled) start_from_log(session);
}

void show_from_log_result(ImuMappingSession& session, gui::DrawArea& area, std::uint8_t model) {
  if (!session.from_log_result) return;
  const std::vector<StillMoment>& stretches = session.from_log_result->stretches;
  if (stretches.empty()) {
    view::label(area, tr("That log has no still moment of 3 s or more."), view::kDarkGrey);
    return;
  }
  view::label(area, tr("Pick when it was parked level:"), view::kDarkGrey);
  std::optional<std::size_t> used;
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    if (view::still_stretch_row(area, stretches[i])) used = i;
  }
  if (used) use_still_stretch(session, *used, model);
}

void use_still_stretch(ImuMappingSession& session, std::size_t index, std::uint8_t model) {
  if (!session.from_log_result || index >= session.from_log_result->stretches.size()) return;
  const FromLogResult& result = *session.from_log_result;
  Pose pose = result.stretches[index].pose;
  const auto log_identifier = zvc::config_identifier(result.configuration);
  ConfigIdentifier identifier{};
  if (session.configuration) {
    // A gyro bias measured under another configuration would be wrong for
    // this one.
    identifier = session.configuration->identifier;
    if (!log_identifier || *log_identifier != identifier) pose.gyro.reset();
  } else if (log_identifier) {
    identifier = *log_identifier;
  }
  const std::optional<ImuConfiguration> mounting = result.mounting;
  session.poses.clear();
  measure::record_pose(session, pose, mounting, identifier, model);
}

}  // namespace haldora::imu_mapping::from_log

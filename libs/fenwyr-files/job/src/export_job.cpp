/*
 * Opens one log and takes it down one of two paths: decoded channels sent to a server, or a work
 * file that is renamed over the output at the end. Both paths fill the shared settings first,
 * because the extraction and the converters read the selection, resampling and block choice from
 * there. Chosen channels take effect in one of two ways: the extracted store is filtered by key,
 * or, where a converter reads the log itself, the decoding set is narrowed beforehand. Failures
 * travel back as texts through every step.
 */
#include "fenwyr_files/data/export_job.hpp"

#include <algorithm>
#include <utility>

#include "fenwyr_files/common.hpp"
#include "haldora_services/log_files.hpp"
#include "haldora_services/rsa_keys.hpp"
#include "platform/temp_file.hpp"
#include "zvd/export_driver.hpp"
#include "zvd/export_extract.hpp"

namespace fenwyr_files::data::writers {

namespace {

namespace fx = export_;
using dbc::model::DbcSignalType;
using platform::locale::LocaleItem;

// The bits of a key that place a signal: the decoding set's entry in bits 0
// to 15, the signal in its entry's list from bit 16, bit 30 (CAN) or 31
// (LIN). Higher bits tell the sender of a J1939 message apart, which the
// decoding set does not distinguish.
constexpr std::uint64_t kPlaceMask = (std::uint64_t{1} << 33) - 1;
// The same value as kFirstSignalKey, so the key of a CAN or LIN signal is not below that limit.
constexpr std::uint64_t kCanBit = std::uint64_t{1} << 30;
constexpr std::uint64_t kLinBit = std::uint64_t{1} << 31;

// Keys that differ only above bit 32 collapse into one place, so a signal chosen for one J1939
// sender counts as chosen in the decoding set.
std::set<std::uint64_t> places_of(const std::set<std::uint64_t>& keys) {
  std::set<std::uint64_t> out;
  for (const std::uint64_t k : keys) out.insert(k & kPlaceMask);
  return out;
}

// Signal 2 of entry 5 on CAN gives 2^30 + 131072 + 5, or 0x40020005. The parts are added, so the
// entry has to stay below 65536 and the signal below 16384 for them not to run into each other.
std::uint64_t place(std::uint64_t kind_bit, std::size_t signal, std::size_t entry) {
  return kind_bit + (static_cast<std::uint64_t>(signal) << 16) + static_cast<std::uint64_t>(entry);
}

// The flag is optional: settings without one count as not cancelled.
bool cancelled(const ConvertSettings& settings) { return settings.cancel && settings.cancel->is_set(); }

std::string cancelled_text() { return std::string(fx::kExportCancelled); }

char32_t locale_or(const platform::locale::LocaleInfo& locale, LocaleItem item, char32_t fallback) {
  return common::locale_char(locale, item).value_or(fallback);
}

// An absent extension compares unequal, so the server target does not count as MF4.
bool is_mf4(const haldora::logs::ExportFormat& format) { return format.extension == std::string_view("mf4"); }

// Channel formats the job writes from a store itself when keys are chosen.
bool store_format(const haldora::logs::ExportFormat& format) { return format.carries_channels && !is_mf4(format); }

std::expected<ChannelStore, std::string> extract(const zvd::reader::ZvdReader& log, const ConvertSettings& settings,
                                                 const ExportProgress& progress, const LogExportRequest& request) {
  auto store = zvd::export_::double_data::extract_channels(log, settings, progress);
  if (!store) return std::unexpected(store.error().text());
  // Filtering comes before the empty check, so a choice that matches no channel of this log ends
  // with kNoChannels too. The logger's own channels survive the filter and are enough to pass the
  // check.
  if (request.selected_keys) drop_unchosen_channels(*store, *request.selected_keys);
  if (store->channels.empty()) return std::unexpected(std::string(kNoChannels));
  return std::move(*store);
}

std::expected<std::optional<std::string>, std::string> upload(const zvd::reader::ZvdReader& log,
                                                              const LogExportRequest& request,
                                                              const ExportSelection* full_set,
                                                              ConvertSettings& settings,
                                                              const ExportProgress& progress,
                                                              const ExportJobServices& services) {
  settings.block_uids = request.block_uids;
  settings.resampling = request.resampling;
  // Without a decoding set the converters still get an empty selection, not a null pointer. The
  // full set is used even when keys are chosen, since extract filters by key afterwards.
  settings.selection = full_set ? std::make_shared<const ExportSelection>(*full_set)
                                : std::make_shared<const ExportSelection>();
  auto store = extract(log, settings, progress, request);
  if (!store) return std::unexpected(store.error());
  // Checked after the extraction, as the export window already checked the
  // settings once before it started the job.
  const InfluxDbSettings& target = *request.influxdb_target;
  if (auto valid = haldora_services::influxdb::validate_settings(target); !valid) {
    return std::unexpected(valid.error());
  }
  InfluxDbBatch batch(target);
  // The batch shares this export's flag, which the sending loop tests before it queues each value.
  batch.cancel = settings.cancel;
  auto sent = send_to_influxdb(*store, batch, progress, services.send_batch);
  if (!sent) return std::unexpected(sent.error());
  return "Sent " + std::to_string(*sent) + " values to " + haldora_services::influxdb::target_text(target);
}

std::expected<std::optional<std::string>, std::string> file_export(const zvd::reader::ZvdReader& log,
                                                                   const LogExportRequest& request,
                                                                   const ExportSelection* full_set,
                                                                   ConvertSettings& settings,
                                                                   const ExportProgress& progress,
                                                                   const platform::locale::LocaleInfo& locale) {
  const haldora::logs::ExportFormat& format = *request.format;
  const std::string extension(format.extension.value_or(std::string_view()));
  std::filesystem::path folder = request.output_path.parent_path();
  // A bare file name has an empty parent path; "." puts the work file in the current folder, where
  // the output will go. Being in the same folder lets the final rename stay within one directory.
  if (folder.empty()) folder = ".";

  // The work file is written through the descriptor that created it and
  // moved by that same file: nobody can swap another file in under its name
  // between the export and the move.
  auto temp = platform::temp_file::TempFile::create_new(folder, ".haldora-export-", "." + extension);
  if (!temp) {
    // The value 0 holds no system error to describe, so it gets a fixed text. Other values are
    // errno numbers that check_destination_folder turns into a reason.
    if (temp.error().error == 0) {
      return std::unexpected("Cannot export to " + request.output_path.string() + ": " +
                             std::string(platform::temp_file::kTooManyText));
    }
    return std::unexpected(haldora::logs::check_destination_folder(
        request.output_path, std::error_code(temp.error().error, std::generic_category())));
  }

  settings.block_uids = request.block_uids;
  settings.resampling = request.resampling;
  settings.use_mf4_compression = request.use_mf4_compression;
  settings.list_separator = locale_or(locale, LocaleItem::ListSeparator, U',');
  settings.decimal_separator = locale_or(locale, LocaleItem::DecimalSeparator, U'.');

  // True only for chosen keys with a channel format other than MF4. CSV with keys is extracted,
  // filtered and written here; MF4 with keys, a bus trace, or CSV without keys goes through
  // export_log_into.
  const bool own_writer = request.selected_keys && store_format(format);
  if (!full_set) {
    settings.selection = std::make_shared<const ExportSelection>();
  } else if (request.selected_keys && !store_format(format)) {
    // These converters read the log themselves and are not handed the keys, so the choice has to
    // be in the decoding set before they start.
    settings.selection = std::make_shared<const ExportSelection>(narrowed_selection(*full_set, *request.selected_keys));
  } else {
    // With chosen keys this branch must keep the full set: a key holds positions in that set, and
    // narrowing would renumber the entries, so drop_unchosen_channels would compare against the
    // wrong channels.
    settings.selection = std::make_shared<const ExportSelection>(*full_set);
  }

  const int fd = temp->fd();
  if (own_writer) {
    auto store = extract(log, settings, progress, request);
    if (!store) return std::unexpected(store.error());
    auto w = write_store(*store, request, zvd::export_::fd_output_file(fd), settings.legacy_mode, progress, locale);
    // Done before the write's result is looked at, so that a failed write releases the channels as
    // well.
    fenwyr_files::data::release_channels(*store);
    if (!w) return std::unexpected(w.error());
  } else {
    // The converter gets its output through this opener, which wraps the work file's descriptor
    // instead of opening a path by name.
    const zvd::export_::OutputOpener open =
        [fd]() -> std::expected<std::unique_ptr<fx::OutputFile>, zvd::export_::WriteError> {
      return zvd::export_::fd_output_file(fd);
    };
    auto done = zvd::export_::export_log_into(log, settings, extension, request.csv_layout, open, progress);
    if (!done) return std::unexpected(done.error().text());
  }

  // A cancel that came while a store was written takes effect here.
  if (cancelled(settings)) return std::unexpected(cancelled_text());
  // Here a set value is the failure, the reverse of the std::expected results above.
  if (auto e = temp->rename_to(request.output_path, true); e) {
    if (e.value() == ESTALE) {
      return std::unexpected("the temporary file " + temp->path().string() + " was replaced while it was written");
    }
    return std::unexpected(e.message());
  }
  // Success without a text: a finished file has nothing to show, unlike an upload.
  return std::optional<std::string>();
}

}  // namespace

// Works by position: the indices of a message and its signal in the full set are turned back into
// a place and looked up among the chosen ones. Key 0x40020005 therefore keeps signal 2 of message
// 5. The sender bits of a key play no part here.
ExportSelection narrowed_selection(const ExportSelection& full_set, const std::set<std::uint64_t>& keys) {
  const std::set<std::uint64_t> chosen = places_of(keys);
  ExportSelection out;
  for (std::size_t m = 0; m < full_set.messages.size(); ++m) {
    const fx::MessageEntry& entry = full_set.messages[m];
    std::vector<bool> marked(entry.selected.size(), false);
    bool any = false;
    bool dependent = false;
    for (std::size_t s = 0; s < entry.selected.size(); ++s) {
      if (!chosen.contains(place(kCanBit, s, m))) continue;
      marked[s] = true;
      any = true;
      if (entry.selected[s].Type == DbcSignalType::ModeDependent) dependent = true;
    }
    // Has to come before message_entry, which brings the entry into the output; a message without
    // chosen signals would otherwise appear there empty.
    if (!any) continue;
    // A multiplexed signal cannot be told apart from its neighbours without
    // the value of its multiplexor.
    if (dependent) {
      for (std::size_t s = 0; s < entry.selected.size(); ++s) {
        if (entry.selected[s].Type == DbcSignalType::Mode) marked[s] = true;
      }
    }
    fx::MessageEntry& target = fx::message_entry(out.messages, entry.bus, entry.message);
    // Copying in a second pass keeps the signals in the full set's order, even when a multiplexor
    // was marked after the signals that depend on it.
    for (std::size_t s = 0; s < entry.selected.size(); ++s) {
      if (marked[s]) fx::add_message_channels(target, entry.selected[s]);
    }
  }
  for (std::size_t f = 0; f < full_set.frames.size(); ++f) {
    const fx::FrameEntry& entry = full_set.frames[f];
    std::vector<dbc::model::LdfSignal> copied;
    for (std::size_t s = 0; s < entry.selected.size(); ++s) {
      if (chosen.contains(place(kLinBit, s, f))) copied.push_back(entry.selected[s]);
    }
    if (copied.empty()) continue;
    fx::frame_entry(out.frames, entry.bus, entry.frame).selected = std::move(copied);
  }
  return out;
}

void drop_unchosen_channels(ChannelStore& store, const std::set<std::uint64_t>& keys) {
  // Maps old positions to new ones, with the old channel count standing for "dropped". Of four
  // channels with the second dropped, the map becomes {0, 4, 1, 2}, and an order of {3, 1, 0}
  // becomes {2, 0}.
  std::vector<std::size_t> new_index(store.channels.size(), store.channels.size());
  std::vector<StoreChannel> kept;
  kept.reserve(store.channels.size());
  for (std::size_t i = 0; i < store.channels.size(); ++i) {
    StoreChannel& c = store.channels[i];
    // The whole key is compared, sender bits included, so one sender's channel can stay while
    // another's of the same signal goes.
    if (c.key >= kFirstSignalKey && !keys.contains(c.key)) continue;
    new_index[i] = kept.size();
    kept.push_back(std::move(c));
  }
  store.channels = std::move(kept);
  if (store.order) {
    std::vector<std::size_t> order;
    for (const std::size_t i : *store.order) {
      // The mark for a dropped channel is not below the new count, so this test removes it from
      // the order along with indices that were out of range before.
      if (i < new_index.size() && new_index[i] < store.channels.size()) order.push_back(new_index[i]);
    }
    store.order = std::move(order);
  }
}

std::expected<std::optional<std::string>, std::string> export_logs(const LogExportRequest& request,
                                                                   const ExportSelection* full_set,
                                                                   ConvertSettings& settings,
                                                                   const ExportProgress& progress,
                                                                   const ExportJobServices& services) {
  // Declared at function level because the reference below may point into it and has to stay valid
  // while the log is opened.
  std::optional<platform::key_store::KeyStore> own_keys;
  if (services.keys == nullptr) own_keys.emplace(haldora_services::rsa_keys::user_key_store());
  const platform::key_store::KeyStore& keys = services.keys ? *services.keys : *own_keys;
  auto log = haldora_services::log_files::open_check(request.log_path, keys);
  if (!log) return std::unexpected(log.error());
  // Replaced in the opened log object before either path runs, so both work from the new start
  // time.
  if (request.start_time) log->start_time = *request.start_time;

  // The presence of a target decides, not the request's format. Separators matter only to files,
  // so the locale is looked up after this branch.
  if (request.influxdb_target) return upload(*log, request, full_set, settings, progress, services);
  const platform::locale::LocaleInfo& locale =
      services.locale ? *services.locale : platform::locale::system_locale();
  return file_export(*log, request, full_set, settings, progress, locale);
}

}  // namespace fenwyr_files::data::writers

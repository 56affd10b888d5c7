/*
 * Keeps the card listing current while the logger records, by polling for the newest log of the
 * partitions. Calls to step drive it: they start a poll when one is due and hand a finished one to
 * apply_answer, which updates the newest row, reads added logs or has the card read again.
 * poll_job and new_logs_job block on the link and therefore run inside background jobs. Each
 * usable poll also leaves a growth sample, from which estimate works out size and end time between
 * polls. Failures in a row, a slow answer or a link without the quick question stop the following
 * until reset.
 */
#include "sd/follow.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "haldora/i18n.hpp"

namespace haldora::sd::follow {

namespace {

using kolven_link::LogInfo;

// Compares the two values expected to stay put while a log is recorded; size, last sector and end
// time may differ for the same log.
bool same_log(const LogInfo& a, const LogInfo& b) {
  return a.start_time == b.start_time && a.first_sector == b.first_sector;
}

// One sector is enough, with first and last equal; a last sector before the first marks an entry
// that must not replace a listed row.
bool valid(const LogInfo& info) { return info.start_time != 0 && info.last_sector >= info.first_sector; }

// A format window in its warning or done step keeps following from reading.
bool format_allows(const SdView& view) {
  return format::is_closed(view.format) || format::is_running(view.format);
}

// Asked again when an answer arrives, because a restore question or a format may have begun while
// the poll was running.
bool may_read(const SdView& view, const SdViewContext& context) {
  return context.follow_allowed && !view.restore_confirm && format_allows(view);
}

template <class T>
void drop(const file_picker::JobSlot<T>& job) {
  std::lock_guard lock(job.cell().mutex);
  job.cell().job.reset();
}

// Adds with the increment limited to [0, limit].
template <class T>
T grown(T base, double rate, double seconds) {
  const double step = std::round(rate * seconds);
  const double limit = static_cast<double>(std::numeric_limits<T>::max());
  const double clamped = std::clamp(step, 0.0, limit);
  // For 64 bits the limit as a double rounds up to 2^64, which does not fit the type. Values at
  // the limit are therefore replaced by the maximum and not cast.
  const T increment = clamped >= limit ? std::numeric_limits<T>::max() : static_cast<T>(clamped);
  // The room left is compared before adding, so the sum cannot wrap: a 32-bit base of 4294967290
  // leaves room for 5, and an increment of 10 gives the maximum.
  return increment > std::numeric_limits<T>::max() - base ? std::numeric_limits<T>::max() : base + increment;
}

}  // namespace

FollowAnswer poll_job(kolven_link::LoggerLink& link, std::size_t partition_count, const Clock& clock) {
  FollowAnswer polls;
  // The partition number travels in one byte, hence the bound of 256.
  for (std::size_t p = 0; p < partition_count && p < 256; ++p) {
    FollowPoll poll;
    poll.partition = static_cast<std::uint8_t>(p);
    const TimePoint before = clock();
    bool go_on = true;
    if (link.is_network()) {
      // The network link has no quick question for the newest log.
      poll.answer = FollowPoll::Unavailable{};
      go_on = false;
    } else if (auto answer = link.read_last_log(poll.partition, kPollDeadline); !answer) {
      // The error becomes the last entry; answers from the partitions before it are kept and still
      // applied.
      poll.answer = answer.error().text();
      go_on = false;
    } else if (*answer) {
      poll.answer = FollowPoll::Newest{(*answer)->first, (*answer)->second};
    } else {
      // No newest log at all is reported as a count of zero, which apply_answer compares like any
      // other count.
      poll.answer = FollowPoll::Newest{0, std::nullopt};
    }
    poll.took = clock() - before;
    // A slow answer is still added to the result, with its time, so that apply_answer can use it
    // and then stop following; the remaining partitions are not asked.
    const bool slow = poll.took > std::chrono::seconds(1);
    polls.push_back(std::move(poll));
    if (!go_on || slow) break;
  }
  return polls;
}

// Reads entries backwards from the card's end until it meets the log that was the newest known
// one, then patches the listing around it. Where that log cannot be located by these means, the
// whole card is read.
ListingResult new_logs_job(kolven_link::LoggerLink& link, std::size_t partition, std::uint16_t known,
                           Listing listing, kolven_link::sd::CatalogueProgress& progress) {
  // Without a known log there is nothing to look for, and a listing whose row count differs from
  // `known` cannot be patched by index.
  if (partition >= 256 || partition >= listing.partitions.size() || known == 0 ||
      listing.partitions[partition].size() != known)
    return kolven_link::sd::read_card_info(link, progress);
  const auto p = static_cast<std::uint8_t>(partition);
  const std::string name(kolven_link::sd::partition_name(p));
  auto& rows = listing.partitions[partition];
  const LogInfo remembered = rows[known - 1].info;
  auto count = kolven_link::sd::partition_log_count(link, p);
  if (!count) return std::unexpected(count.error());
  const std::uint16_t n = *count;
  // Fewer logs than before means some were removed, so the remembered indexes no longer hold.
  if (n < known) return kolven_link::sd::read_card_info(link, progress);
  std::vector<LogRow> fresh;
  kolven_link::sd::CataloguePause pause;
  for (std::uint32_t k = 0; k < kNewLogReads && k < n; ++k) {
    // Counts down from the last index: with 12 logs it reads 11, 10, 9 and so on.
    const auto index = static_cast<std::uint16_t>(n - 1 - k);
    auto info = kolven_link::sd::read_log_entry(link, p, index, pause);
    if (!info) return std::unexpected(kolven_link::Sentence::trf("{}: {}", name, std::move(info.error())));
    LogRow row;
    row.info = *info;
    row.index = index;
    row.partition = p;
    // The first entry read is the card's last, so it alone is marked as the newest.
    row.newest = k == 0;
    fresh.push_back(row);
    if (!same_log(*info, remembered)) continue;
    // The known newest log is now log `index`: the stored rows before it
    // that vanished from the card's front go, the rest shift down. An
    // index beyond what was known means the card was rewritten: read it all.
    if (index > known - 1) return kolven_link::sd::read_card_info(link, progress);
    // Example: 10 logs were known and the remembered one, once at index 9, is found at 6. Then 10
    // - 7 = 3 rows vanished from the front, and 7 stored rows remain after the erase.
    const std::size_t gone = known - (index + 1u);
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(gone));
    // Drops the stored row of the remembered log, since `fresh` holds the same log as it is now.
    // In the example 6 old rows stay, with indexes 0 to 5, and 4 fresh ones take 6 to 9.
    rows.pop_back();
    for (auto& kept : rows) {
      kept.index = static_cast<std::uint16_t>(kept.index - gone);
      kept.newest = false;
    }
    // The entries were collected newest first, while the listing runs from oldest to newest.
    std::reverse(fresh.begin(), fresh.end());
    rows.insert(rows.end(), fresh.begin(), fresh.end());
    // The card's text is an extra: if this read fails, the patched listing is returned all the
    // same.
    if (auto card = link.read_card_info()) kolven_link::sd::card_info_text(listing, p, *card);
    return listing;
  }
  // The remembered log was not among the entries read, so too many are new or it is gone.
  return kolven_link::sd::read_card_info(link, progress);
}

void read_new_logs(SdView& view, const SdViewContext& context, std::size_t partition, std::uint16_t known) {
  if (!may_read(view, context)) return;
  // There are no rows to patch yet, so the ordinary read of the whole card takes over.
  if (!view.listing) {
    view.relist_by_follow = true;
    view.card_label = context.log_name_text;
    begin_card_read(view, context.link);
    return;
  }
  view.relist_by_follow = true;
  view.status = i18n::Text::tr("Reading the new log…");
  view.status_is_error = false;
  view.read_progress = std::make_shared<kolven_link::sd::CatalogueProgress>();
  drop(view.read_job);
  if (!context.link || !view.gui) return;
  struct Inputs {
    Link link;
    std::size_t partition;
    std::uint16_t known;
    Listing listing;
    std::shared_ptr<kolven_link::sd::CatalogueProgress> progress;
    std::shared_ptr<ListingNames> names;
    std::string label;
  };
  view.card_label = context.log_name_text;
  // The job patches a copy of the listing, so the view can go on showing its own meanwhile.
  file_picker::spawn_background_job(
      view.read_job, view.gui, std::string(kListingLabel), false,
      Inputs{context.link, partition, known, *view.listing, view.read_progress, new_job_names(view), view.card_label},
      [](file_picker::JobArgs<Inputs, ListingResult> args) {
        auto& in = args.inputs;
        ListingResult result = new_logs_job(*in.link, in.partition, in.known, std::move(in.listing), *in.progress);
        // Must come before the send, which moves the result away.
        make_job_names(*in.names, result, in.label);
        args.sender.send(std::move(result));
      });
}

void read_failed(SdView& view, std::string_view text) {
  auto& f = view.follow;
  if (f.failures < 255) ++f.failures;
  // The text is a view without a guaranteed terminator, so its length is passed along.
  std::fprintf(stderr, "follow the recording log: read failed (%u): %.*s\n", unsigned(f.failures),
               static_cast<int>(text.size()), text.data());
  // Polls without an error set the count back, so it takes three failed ones in a row to stop.
  if (f.failures >= 3) stop_following(view, i18n::Text::tr("not following the recording log (the logger stopped answering)"));
}

// Clearing the time of the next poll also makes estimate return the stored values, so the shown
// figures stop growing. The flag keeps step from polling until reset clears it.
void stop_following(SdView& view, i18n::Text reason) {
  auto& f = view.follow;
  f.stopped = true;
  f.failures = 0;
  f.next_poll.reset();
  f.growth.clear();
  f.notice = i18n::Text::trf("{}; Refresh to follow it again", std::move(reason));
}

void reset(SdView& view) {
  auto& f = view.follow;
  // step looks at what the slot holds, so a poll begun before the reset has no answer left to
  // apply.
  drop(f.follow_job);
  f.notice.reset();
  f.next_poll.reset();
  f.growth.clear();
  f.stopped = false;
  f.failures = 0;
}

void seed_growth(SdView& view) {
  auto& growth = view.follow.growth;
  growth.clear();
  if (!view.listing) return;
  const TimePoint now = view.clock();
  for (const auto& rows : view.listing->partitions) {
    for (const auto& row : rows) {
      if (!row.newest) continue;
      // Both rates start at zero: one sample tells nothing about speed, so estimates equal the
      // listed values until a poll supplies a second one.
      growth[{row.partition, row.index}] = GrowthSample{now, row.info.size, 0.0, 0.0, row.info.value2};
      break;
    }
  }
}

// Takes the polls in partition order and returns at the first one that starts a read or stops
// following, as the later ones would be compared with a listing about to be replaced.
void apply_answer(SdView& view, const SdViewContext& context, std::expected<FollowAnswer, std::string> answer) {
  auto& f = view.follow;
  if (!answer) {
    read_failed(view, answer.error());
    return;
  }
  const bool any_error = std::any_of(answer->begin(), answer->end(),
                                     [](const FollowPoll& p) { return std::holds_alternative<std::string>(p.answer); });
  // Looks at the whole answer first. If a good partition 0 cleared the count by itself, a
  // partition 1 that fails each time would never get it to three.
  if (!any_error) f.failures = 0;
  for (const FollowPoll& poll : *answer) {
    if (std::holds_alternative<FollowPoll::Unavailable>(poll.answer)) {
      // Not a failure but a link that cannot be followed this way, so it stops without a notice.
      f.stopped = true;
      return;
    }
    if (const auto* error = std::get_if<std::string>(&poll.answer)) {
      read_failed(view, *error);
      return;
    }
    // The listing may have been dropped or replaced while the poll was under way.
    if (!view.listing || poll.partition >= view.listing->partitions.size()) return;
    auto& rows = view.listing->partitions[poll.partition];
    const auto k = static_cast<std::uint16_t>(std::min<std::size_t>(rows.size(), 65535));
    const auto& newest = std::get<FollowPoll::Newest>(poll.answer);
    // Logs were removed, which cannot be patched, so the whole card is read again if reading is
    // allowed now.
    if (newest.count < k) {
      if (may_read(view, context)) {
        view.relist_by_follow = true;
        view.card_label = context.log_name_text;
        begin_card_read(view, context.link);
      }
      return;
    }
    if (newest.count > k) {
      read_new_logs(view, context, poll.partition, k);
      return;
    }
    if (newest.newest) {
      // With equal counts another newest log means that as many logs went as came. The test for
      // zero also guards the row access.
      if (k == 0 || !same_log(*newest.newest, rows[k - 1].info)) {
        read_new_logs(view, context, poll.partition, k);
        return;
      }
      // An entry that is not valid leaves the row and its growth sample as they were.
      if (valid(*newest.newest)) {
        LogRow& row = rows[k - 1];
        row.info = *newest.newest;
        const auto key = std::make_pair(std::uint64_t{poll.partition}, row.index);
        // Timed from the start of the poll, not from the arrival of its answer; value2 serves as
        // the end time.
        GrowthSample next{f.started, row.info.size, 0.0, 0.0, row.info.value2};
        if (auto it = f.growth.find(key); it != f.growth.end()) {
          const GrowthSample& old = it->second;
          const double seconds = std::chrono::duration<double>(f.started - old.sampled).count();
          // Over a shorter span a small change would give a wild rate, so the earlier rates are
          // carried on.
          if (f.started - old.sampled >= std::chrono::seconds(1)) {
            // Growth from 1,000,000 to 1,500,000 in 5 seconds gives 100,000 per second; a smaller
            // size gives zero, not a negative rate.
            next.size_rate = std::max(0.0, double(row.info.size) - double(old.size)) / seconds;
            // The end time may run at most twice as fast as the clock: 30 more in 5 seconds would
            // be 6 and is cut to 2.
            next.end_rate = std::min(std::max(0.0, double(row.info.value2) - double(old.end_time)) / seconds, 2.0);
          } else {
            next.size_rate = old.size_rate;
            next.end_rate = old.end_rate;
          }
        }
        f.growth[key] = next;
      }
    }
    // Checked after the row was updated, so the slow answer still counts.
    if (poll.took > std::chrono::seconds(1)) {
      stop_following(view, i18n::Text::tr("not following the recording log (the logger answered slowly)"));
      return;
    }
  }
}

void step(SdView& view, const SdViewContext& context) {
  auto& f = view.follow;
  if (!f.follow_job.empty()) {
    if (!view.gui) return;
    if (auto done = file_picker::poll_job_text(f.follow_job, *view.gui)) {
      // A failed poll is only counted and logged, in English like the log.
      if (done->has_value()) {
        apply_answer(view, context, std::move(**done));
      } else {
        apply_answer(view, context, std::unexpected(done->error().english()));
      }
    } else {
      view.gui->request_repaint_after(std::chrono::milliseconds(50));
    }
    // While the slot is taken no other poll starts, so at most one is under way; after an answer
    // the next call goes on.
    return;
  }
  const bool setting = follow_recording();
  const bool allowed = setting && context.follow_allowed && context.enabled && !is_busy(view) && !f.stopped &&
                       format_allows(view) && !view.restore_confirm;
  // Without samples estimate falls back to the listed values, so nothing keeps growing on screen
  // once following is off.
  if (!setting || f.stopped) f.growth.clear();
  if (!view.listing) {
    f.next_poll.reset();
    return;
  }
  if (!allowed) return;
  const TimePoint now = view.clock();
  // The first poll comes a full interval after following becomes possible, not at once.
  if (!f.next_poll) f.next_poll = now + kPollEvery;
  if (now < *f.next_poll) {
    if (!view.gui) return;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*f.next_poll - now);
    const bool growing = std::any_of(f.growth.begin(), f.growth.end(), [](const auto& entry) {
      return entry.second.size_rate > 0.0 || entry.second.end_rate > 0.0;
    });
    // Without a repaint request the due time could pass unnoticed. While a log grows, four
    // repaints a second keep the estimated figures moving.
    if (growing) wait = std::min(wait, std::chrono::milliseconds(250));
    view.gui->request_repaint_after(wait);
    return;
  }
  // Set before the link is checked, so a missing link is looked at again an interval later and not
  // on every call.
  f.next_poll = now + kPollEvery;
  f.started = now;
  if (!view.gui || !context.link) return;
  view.gui->request_repaint_after(std::chrono::milliseconds(250));
  struct Inputs {
    Link link;
    std::size_t partitions;
    Clock clock;
  };
  file_picker::spawn_background_job(f.follow_job, view.gui, std::string(kFollowLabel), false,
                                    Inputs{context.link, view.listing->partitions.size(), view.clock},
                                    [](file_picker::JobArgs<Inputs, FollowAnswer> args) {
                                      auto& in = args.inputs;
                                      args.sender.send(poll_job(*in.link, in.partitions, in.clock));
                                    });
}

std::pair<std::uint64_t, std::uint32_t> estimate(const FollowState& follow, std::uint64_t partition,
                                                 std::uint16_t log_number, std::uint64_t size,
                                                 std::uint32_t end_time, TimePoint now) {
  if (!follow.next_poll) return {size, end_time};
  const auto it = follow.growth.find({partition, log_number});
  if (it == follow.growth.end()) return {size, end_time};
  const GrowthSample& s = it->second;
  // The projection ends 10 seconds after the sample, so a late poll cannot let the figures run
  // away. From 1,000,000 at 100,000 per second, 3 seconds give 1,300,000 and 30 seconds give
  // 2,000,000. A time before the sample counts as zero.
  const double t = std::min(std::chrono::duration<double>(now - s.sampled).count(), 10.0);
  const double seconds = std::max(t, 0.0);
  return {grown<std::uint64_t>(s.size, s.size_rate, seconds), grown<std::uint32_t>(s.end_time, s.end_rate, seconds)};
}

}  // namespace haldora::sd::follow

// The SD view's actions, once per frame after the view is drawn: finished
// jobs, the destination chooser's answer, the format window and its
// request, the progress window of a transfer with its abort prompt, and the
// view's boxes. Every action that would reach the logger checks at that
// moment that the logger of the request is still connected and free; a
// request that fails is dropped with a sentence saying nothing was started.

#include <fmt/format.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "fenwyr_core/common.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/modal_stack.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_format.hpp"
#include "sd/destination.hpp"
#include "sd/view.hpp"
#include "platform/worker.hpp"

namespace haldora::sd {

namespace {

namespace wf = editors::winforms;
using wf::MessageButtons;
using wf::MessageIcon;
using wf::kNoMessageResult;

constexpr std::string_view kNoLongerAvailable =
    "The logger is no longer available for this download. Nothing was started.";
constexpr std::string_view kAbortQuestion = "Do you want to abort the process?";
// The overwrite question lists at most this many file names and counts the others, so the box
// stays of a readable height.
constexpr std::size_t kListedNames = 8;

// The fixed identities of the view's windows and boxes.
constexpr std::uint64_t kProgressId = kProgressWindowId;
constexpr std::uint64_t kAbortId = kAbortPromptId;
// Each box needs an id of its own, since several can be open in the same frame.
constexpr std::uint64_t kOverwriteId = 0x7364'2d6f'7665'7277ULL;
constexpr std::uint64_t kFastDownloadId = 0x7364'2d66'6173'7464ULL;
constexpr std::uint64_t kRestoreId = 0x7364'2d72'6573'746fULL;
constexpr std::uint64_t kMessageId = 0x7364'2d6d'6573'7367ULL;

// With no connected serial the answer is false, even for an empty recorded one. Both sides are
// trimmed, so padding around a serial does not make it another logger.
bool same_logger(const std::optional<std::string>& connected, std::string_view recorded) {
  return connected && fenwyr_core::unicode::trim(*connected) == fenwyr_core::unicode::trim(recorded);
}

template <class T>
bool idle(const file_picker::JobSlot<T>& slot) {
  return slot.empty();
}

// Whether a chosen download may start now, against the generation it must
// belong to.
bool download_may_start(const SdView& view, const DestinationChoice& choice, std::uint64_t generation,
                        const Link& link, const std::optional<std::string>& connected_serial,
                        bool other_logger_job) {
  // The generation ties the choice to the state the view had when the user chose. Serial and link
  // must both match, so the same logger over another link is refused as well. A format, a restore,
  // a card read or a follow job also blocks the start, as they use the same logger.
  return choice.generation == generation && !other_logger_job && view.listing && idle(view.download_job) &&
         idle(view.read_job) && idle(view.restore_job) && idle(view.follow.follow_job) &&
         !format::is_running(view.format) && same_logger(connected_serial, choice.serial) && link &&
         link == choice.link;
}

void refuse_download(SdView& view) {
  view.message = SdMessage{i18n::Text::tr(kDownloadTitle), i18n::Text::tr(kNoLongerAvailable), MessageIcon::Error};
}

void destination_answer(SdView& view, const Link& link, const std::optional<std::string>& connected_serial,
                        bool other_logger_job) {
  // Copied before take_answer gets the whole view, so the comparison below uses the value that
  // stood when the frame began.
  const std::optional<std::uint64_t> pending = view.pending_destinations;
  auto answer = destination::take_answer(view);
  if (!answer) return;
  // An answer to an older generation is dropped without a message: the view it was asked for is no
  // longer the one shown.
  if (!pending || *pending != view.generation) return;
  // The outer optional says whether the chooser has answered; the inner value holds either a
  // choice or the error text.
  if (!answer->has_value()) {
    view.message = SdMessage{i18n::Text::tr(kDownloadTitle), std::move(answer->error()), MessageIcon::Error};
    return;
  }
  DestinationChoice& choice = **answer;
  if (!download_may_start(view, choice, *pending, link, connected_serial, other_logger_job)) {
    refuse_download(view);
    return;
  }
  if (!choice.existing.empty()) {
    // The question is built before the choice is moved into parked_download, since it reads the
    // choice's file list. The download then waits for answer_overwrite_prompt, which checks all
    // conditions again.
    view.overwrite_prompt = overwrite_prompt(choice.existing, choice.request.destinations.size());
    view.parked_download = std::move(choice);
    return;
  }
  start_download(view, link, std::move(choice.request));
}

}  // namespace

// The first obstacle found decides the text: no link, then another logger, then a busy one. Each
// is shown as a failed last step in the format window itself, not as a message box, and no job is
// started.
void format_request(SdView& view, format::PartitionLayout layout, const Link& link,
                    const std::optional<std::string>& connected_serial, bool other_logger_job) {
  if (!link) {
    format::set_step(view.format, format::Done{i18n::Text::tr(format::kNotConnected), false}, view.gui.get());
  } else if (!same_logger(connected_serial, view.format.serial)) {
    // Compared with the serial that open_format_window recorded, so a logger swapped while the
    // window was open is not formatted.
    format::set_step(view.format, format::Done{i18n::Text::tr(format::kOtherLogger), false}, view.gui.get());
  } else if (is_busy(view) || other_logger_job) {
    format_busy_notice(view.format);
  } else {
    format::start_format_job(view.format, link, std::move(layout), view.gui, view.job_environment.transfer.sleeper);
  }
}

namespace {

// The stop command may only interrupt the copy or a conversion; while a
// fast download saves, changes or restores the logger's configuration the
// flags alone end it, so no stop lands inside a configuration send.
bool stop_may_be_sent(std::string_view stage) {
  // An empty stage means that no stage text is set, and a stop is allowed. "Merg" covers both
  // "Merge" and "Merging". "Saving the logger" or "Restoring the logger" match nothing here, so
  // only the cancel flag is set.
  return stage.empty() || stage.starts_with("Downloading") || stage.starts_with("Convert") ||
         stage.starts_with("Merg");
}

}  // namespace

void answer_abort_prompt(SdView& view, std::uint8_t answer) {
  // No answer yet; the box stays open and is drawn again in the next frame.
  if (answer == kNoMessageResult) return;
  view.abort_prompt.reset();
  // Answer 2 is the consent. The download may have finished while the question was open, in which
  // case there is nothing left to cancel.
  if (answer != 2 || view.download_job.empty() || !view.download.progress) return;
  SdTransferProgress& progress = *view.download.progress;
  // The stage is read before the cancel is requested, so the decision about the stop rests on what
  // the transfer was doing when the user agreed, not on its reaction to the flag.
  const std::string stage = progress.copy_text();
  progress.request_cancel();
  if (!stop_may_be_sent(stage) || !view.download.link) return;
  // The stop waits on the logger; the transfer notices it by itself.
  // Nobody waits for its answer: a stop that fails leaves the cancel flag
  // to end the transfer.
  platform::worker::start_worker(
      "Stop", [link = view.download.link]() mutable { stop_logger_operation(std::move(link)); }, nullptr);
}

void answer_overwrite_prompt(SdView& view, std::uint8_t answer, const Link& link,
                             const std::optional<std::string>& connected_serial, bool other_logger_job) {
  if (answer == kNoMessageResult) return;
  view.overwrite_prompt.reset();
  // The parked choice is taken out for every answer, so a cancelled or refused download cannot be
  // started by a later prompt.
  std::optional<DestinationChoice> parked = std::exchange(view.parked_download, std::nullopt);
  if (!parked) return;
  // 2 overwrites the existing files, 3 skips them, and any other answer drops the download.
  if (answer == 2) parked->request.overwrite = true;
  else if (answer == 3) parked->request.overwrite = false;
  else return;
  // Time has passed since the choice was parked, so it is checked again, now against the view's
  // current generation: a choice from an earlier one is refused with a message.
  if (!download_may_start(view, *parked, view.generation, link, connected_serial, other_logger_job)) {
    refuse_download(view);
    return;
  }
  start_download(view, link, std::move(parked->request));
}

void answer_restore_confirm(SdView& view, std::uint8_t answer, const std::optional<std::string>& connected_serial,
                            bool other_logger_job) {
  if (answer == kNoMessageResult) return;
  view.restore_confirm.reset();
  // Taken out before the checks, so a refused restore is not kept for later; the user has to ask
  // for it again.
  std::optional<RestoreRequest> request = std::exchange(view.restore_request, std::nullopt);
  if (answer != 2 || !request) return;
  // The logger's identity is checked before the busy state, so a wrong logger is reported as such
  // and the user is not told to wait for it.
  if (!same_logger(connected_serial, request->serial)) {
    view.message = SdMessage{i18n::Text::tr("Restore configuration"),
                             i18n::Text::tr("A different logger is connected now. Nothing was sent."), MessageIcon::Error};
  } else if (is_busy(view) || other_logger_job) {
    view.message = SdMessage{i18n::Text::tr("Restore configuration"),
                             i18n::Text::tr("The logger is busy. Wait for it to finish, then restore again."),
                             MessageIcon::Error};
  } else {
    start_restore(view, request->link, request->serial, request->log_name_text);
  }
}

void ask_to_abort(SdView& view) {
  // Keeps one question at a time and asks no more once a cancel is requested. Both the Cancel
  // button and closing the progress window come through here.
  if (view.abort_prompt || !view.download.progress || view.download.progress->cancel_requested.load()) return;
  view.abort_prompt =
      MessageBox{"", std::string(kAbortQuestion), MessageIcon::Question, kNoMessageResult, MessageButtons::YesNo};
}

void apply_format_outcome(SdView& view, const format::FormatOutcome& outcome, const Link& link,
                          const std::optional<std::string>& connected_serial, bool other_logger_job) {
  if (std::holds_alternative<format::Finished>(outcome)) {
    // The listing describes the card before the format. It is dropped even without a link, so the
    // view does not offer logs that are gone; with a link the card is read again at once.
    view.listing.reset();
    view.logger_changed = true;
    if (link) start_card_read(view, link);
  } else if (const auto* start = std::get_if<format::Start>(&outcome)) {
    format_request(view, start->layout, link, connected_serial, other_logger_job);
  }
}

namespace {

// Turns a position given relative to the area's top left corner into a screen rectangle.
ImRect at(const gui::DrawArea& area, float x, float y, float w, float h) {
  const ImVec2 o = area.rect().Min;
  return ImRect({o.x + x, o.y + y}, {o.x + x + w, o.y + y + h});
}

void progress_bar(gui::DrawArea& area, const ImRect& bar, float fraction) {
  wf::fill_rect(area, bar, wf::rgb(0xE6E6E6), 2.0f);
  // One point on each side is left for the frame. In a bar 331 wide, a fraction of 0.5 fills 164.5
  // points; the clamp keeps a fraction above 1 inside the bar.
  const float width = std::clamp(fraction, 0.0f, 1.0f) * (bar.GetWidth() - 2.0f);
  if (width > 0.0f) {
    wf::fill_rect(area, ImRect({bar.Min.x + 1.0f, bar.Min.y + 1.0f}, {bar.Min.x + 1.0f + width, bar.Max.y - 1.0f}),
                  wf::rgb(0x06B025), 0.0f);
  }
  wf::stroke_rect(area, bar, wf::rgb(0xBCBCBC), 2.0f);
}

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> heads) {
  return std::any_of(heads.begin(), heads.end(), [&](std::string_view head) { return text.starts_with(head); });
}

// The last component as text; bytes that are not UTF-8 become U+FFFD.
std::string lossy_name(const std::filesystem::path& path) {
  const std::string bytes = path.filename().string();
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the length of the sequence: 0xC3 starts two bytes, 0xE4 three, 0xF0
    // four. A continuation byte in this place gives 0 and counts as broken.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // The length is checked first, so the loop over the continuation bytes cannot read past the
    // end of a name cut off in the middle of a character.
    bool ok = n > 0 && i + n <= bytes.size();
    for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    if (ok) {
      out.append(bytes, i, n);
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // Moves on by a single byte, so a valid character right after a broken one is still found:
      // the bytes 41 FF 42 give A, U+FFFD, B.
      ++i;
    }
  }
  return out;
}

}  // namespace

void format_busy_notice(SdFormatWindow& window) {
  format::set_step(window, format::Done{i18n::Text::tr(format::kBusy), false}, nullptr);
}

MessageBox overwrite_prompt(const std::vector<std::filesystem::path>& existing, std::size_t destinations) {
  std::string folder;
  // The folder shown is that of the first existing file and stands for the whole list.
  if (!existing.empty()) folder = existing.front().parent_path().string();
  std::string list;
  const bool chinese = i18n::current_language() == i18n::UiLanguage::Chinese;
  for (std::size_t i = 0; i < existing.size() && i < kListedNames; ++i) {
    if (i > 0) list += '\n';
    list += lossy_name(existing[i]);
  }
  if (existing.size() > kListedNames) {
    // With 11 existing files, eight names are listed and the last line counts 3 more.
    const std::size_t more = existing.size() - kListedNames;
    list += chinese ? fmt::format("\n… 另有 {} 个", more) : fmt::format("\n… and {} more", more);
  }
  // The two sentences name the numbers in opposite order, total first in Chinese and existing
  // first in English, so the arguments differ in order too.
  std::string text =
      chinese ? fmt::format("{} 个文件中有 {} 个已存在于 {}：\n\n{}\n\n覆盖它们，还是跳过这些日志？", destinations,
                            existing.size(), folder, list)
              : fmt::format("{} of the {} files already exist in {}:\n\n{}\n\nOverwrite them, or skip those logs?",
                            existing.size(), destinations, folder, list);
  return MessageBox{"Files already exist", std::move(text), MessageIcon::Question, kNoMessageResult,
                    MessageButtons::OverwriteSkipCancel};
}

ProgressLines progress_lines(SdTransferProgress& progress, const std::vector<std::string>& names) {
  // The checks read the stage in English; the window shows it in the
  // language shown.
  const std::string stage = progress.copy_text();
  const i18n::Text stage_text = progress.copy_stage();
  const std::string shown = stage_text.empty() ? stage : stage_text.str();
  // The counters are separate atomics, so each is read once and reused: the numbers in one text do
  // not change while it is being built, though they may come from slightly different moments.
  const std::uint64_t index = progress.current.load();
  const std::uint64_t done = progress.done.load();
  const std::uint64_t total = progress.total.load();
  ProgressLines lines;
  // Converting and merging report their own percentage; the byte counts belong to the copy.
  if (starts_with_any(stage, {"Convert", "Merg"})) {
    lines.fraction = static_cast<float>(progress.percent.load()) / 100.0f;
  } else {
    // 250 of 1000 bytes give 0.25. The minimum of 1 avoids a division by zero while the total is
    // not known yet.
    lines.fraction = static_cast<float>(static_cast<double>(done) / static_cast<double>(std::max<std::uint64_t>(total, 1)));
  }
  const bool stage_line =
      starts_with_any(stage, {"Convert", "Merg", "Saving the logger", "Stopping logging", "Restoring the logger"});
  // A single file has only the second line filled; the window for it has no place for a count of
  // files.
  if (names.size() == 1) {
    lines.line2 = stage_line ? shown
                             : i18n::trf("Downloaded {} from {}", fenwyr_core::common::format_size(done),
                                         fenwyr_core::common::format_size(total));
  } else {
    lines.line1 = i18n::trf("Files completed: {} of {}", index, names.size());
    // The count of completed files is also the index of the file in work: with 1 of 3 completed,
    // names[1] is shown. Once all are done the index equals the size, so an empty name is used
    // instead of reading past the end.
    lines.line2 = stage_line ? shown
                             : i18n::trf("Downloading file: {}", index < names.size() ? names[index] : std::string());
  }
  return lines;
}

namespace {

// How long a copy may stand still before the window says it is waiting,
// and the wait after which the link gives a silent data connection up.
constexpr std::chrono::seconds kQuietHint{3};
constexpr std::chrono::seconds kStallLimit{60};

// The progress window with what stands above it drawn inside it.
void progress_window_below(SdView& view, gui::GuiContext& gui, const wf::Above& above) {
  if (!view.download.progress) {
    // The layers above are still drawn, otherwise an open question would vanish together with the
    // progress.
    if (above) above();
    return;
  }
  SdTransferProgress& progress = *view.download.progress;
  ProgressLines lines = progress_lines(progress, view.download.names);
  // A copy that stands still is waiting for the logger: the window says so,
  // and for how long, against the wait after which a connection is given
  // up and made again.
  {
    DownloadExtras& seen = view.download;
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t done = progress.done.load();
    // The clock starts again on the first look and whenever the byte count changes, so `quiet`
    // measures the time since data last arrived, as seen by the frames.
    if (!seen.seen_at || done != seen.seen_done) {
      seen.seen_done = done;
      seen.seen_at = now;
    }
    const auto quiet = std::chrono::duration_cast<std::chrono::seconds>(now - *seen.seen_at);
    const std::string stage = progress.copy_text();
    // Once all bytes are in, or in a stage that moves no log data, a constant count is normal and
    // must not be reported as waiting.
    const bool copying = done < progress.total.load() &&
                         !starts_with_any(stage, {"Convert", "Merg", "Saving the logger", "Stopping logging",
                                                  "Restoring the logger"});
    // Whole seconds are compared: after 2.9 s nothing is shown, and from 3 s on the hint replaces
    // the second line until the count moves again.
    if (copying && quiet >= kQuietHint) {
      lines.line2 = i18n::trf("Waiting for the logger: no data for {} s (a connection is given up after {} s)",
                              quiet.count(), kStallLimit.count());
    }
    // While nothing arrives nothing else may trigger a frame, so one is asked for twice a second
    // to keep the seconds counting.
    if (copying) gui.request_repaint_after(std::chrono::milliseconds(500));
  }
  const bool one = view.download.names.size() == 1;
  wf::ModalWindow window;
  window.title = i18n::tr(one ? "Operation progress" : "Download");
  window.content_size = one ? ImVec2(439.0f, 57.0f) : ImVec2(417.0f, 97.0f);
  window.title_bar_height = one ? 29.0f : 22.0f;
  const bool cancelled = progress.cancel_requested.load();
  bool cancel = false;
  const bool closed = wf::run_modal_window(gui, kProgressId, window, [&](gui::DrawArea& content) {
    const gui::FontId font = wf::form_font(content.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
    const ImU32 black = wf::rgb(0x000000);
    ImRect bar;
    ImRect button;
    if (one) {
      wf::paint_text_at(content, at(content, 12, 9, 415, 14), lines.line2, font, black, 0);
      bar = at(content, 12, 25, 331, 23);
      button = at(content, 354, 25, 75, 23);
    } else {
      wf::paint_text_at(content, at(content, 12, 9, 393, 23), lines.line1, font, black, 0);
      wf::paint_text_at(content, at(content, 12, 32, 393, 23), lines.line2, font, black, 0);
      bar = at(content, 15, 58, 309, 23);
      button = at(content, 330, 58, 75, 23);
    }
    progress_bar(content, bar, lines.fraction);
    gui::DrawArea buttons = content.child(content.rect(), content.make_id("cancel"));
    // The button is disabled for input through its own child area, so the rest of the window is
    // not affected.
    if (cancelled) buttons.disable();
    const gui::AreaInputScope scope(buttons);
    if (wf::dialog_button(buttons, i18n::tr("Cancel"), button.Min)) cancel = !cancelled;
    // Called within the window's body, which nests the next layer's box in this window and so
    // keeps it above.
    if (above) above();
  });
  // Closing the window does not end the transfer; it asks the same question as Cancel. The prompt
  // set here gets its layer in the next frame, since this frame's layers are already listed.
  if (cancel || closed) ask_to_abort(view);
}

}  // namespace

void progress_window(SdView& view, gui::GuiContext& gui) { progress_window_below(view, gui, [] {}); }

void open_format_window(SdView& view, const SdViewContext& context) {
  SdFormatWindow& window = view.format;
  // While a format runs the window keeps the data it was started with; opening it again must not
  // replace the serial or the step.
  if (format::is_running(window)) return;
  window.card_info_known = view.listing.has_value();
  // Sums over all partitions: 12 and 5 logs give 17. Without a listing it stays 0, and
  // card_info_known tells that apart from an empty card.
  window.log_count = 0;
  if (view.listing) {
    for (const auto& partition : view.listing->partitions) window.log_count += partition.size();
  }
  window.card_size = view.card_capacity;
  // The recorded serial is what format_request later compares with the connected logger.
  window.serial = std::string(fenwyr_core::unicode::trim(context.serial));
  window.partitions_supported = context.partitions_supported;
  window.error_box.reset();
  // Set last, when the fields the window shows are already filled in.
  format::set_step(window, format::Warning{}, view.gui.get());
}

void handle_actions(SdView& view, gui::GuiContext& gui, Link link, std::optional<std::string> connected_serial,
                    bool other_logger_job) {
  // Finished jobs are taken in first, so the checks further down see their slots as they are now
  // and not as they were in the last frame.
  apply_job_results(view);
  destination_answer(view, link, connected_serial, other_logger_job);
  // Jobs end without any input from the user, so the view wakes itself while one is running in
  // order to pick up the result.
  if (is_busy(view)) gui.request_repaint_after(std::chrono::milliseconds(150));

  apply_format_outcome(view, format::show_format_window(view.format, gui), link, connected_serial,
                       other_logger_job);

  // With no download the stored position is forgotten, so the next progress window does not open
  // where the last one was dragged to.
  if (view.download_job.empty()) wf::forget_window_position(gui, kProgressId);

  // The progress window and the questions may be up together (Cancel asks
  // while the download runs): each stands above the one before it.
  std::vector<wf::ModalLayer> layers;
  // The layers hold references to this function's arguments, which is sound because run_stacked
  // uses them before it returns. Which boxes exist is decided here; one that is set by an answer
  // waits for the next frame.
  if (!view.download_job.empty()) {
    layers.emplace_back([&](const wf::Above& above) { progress_window_below(view, gui, above); });
  }
  if (view.abort_prompt) {
    layers.emplace_back([&](const wf::Above& above) {
      // The box is read through the view during the call, and the answer function resets it after
      // modal_message_box has returned; the order keeps the reference valid.
      answer_abort_prompt(view, wf::modal_message_box(gui, kAbortId, *view.abort_prompt, above));
    });
  }
  if (view.overwrite_prompt) {
    layers.emplace_back([&](const wf::Above& above) {
      answer_overwrite_prompt(view, wf::modal_message_box(gui, kOverwriteId, *view.overwrite_prompt, above), link,
                              connected_serial, other_logger_job);
    });
  }
  if (view.fast_download_box) {
    layers.emplace_back([&](const wf::Above& above) {
      const std::uint8_t answer = wf::modal_message_box(gui, kFastDownloadId, *view.fast_download_box, above);
      if (answer != kNoMessageResult) {
        view.fast_download_box.reset();
        // Here 0 is the answer that turns the option on, unlike the prompts above, where 2 agrees.
        // Any other answer just closes the box.
        if (answer == 0) view.fast_download = true;
      }
    });
  }
  if (view.restore_confirm) {
    layers.emplace_back([&](const wf::Above& above) {
      answer_restore_confirm(view, wf::modal_message_box(gui, kRestoreId, view.restore_confirm->box(), above),
                             connected_serial, other_logger_job);
    });
  }
  // Added last and so on top of the others: an error raised earlier in this frame, such as a
  // refused download, is seen at once.
  if (view.message) {
    layers.emplace_back([&](const wf::Above& above) {
      if (wf::modal_message_box(gui, kMessageId, view.message->box(), above) != kNoMessageResult) view.message.reset();
    });
  }
  wf::run_stacked(layers);
}

}  // namespace haldora::sd

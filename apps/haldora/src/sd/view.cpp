#include "sd/view.hpp"

#include <random>

namespace haldora::sd {

namespace {

bool running(const ViewJob& job) { return !job.empty(); }

std::uint64_t fresh_seed() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  return generator();
}

void drop(ViewJob& job) {
  std::lock_guard lock(job.cell().mutex);
  job.cell().job.reset();
}

}  // namespace

bool is_busy(const SdCardView& view) {
  return running(view.card_read_job) || running(view.download_job) || running(view.merge_job) ||
         running(view.restore_job) || running(view.follow_job);
}

bool is_idle(const SdCardView& view) {
  return !is_busy(view) && view.transfer_state != kTransferHoldsLogger && view.shared_job.empty();
}

bool holds_logger(const SdCardView& view) {
  return running(view.shared_job) || running(view.download_job) || running(view.restore_job) ||
         running(view.merge_job) || view.transfer_state == kTransferHoldsLogger;
}

void empty_contents(CardContents& contents) {
  contents.partitions.clear();
  contents.logs.clear();
  contents.name_seed = fresh_seed();
  contents.index_seed = fresh_seed();
}

void reset_view(SdCardView& view) {
  ++view.change_counter;
  drop(view.download_job);
  drop(view.card_read_job);
  drop(view.follow_job);
  empty_contents(view.contents);
  view.card_info = {};
  view.last_result.reset();
  view.last_error.reset();
  view.download_destination.reset();
  view.find_message.reset();
  view.list_texts.clear();
  view.selected_count = 0;
  view.listed_count = 0;
  view.select_all = false;
  view.list_dirty = false;
  view.remembered = 255;
  if (view.transfer_state < kTransferHoldsLogger) view.transfer_state = kTransferIdle;
}

std::string clean_name_part(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    out.push_back(keep ? static_cast<char>(c) : '_');
    if (c >= 0xC0) {
      // The continuation bytes of this character add nothing.
      while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

}  // namespace haldora::sd

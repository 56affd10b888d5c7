#include "zvd_view/decoding.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "zvd_view/status.hpp"

namespace haldora::zvd_view {

namespace ex = fenwyr_files::export_;
using library::LibraryEntry;

void start_decoding(ZvdLogTab& tab, std::span<const LibraryEntry> library) {
  if (!tab.log || tab.job) return;
  ex::ExportSelection decoding_set = build_export_selection(tab.bus_map.entries, library);
  tab.channels_stale = false;
  tab.decoding_failed = false;
  set_status(tab, i18n::Text::tr(kDecodingLabel));
  tab.status_is_error = false;

  TabJob job;
  job.kind = TabJobKind::Decoding;
  job.progress = std::make_shared<common::JobProgress>();
  job.cancellable = true;
  struct Inputs {
    ex::ExportSelection decoding_set;
    std::shared_ptr<const zvd::reader::ZvdReader> log;
    std::shared_ptr<common::JobProgress> progress;
  };
  // No pending-job count and no repaint: the viewer polls the tab's job
  // every frame. A thread the system refuses leaves its failure in the
  // slot, which the poll turns into Failed.
  file_picker::spawn_background_job(job.slot, gui::GuiContextHandle{}, std::string(tab.status), false,
                                    Inputs{std::move(decoding_set), tab.log, job.progress},
                                    [](file_picker::JobArgs<Inputs, LogJobMessage> args) {
                                      decode_channels_job(std::move(args.sender), std::move(args.inputs.decoding_set),
                                                          std::move(args.inputs.log), std::move(args.inputs.progress));
                                    });
  tab.job = std::move(job);
}

}  // namespace haldora::zvd_view

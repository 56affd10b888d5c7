#pragma once
// Opening a log in the viewer: the loading tab, and the job that opens the
// file, reads every bus record into the trace on one time axis corrected
// for counter wrap-around, decodes the channels when asked and sends the
// tab one message.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "fenwyr_core/channel.hpp"
#include "haldora/common/progress.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/context.hpp"
#include "zvd/blocks.hpp"
#include "zvd/reader.hpp"
#include "zvd_view/viewer.hpp"

namespace haldora::zvd_view {

inline constexpr std::string_view kOpeningLabel = "Opening log…";
inline constexpr std::string_view kOpeningCancelled = "Opening cancelled";

// Selects the tab already open for `path`, leaves a load under way alone,
// or adds a loading tab and starts its job. A failed open of the path is
// forgotten either way.
void open_log_in_scope(ZvdViewer& viewer, const std::filesystem::path& path, bool with_channels,
                       const gui::GuiContextHandle& context);

// The job body: opens the log through the checks that give the user's
// sentence and sends Loaded or Failed.
void load_log_job(fenwyr_core::channel::Sender<LogJobMessage> sender, std::filesystem::path path,
                  bool with_channels, std::shared_ptr<common::JobProgress> progress,
                  file_picker::PendingJobTicket ticket);

// The same for a log already opened: the summary, the trace with its event
// markers, the read statistics and, when asked, the channels.
LogJobMessage load_opened_log(std::shared_ptr<const zvd::reader::ZvdReader> log, bool with_channels,
                              const std::shared_ptr<common::JobProgress>& progress);

// The "PhysicalNumber" bytes of the blocks of `kind` (0 for a block
// without one), ascending, each once.
std::vector<std::uint8_t> physical_numbers(std::span<const zvd::blocks::ConfigBlock> blocks, std::uint16_t kind);

}  // namespace haldora::zvd_view

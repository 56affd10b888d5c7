#pragma once
// What the live pane's tool strip and context menu ask for: start and stop
// the stream, clear what was received, freeze the display, and export the
// received trace. The pane collects at most one action a frame and applies
// it after drawing its controls; a refused action does nothing and says
// nothing (the controls show why). Also the frame's step that turns an
// export's outcome into the pane's status.

#include <cstdint>
#include <memory>

#include "haldora/gui/context.hpp"
#include "live/trace_export.hpp"
#include "live/view.hpp"

namespace kolven_link {
class LoggerLink;
}
namespace haldora_model::project {
struct Project;
}

namespace haldora::app {
struct App;
}

namespace haldora::live {

enum class LiveAction : std::uint8_t { Start, Stop, Clear, Pause, Export };

// What an action may need besides the view.
struct LiveActionInputs {
  // The pane's logger link; none while the logger is not connected, locked
  // or busy (then "start" does nothing).
  std::shared_ptr<kolven_link::LoggerLink> link;
  // The project whose references decide the decoding; none decodes only the
  // logger's own channels.
  const haldora_model::project::Project* project = nullptr;
  // The GUI context the export's dialog and busy slot belong to.
  gui::GuiContextHandle context;
};

void apply_live_action(LiveView& view, LiveAction action, const LiveActionInputs& inputs);
// The same on the App's live view, with its project and GUI context and the
// link the dock gives the pane.
void apply_pane_action(app::App& app, LiveAction action, const std::shared_ptr<kolven_link::LoggerLink>& link);

// The actions one by one.
void start_live(LiveView& view, const std::shared_ptr<kolven_link::LoggerLink>& link,
                const haldora_model::project::Project* project);
void stop_live(LiveView& view);
void clear_live(LiveView& view);
void toggle_pause(LiveView& view);
void export_live(LiveView& view, const gui::GuiContextHandle& context);

// Forgets everything the live views show (the counters of frames stay:
// "clear" resets those itself).
void clear_live_data(LiveView& view);

// The file stamp of an export when the stream never started.
ExportStamp never_started_stamp();
// The local date and time now.
ExportStamp local_now();

// The frame's step: once the export job's outcome arrives (or the job ends
// without one) the slot empties and, unless the status or its stamp moved
// on since the export started, the status tells how it went.
void poll_export(LiveView& view, gui::GuiContext* context);

}  // namespace haldora::live

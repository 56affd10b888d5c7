#pragma once
// The project window's part in the Tools and Configuration panes, the
// dock's editor panes and the bus editor's settings panel.

#include <cstdint>

#include "haldora/common/logger_model.hpp"
#include "haldora/device/connected_logger.hpp"
#include "project/item_editor_view.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::project {

// Fills the panes' hooks for this frame: the actions, the palette, the
// scheme, the editor pane bodies and the interfaces the scheme checks its
// selection against.
void connect_scheme_hooks(app::App& app);

// What the logger model offers the item editors: the selected model's
// counts, and storage partitions unless the connected logger's firmware
// predates them. The model byte is the key the Snapshots window watches.
LoggerCapabilities logger_capabilities(const common::ModelInputCounts& counts, std::uint8_t model,
                                       const device::ConnectedLogger* logger);

}  // namespace haldora::project

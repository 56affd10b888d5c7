#pragma once
// The project window's part in the Tools and Configuration panes, the
// dock's editor panes and the bus editor's settings panel.

namespace haldora::app {
struct App;
}

namespace haldora::project {

// Fills the panes' hooks for this frame: the actions, the palette, the
// scheme, the editor pane bodies and the interfaces the scheme checks its
// selection against.
void connect_scheme_hooks(app::App& app);

}  // namespace haldora::project

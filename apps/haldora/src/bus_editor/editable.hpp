#pragma once
// Whether the project may be edited now.

namespace haldora::app {
struct App;
}

namespace haldora::bus_editor {

// The codec is present, a project is loaded with it, no configuration
// transfer or file dialog runs and no project job holds the project or
// transfers it. A save replaces the project with what it saved, so an edit
// made while one runs would be lost.
bool project_editable(const app::App& app);

}  // namespace haldora::bus_editor

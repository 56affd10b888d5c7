#pragma once
// Modal windows that stand above one another. Two modal windows raised side
// by side at one level each close the other's layer every frame, and a press
// on a button of either is lost between mouse-down and mouse-up; a modal
// window raised from inside another's content stacks above it instead. A
// driver with several windows that may be up at once lists them as layers,
// bottom first, and each layer runs what stands above it inside its content.

#include <cstdint>
#include <functional>
#include <span>

#include "haldora/editors/winforms/modal_window.hpp"

namespace haldora::editors::winforms {

// What stands above a layer in this frame.
using Above = std::function<void()>;
// One layer: draws itself (or nothing) and runs `above` inside its own modal
// window's content.
using ModalLayer = std::function<void(const Above& above)>;

// Runs `layers` bottom first, each inside the one below it. A layer that
// drew nothing in this frame (or did not run its `above`) still has the
// layers above it drawn, at its own level.
void run_stacked(std::span<const ModalLayer> layers);

// `modal_message_box` with `above` run inside the box's layer once its
// buttons are drawn. Enter answers only the top-most box.
std::uint8_t modal_message_box(gui::GuiContext& context, std::uint64_t id, const MessageBoxSpec& spec,
                               const Above& above);

}  // namespace haldora::editors::winforms

#pragma once
// Raising the shared form flag from outside the input forms.

#include "haldora/gui/context.hpp"

namespace haldora::common {

// Raises the shared form flag (as the OK button of the input forms does).
void context_flag(gui::GuiContext& context);

}  // namespace haldora::common

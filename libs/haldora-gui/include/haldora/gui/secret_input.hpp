#pragma once
// The toolkit's text editor keeps its own copies of what is typed (the text
// in two encodings, the text it started from and the undo record). After a
// password was typed those copies are wiped, so no password stays in the
// process's memory once its prompt has closed.

namespace haldora::gui {

// Wipes the toolkit's editor copies and makes the editor start afresh; the
// box that held them, when still active, lets go of the keyboard. Needs a
// current toolkit context (does nothing without one).
void wipe_text_input_state();

}  // namespace haldora::gui

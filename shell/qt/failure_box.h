// Tells a person at the screen why the program could not start.
#pragma once

#include <string_view>

namespace pelmora::shell {

// A modal message box headed `title`, with `message` below it, shown only where the program has a
// display (never on the offscreen or minimal platforms). Returns once the box is closed, or at once
// without a display. Makes the application object for the box when none exists.
void showFailureBox(std::string_view title, std::string_view message);

}  // namespace pelmora::shell

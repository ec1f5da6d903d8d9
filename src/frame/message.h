// Messages for the user, shown by the window system where there is one.
#pragma once

namespace skewmend {

// Shows a modal message with an OK button and returns once it is dismissed.
// Where there is no window system to show it on, the message goes to the
// log as "caption: text" instead.
void ShowUserMessage(const char* text, const char* caption);

}  // namespace skewmend

/*
 * Tries the message box first; the log fallback writes nothing when logging is off.
 */
#include "frame/message.h"

#include "frame/log.h"
#include "platform/platform.h"

namespace skewmend {

void ShowUserMessage(const char* text, const char* caption) {
  if (!platform::ShowMessage(text, caption))
    LogMessage("%s: %s", caption, text);
}

}  // namespace skewmend

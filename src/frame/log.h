// The diagnostic log: one line per event, appended to Skewmend.log in the
// user's temporary folder with a time and thread prefix, written only when
// the "WriteLog" setting is on.  Nothing in it ever fails visibly.
#pragma once

#if defined(__MINGW32__)
#define SKEWMEND_PRINTF(fmt, args) \
  __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__)
#define SKEWMEND_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define SKEWMEND_PRINTF(fmt, args)
#endif

namespace skewmend {

// Whether "WriteLog" is on; read once per process, then remembered.
bool LogEnabled();

// Formats one line printf-style and appends it when the log is on.  Keeps the
// calling thread's last-error code.
void LogMessage(const char* format, ...) SKEWMEND_PRINTF(1, 2);

// Forgets the remembered setting and path, so a test can change them.
void ResetLogStateForTesting();

}  // namespace skewmend

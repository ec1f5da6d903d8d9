// The diagnostics around a fuzzed call: a private settings key and temporary
// folder for the whole run, the log and the dump switched on or off per
// input, and the promises of the files they leave checked after the call.
#pragma once

#include <cstdint>
#include <string>

namespace skewmend::fuzz {

// Points the settings and the temporary folder at fresh folders, removed
// again when the program exits.  Call once, before the first input.
void IsolateDiagnostics();

struct Diagnostics {
  bool log = false;
  std::uint32_t dump_counter = 0;  // the "image" value; 0: no dump
};

// Sets the settings for the next call, as a process loading the library
// anew would find them, and removes the files of the call before.
void SetDiagnostics(const Diagnostics& diagnostics);

// After a call made with `diagnostics`: the first broken promise, or an empty
// string.  The log holds only whole lines; a dump is either there, complete
// and counted, or absent and not counted; no other file is left behind.
std::string CheckDiagnostics(const Diagnostics& diagnostics);

}  // namespace skewmend::fuzz

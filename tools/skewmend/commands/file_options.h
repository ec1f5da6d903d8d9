// The options of the commands that read files: the inputs and outputs, the
// output policy, and what reading them takes (--page, --strict,
// --keep-damaged, -j, --dpi, --report), defined once on CLI11, each command
// saying in its own words what they do.
#pragma once

#include <string>

#include "batch/batch.h"
#include "commands/options.h"

namespace skewmend::tool {

// The largest -j.
constexpr int kMaxJobs = 256;

// Adds the file positionals (`what` says what an input is) and the shared
// options above.
void AddFileOptions(CLI::App* app, const std::string& what, FileOptions* o);
// --overwrite/-f and --no-overwrite/-n, for commands that write files of
// their own; `what` names them ("the --overlay PICTURE").  Only the commands
// that read and write images have --in-place, in AddFileOptions.
void AddOutputPolicyOptions(CLI::App* app, const std::string& what,
                            OutputPolicy* policy);

// The inputs of a command that only looks at pages, and the shared options
// that apply to reading them.
void AddInputOptions(CLI::App* app, const std::string& what, InputOptions* o);

}  // namespace skewmend::tool

// How many cores this process may really use: a batch's default number of
// threads.
#pragma once

namespace skewmend::tool {

// The processors the process may run on (its affinity mask, as taskset
// sets it), fewer where a control group's CPU quota allows less (cgroup v2
// cpu.max, or v1's cfs quota, as containers set it); at least 1.
int UsableCores();

}  // namespace skewmend::tool

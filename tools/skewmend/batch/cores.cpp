#include "batch/cores.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace skewmend::tool {

namespace {

#if defined(__linux__)
// The cores a CPU quota of `quota` in every `period` gives, rounded up; 0
// for none.
int CoresOfQuota(double quota, double period) {
  if (quota <= 0 || period <= 0) return 0;
  return std::max(1, static_cast<int>(std::ceil(quota / period)));
}

// The quota of the process's control group: cgroup v2's "QUOTA PERIOD" (or
// "max"), else v1's two files; 0 where there is none.
int QuotaCores() {
  std::ifstream v2("/sys/fs/cgroup/cpu.max");
  std::string quota;
  double period = 0;
  if (v2 >> quota >> period)
    return quota == "max" ? 0 : CoresOfQuota(std::atof(quota.c_str()), period);
  std::ifstream q1("/sys/fs/cgroup/cpu/cpu.cfs_quota_us"),
      p1("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
  double q = 0;
  if (q1 >> q && p1 >> period) return CoresOfQuota(q, period);
  return 0;
}
#endif

}  // namespace

int UsableCores() {
  int cores =
      static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    cores = std::max(1, CPU_COUNT(&set));
  const int quota = QuotaCores();
  if (quota > 0) cores = std::min(cores, quota);
#endif
  return cores;
}

}  // namespace skewmend::tool

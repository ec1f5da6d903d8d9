// The forward runs of the byte-aligned nearest-neighbour kernels with plain
// copies, for processors without the vector files; see nearest_forward.h for
// the cases and why the bytes are the same.
#include <cstring>

#include "rotate/nearest_forward.h"

namespace skewmend::rotate::spans {

namespace {

struct ExactCopy {
  static void Copy(unsigned char* d, const unsigned char* s, int n, int, int) {
    std::memcpy(d, s, static_cast<std::size_t>(n));
  }
};

}  // namespace

void NearestForward8Portable(const ForwardRun& run) {
  WalkForwardRun<1, ExactCopy>(run);
}
void NearestForward24Portable(const ForwardRun& run) {
  WalkForwardRun<3, ExactCopy>(run);
}

}  // namespace skewmend::rotate::spans

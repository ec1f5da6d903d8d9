// The processor-level switch of the whole library: the instruction set the
// fast paths may use, and the plain switch that makes every part take its
// plain reference form instead (the kernels, the background estimate and
// fill, the order of the deskew's fill and page).  Fast and plain forms
// write the same bytes; tests hold them to that with this switch.
#pragma once

namespace skewmend::cpu {

// True makes every call run the plain reference code, false lets calls take
// their fast paths.  Without a call to it, the environment variable
// SKEWMEND_PLAIN_KERNELS, read at the first use, decides: "1" forces the
// plain code, anything else or nothing does not.  Meant for tests and
// benchmarks; safe to call from any thread.
void SetPlainKernels(bool plain);
bool PlainKernels();

// The processor level the fast paths use: SSE2 on every x86 build, AVX2
// where the processor has it (not on 64-bit Windows), none elsewhere.
enum class SimdLevel { kNone, kSse2, kAvx2 };
SimdLevel ActiveSimdLevel();

// Caps the level the fast paths use, so that a test holds the paths of a
// lesser processor to the plain code too: calls take the paths of the lower
// of `limit` and ActiveSimdLevel().  No cap until set; kAvx2 lifts it.
// Meant for tests; safe to call from any thread.
void SetSimdLevelLimit(SimdLevel limit);
// The level calls take now: the processor's under the cap.
SimdLevel UsableSimdLevel();

}  // namespace skewmend::cpu

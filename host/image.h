// Images in a front end's memory as the host layer hands them to the
// library, and how a step of it can fail.
#pragma once

namespace skewmend::host {

// Row y starts at addr + y * rowbytes, laid out as the library takes them.
struct ScanImage {
  const unsigned char* addr = nullptr;
  int rowbytes = 0;
  int width = 0, height = 0;
  int bpp = 0;
  int xdpi = 0, ydpi = 0;  // 0: not known
};

struct PageImage {
  unsigned char* addr = nullptr;
  int rowbytes = 0;
  int width = 0, height = 0;
};

// What went wrong, for the front end to map onto its own errors (an exit
// status, an exception) with the message beside it.
enum class Failure {
  kNone,
  kRequest,   // the caller asked for something that cannot be: its fault
  kMemory,    // out of memory
  kRefused,   // the library or its finder refused the request
  kFrontEnd,  // the front end's own step (a turn, a destination) failed
};

}  // namespace skewmend::host

// The Linux shared library runs on glibc 2.31 and libstdc++ 10 (Debian 11,
// Ubuntu 20.04) and later, although it is built against newer ones: the
// few calls that newer headers bind to a symbol version above that floor
// are wrapped at link time (-Wl,--wrap=NAME, cmake/SkewmendGlibcFloor.cmake)
// and land here, on the older version of the same function that every
// later glibc keeps.  A new call above the floor fails the floor test
// (objdump -T) until it has its wrapper here and its name in the wrap list.
#include <sys/stat.h>

#include <new>

#if defined(__GLIBC__) && defined(__x86_64__)

extern "C" {

// hypot: glibc 2.35 added a version without the old wrapper's SVID error
// handling; both compute the same __ieee754_hypot.
double skewmend_hypot_glibc_2_2_5(double x, double y);
__asm__(".symver skewmend_hypot_glibc_2_2_5,hypot@GLIBC_2.2.5");
double __wrap_hypot(double x, double y) {
  return skewmend_hypot_glibc_2_2_5(x, y);
}

// stat and fstat: functions of their own since glibc 2.33; before, the
// headers made them calls of __xstat and __fxstat with the version of
// struct stat, 1 on x86-64.
constexpr int kStatVersion = 1;
int skewmend_xstat_glibc_2_2_5(int version, const char* path, struct stat* st);
int skewmend_fxstat_glibc_2_2_5(int version, int fd, struct stat* st);
__asm__(".symver skewmend_xstat_glibc_2_2_5,__xstat@GLIBC_2.2.5");
__asm__(".symver skewmend_fxstat_glibc_2_2_5,__fxstat@GLIBC_2.2.5");
int __wrap_stat(const char* path, struct stat* st) {
  return skewmend_xstat_glibc_2_2_5(kStatVersion, path, st);
}
int __wrap_fstat(int fd, struct stat* st) {
  return skewmend_fxstat_glibc_2_2_5(kStatVersion, fd, st);
}

// std::__throw_bad_array_new_length (libstdc++ 11, GLIBCXX_3.4.29): what
// std::allocator calls for a count whose bytes overflow; the library's own
// copy throws what libstdc++'s does.
[[noreturn]] void __wrap__ZSt28__throw_bad_array_new_lengthv() {
  throw std::bad_array_new_length();
}

}  // extern "C"

#endif

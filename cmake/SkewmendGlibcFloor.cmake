# The oldest Linux the shared library runs on: glibc 2.31 with libstdc++ 10
# (Debian 11, Ubuntu 20.04; RHEL 9 has newer).  The library is built against
# the build machine's glibc and libstdc++; the calls their headers bind to
# newer symbol versions are wrapped at link time onto the older versions
# (src/platform/glibc_floor.cpp), and the floor test checks with objdump -T
# that no symbol above the floor is left.  scripts/check-package.sh reads
# the floor from here.
set(SKEWMEND_GLIBC_FLOOR 2.31)
set(SKEWMEND_GLIBCXX_FLOOR 3.4.28)
set(SKEWMEND_CXXABI_FLOOR 1.3.12)

# The symbols wrapped, the C++ one by its mangled name.
set(SKEWMEND_GLIBC_FLOOR_WRAPS hypot stat fstat _ZSt28__throw_bad_array_new_lengthv)

# Routes the shared library's calls above the floor to the wrappers, on
# glibc for x86-64 (the Linux packages' system); elsewhere the library
# takes what its own system gives, and so does a sanitizer's build (never
# packed), whose runtime intercepts stat and fstat itself.
function(skewmend_link_to_glibc_floor target)
  if(SKEWMEND_SANITIZE)
    return()
  endif()
  include(CheckCXXSourceCompiles)
  check_cxx_source_compiles("
    #include <features.h>
    #if !defined(__GLIBC__) || !defined(__x86_64__)
    #error not glibc on x86-64
    #endif
    int main() { return 0; }" SKEWMEND_GLIBC_X86_64)
  if(NOT SKEWMEND_GLIBC_X86_64)
    return()
  endif()
  target_sources(${target} PRIVATE
                 ${PROJECT_SOURCE_DIR}/src/platform/glibc_floor.cpp)
  foreach(symbol IN LISTS SKEWMEND_GLIBC_FLOOR_WRAPS)
    target_link_options(${target} PRIVATE -Wl,--wrap=${symbol})
  endforeach()
endfunction()

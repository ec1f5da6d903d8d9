/*
 * skewmend_runtime_version.h - the version of the library a program runs
 * with.
 *
 * The macros of skewmend_version.h give the version of the headers a
 * program was compiled with; these functions give the version of the
 * library it has loaded, which a shared library updated since may have
 * changed.  A program that needs a 1.y with y above its headers' minor
 * version, or wants to name the library in its log, asks at start:
 *
 *   if (skewmend_version() < SKEWMEND_VERSION_NUMBER)
 *     fprintf(stderr, "skewmend %s is older than the %s built against\n",
 *             skewmend_version_string(), SKEWMEND_VERSION_STRING);
 *
 * Both functions may be called at any time from any thread; they read
 * nothing and write nothing.
 *
 * They are part of the Linux shared library and of every static library
 * (on Windows, define SKEWMEND_STATIC and link libskewmend.a).  skewmend.dll
 * keeps its four exports: a Windows host of the DLL reads the DLL's version
 * resource instead.
 */
#ifndef SKEWMEND_RUNTIME_VERSION_H
#define SKEWMEND_RUNTIME_VERSION_H

#include "skewmend_version.h"

#if defined(__GNUC__) && !defined(_WIN32)
#define SKEWMEND_RUNTIME_VERSION_API __attribute__((visibility("default")))
#else
#define SKEWMEND_RUNTIME_VERSION_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's SKEWMEND_VERSION_NUMBER: MAJOR * 10000 + MINOR * 100 +
 * PATCH, 10203 for 1.2.3, so that it compares with the macro. */
SKEWMEND_RUNTIME_VERSION_API int skewmend_version(void);

/* The library's SKEWMEND_VERSION_STRING, "1.2.3" for 1.2.3: a string the
 * library owns, never NULL, never to be freed. */
SKEWMEND_RUNTIME_VERSION_API const char* skewmend_version_string(void);

#ifdef __cplusplus
}
#endif

#endif /* SKEWMEND_RUNTIME_VERSION_H */

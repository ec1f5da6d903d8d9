# What `cmake --install` puts into the prefix, and the packages CPack makes
# of it:
#   include/         skewmend.h, skewmend_version.h and the other public headers
#   lib/             libskewmend.so.1 (Linux) or the import libraries and the
#                    module definitions (Windows), and the static libskewmend.a
#   bin/             the skewmend tool; skewmend.dll on Windows
#   lib/cmake/skewmend/  find_package(skewmend CONFIG): skewmend::skewmend
#                    and skewmend::skewmend_static
#   lib/pkgconfig/   skewmend.pc
include(CMakePackageConfigHelpers)

set(SKEWMEND_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/skewmend)
set(SKEWMEND_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(WIN32)
  # An unpacked Windows archive reads best with its documents at the top.
  set(SKEWMEND_DOC_DIR .)
else()
  set(SKEWMEND_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
endif()

set_target_properties(skewmend PROPERTIES EXPORT_NAME skewmend)
set_target_properties(skewmend_static PROPERTIES EXPORT_NAME skewmend_static)
install(TARGETS skewmend skewmend_static EXPORT skewmend_targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

file(GLOB skewmend_public_headers ${PROJECT_SOURCE_DIR}/include/*.h)
install(FILES ${skewmend_public_headers}
              ${PROJECT_BINARY_DIR}/include/skewmend_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(WIN32)
  # The DLL's exports, and on 32 bits the stdcall names the import libraries
  # resolve to them, for those who make their own import library.
  install(FILES ${PROJECT_SOURCE_DIR}/skewmend.def
          DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    install(FILES ${PROJECT_SOURCE_DIR}/skewmend-stdcall.def
            DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
  if(SKEWMEND_MSVC_IMPORT_LIB)
    install(FILES ${SKEWMEND_MSVC_IMPORT_LIB}
            DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endif()

install(EXPORT skewmend_targets NAMESPACE skewmend::
        FILE skewmendTargets.cmake DESTINATION ${SKEWMEND_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/skewmendConfig.cmake.in
  ${PROJECT_BINARY_DIR}/skewmendConfig.cmake
  INSTALL_DESTINATION ${SKEWMEND_CMAKE_DIR})
# Any 1.y satisfies a request for 1.x with y >= x; the pointer size must
# match, so a 64-bit project never picks up the 32-bit package.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/skewmendConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/skewmendConfig.cmake
              ${PROJECT_BINARY_DIR}/skewmendConfigVersion.cmake
        DESTINATION ${SKEWMEND_CMAKE_DIR})

# The .pc finds its prefix from where it lies, so an unpacked archive works
# wherever it is.
file(RELATIVE_PATH skewmend_pc_to_prefix
     /prefix/${SKEWMEND_PKGCONFIG_DIR} /prefix)
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(SKEWMEND_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  string(REGEX REPLACE "/$" "" skewmend_pc_to_prefix "${skewmend_pc_to_prefix}")
  set(SKEWMEND_PC_PREFIX "\${pcfiledir}/${skewmend_pc_to_prefix}")
endif()
# What `pkg-config --static` adds for libskewmend.a: the C++ runtime its
# objects call.
if(WIN32)
  set(SKEWMEND_PC_LIBS_PRIVATE "-lstdc++")
else()
  set(SKEWMEND_PC_LIBS_PRIVATE "-lstdc++ -lm")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/skewmend.pc.in
               ${PROJECT_BINARY_DIR}/skewmend.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/skewmend.pc
        DESTINATION ${SKEWMEND_PKGCONFIG_DIR})

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${SKEWMEND_DOC_DIR})
if(EXISTS ${PROJECT_SOURCE_DIR}/examples)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples
          DESTINATION ${SKEWMEND_DOC_DIR} FILES_MATCHING PATTERN "*.c")
endif()

# Packages: a .tar.gz and a .deb on Linux, a .zip on Windows, named after
# the system and the width they were built for.
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(skewmend_package_system windows-x64)
  else()
    set(skewmend_package_system windows-x86)
  endif()
  set(CPACK_GENERATOR ZIP)
else()
  set(skewmend_package_system
      ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  string(TOLOWER ${skewmend_package_system} skewmend_package_system)
  set(CPACK_GENERATOR TGZ)
  find_program(SKEWMEND_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(SKEWMEND_DPKG_SHLIBDEPS)
    list(APPEND CPACK_GENERATOR DEB)
  endif()
endif()
set(CPACK_PACKAGE_NAME skewmend)
set(CPACK_PACKAGE_VENDOR ${SKEWMEND_VENDOR})
set(CPACK_PACKAGE_CONTACT "${SKEWMEND_VENDOR} <skewmend@tarnwick.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME
    skewmend-${PROJECT_VERSION}-${skewmend_package_system})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The archives unpack anywhere; the .deb installs under /usr.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/SkewmendCPackGenerators.cmake)
include(CPack)

# What `cmake --install` puts into the prefix, and the archives CPack makes
# of it:
#   include/         skewmend.h, skewmend_version.h and the other public headers
#   lib/             libskewmend.so.1 (Linux) or the import libraries and the
#                    module definitions (Windows), and the static libskewmend.a
#   bin/             the skewmend tool; skewmend.dll on Windows
#   lib/cmake/skewmend/  find_package(skewmend CONFIG): skewmend::skewmend
#                    and skewmend::skewmend_static
#   lib/pkgconfig/   skewmend.pc
#   share/man/man1/  the tool's manual page (Linux)
# in the components
#   library          the shared library a program runs with
#   development      headers, the link to the shared library, the import and
#                    static libraries, the CMake package and skewmend.pc
#   tool             the skewmend tool and its manual page
#   documents        README.md, LICENSE and examples/deskew.c
#   python           the Python module (python/), in no package
# The Debian packages (scripts/package.sh) take the same files laid out as
# Debian lays them, with the libraries under lib/<multiarch triplet>:
# deb_library (libskewmend1), deb_development (libskewmend-dev) and deb_tool
# (skewmend-tools), installed only when named (--component).
# Included at the end of the top-level CMakeLists.txt, once every target
# exists.
include(CMakePackageConfigHelpers)

if(WIN32)
  # An unpacked Windows archive reads best with its documents at the top.
  set(SKEWMEND_DOC_DIR .)
else()
  set(SKEWMEND_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
endif()

set_target_properties(skewmend PROPERTIES EXPORT_NAME skewmend)
set_target_properties(skewmend_static PROPERTIES EXPORT_NAME skewmend_static)

# The find_package files are the same in every layout.
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/skewmendConfig.cmake.in
  ${PROJECT_BINARY_DIR}/skewmendConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/skewmend)
# Any 1.y satisfies a request for 1.x with y >= x; the pointer size must
# match, so a 64-bit project never picks up the 32-bit package.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/skewmendConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)

# What `pkg-config --static` adds for libskewmend.a: the define that makes
# the header declare the functions for linking in (without it a Windows
# program asks skewmend.dll for them: undefined __imp_fnSkewmend), and the
# C++ runtime its objects call.  Cflags.private needs pkgconf or
# pkg-config 0.29 and later (Debian 11 and later have both).
set(SKEWMEND_PC_CFLAGS_PRIVATE "-DSKEWMEND_STATIC")
if(WIN32)
  set(SKEWMEND_PC_LIBS_PRIVATE "-lstdc++")
else()
  set(SKEWMEND_PC_LIBS_PRIVATE "-lstdc++ -lm")
endif()

# Debug information stays in the build folder: the installed static library
# is stripped of it, as `cmake --install --strip` and the packages strip the
# shared library and the programs, so no build folder's path goes out in
# its strings.
set(skewmend_strip_static_flags --strip-debug --enable-deterministic-archives)
if(NOT WIN32)
  list(APPEND skewmend_strip_static_flags --remove-section=.comment)
endif()

# Installs the library, its headers, CMake package and skewmend.pc with the
# libraries in `libdir`, in the components `library` and `development`
# (prefixed by `prefix`); EXCLUDE_FROM_ALL leaves them out of a plain
# `cmake --install`.
function(skewmend_install_library prefix libdir)
  set(exclude ${ARGN})
  set(export ${prefix}skewmend_targets)
  install(TARGETS skewmend skewmend_static EXPORT ${export}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT ${prefix}library ${exclude}
    LIBRARY DESTINATION ${libdir}
            COMPONENT ${prefix}library NAMELINK_COMPONENT ${prefix}development
            ${exclude}
    ARCHIVE DESTINATION ${libdir} COMPONENT ${prefix}development ${exclude})
  if(CMAKE_STRIP)
    set(archive "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${libdir}/$<TARGET_FILE_NAME:skewmend_static>")
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" ${skewmend_strip_static_flags}
                                \"${archive}\" RESULT_VARIABLE failed)
        if(failed)
          message(FATAL_ERROR \"stripping ${archive} failed\")
        endif()
      endif()"
      COMPONENT ${prefix}development ${exclude})
  endif()

  file(GLOB headers ${PROJECT_SOURCE_DIR}/include/*.h)
  install(FILES ${headers} ${PROJECT_BINARY_DIR}/include/skewmend_version.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          COMPONENT ${prefix}development ${exclude})
  if(WIN32)
    # The DLL's exports, and on 32 bits the stdcall names the import
    # libraries resolve to them, for those who make their own import library.
    set(defs ${PROJECT_SOURCE_DIR}/skewmend.def)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      list(APPEND defs ${PROJECT_SOURCE_DIR}/skewmend-stdcall.def)
    endif()
    install(FILES ${defs} ${SKEWMEND_MSVC_IMPORT_LIB} DESTINATION ${libdir}
            COMPONENT ${prefix}development ${exclude})
  endif()

  set(cmake_dir ${libdir}/cmake/skewmend)
  install(EXPORT ${export} NAMESPACE skewmend:: FILE skewmendTargets.cmake
          DESTINATION ${cmake_dir} COMPONENT ${prefix}development ${exclude})
  install(FILES ${PROJECT_BINARY_DIR}/skewmendConfig.cmake
                ${PROJECT_BINARY_DIR}/skewmendConfigVersion.cmake
          DESTINATION ${cmake_dir} COMPONENT ${prefix}development ${exclude})

  # The .pc finds its prefix from where it lies, so an unpacked archive
  # works wherever it is.
  set(pc_dir ${libdir}/pkgconfig)
  file(RELATIVE_PATH pc_to_prefix /prefix/${pc_dir} /prefix)
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(SKEWMEND_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
  set(SKEWMEND_PC_LIBDIR ${libdir})
  set(pc ${PROJECT_BINARY_DIR}/${prefix}pkgconfig/skewmend.pc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/skewmend.pc.in ${pc} @ONLY)
  install(FILES ${pc} DESTINATION ${pc_dir}
          COMPONENT ${prefix}development ${exclude})
endfunction()

# The tool's manual page, from its own help (run once built; not in a
# sanitizer's build, whose packages are never made).
if(TARGET skewmend_cli AND NOT CMAKE_CROSSCOMPILING AND NOT SKEWMEND_SANITIZE)
  set(SKEWMEND_MAN_PAGE ${PROJECT_BINARY_DIR}/skewmend.1)
  add_custom_command(OUTPUT ${SKEWMEND_MAN_PAGE}
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:skewmend_cli>
            -DOUTPUT=${SKEWMEND_MAN_PAGE} -DVERSION=${PROJECT_VERSION}
            -P ${PROJECT_SOURCE_DIR}/cmake/SkewmendManPage.cmake
    DEPENDS skewmend_cli ${PROJECT_SOURCE_DIR}/cmake/SkewmendManPage.cmake
    COMMENT "Writing the manual page skewmend.1"
    VERBATIM)
  add_custom_target(skewmend_man_page ALL DEPENDS ${SKEWMEND_MAN_PAGE})
  install(FILES ${SKEWMEND_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT tool)
endif()

skewmend_install_library("" ${CMAKE_INSTALL_LIBDIR})
if(NOT WIN32 AND CMAKE_LIBRARY_ARCHITECTURE)
  skewmend_install_library(deb_ lib/${CMAKE_LIBRARY_ARCHITECTURE} EXCLUDE_FROM_ALL)
  if(TARGET skewmend_cli)
    # Debian's loader finds the library in its own folder: the tool keeps no
    # run path there.
    install(TARGETS skewmend_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT deb_tool EXCLUDE_FROM_ALL)
    install(CODE "file(RPATH_REMOVE FILE
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:skewmend_cli>\")"
      COMPONENT deb_tool EXCLUDE_FROM_ALL)
    if(SKEWMEND_MAN_PAGE)
      install(FILES ${SKEWMEND_MAN_PAGE} DESTINATION share/man/man1
              COMPONENT deb_tool EXCLUDE_FROM_ALL)
    endif()
  endif()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${SKEWMEND_DOC_DIR} COMPONENT documents)
if(EXISTS ${PROJECT_SOURCE_DIR}/examples)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples
          DESTINATION ${SKEWMEND_DOC_DIR} COMPONENT documents
          FILES_MATCHING PATTERN "*.c")
endif()

# The archives: a .tar.gz of the library on Linux (the tool comes in the
# Debian package skewmend-tools: it links image libraries whose versions
# differ between distributions), a .zip with the tool on Windows, each
# named after the system and the width it was built for.
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(skewmend_package_system windows-x64)
  else()
    set(skewmend_package_system windows-x86)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_COMPONENTS_ALL library development tool documents)
else()
  set(skewmend_package_system
      ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  string(TOLOWER ${skewmend_package_system} skewmend_package_system)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_COMPONENTS_ALL library development documents)
endif()
set(CPACK_PACKAGE_NAME skewmend)
set(CPACK_PACKAGE_VENDOR ${SKEWMEND_VENDOR})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME
    skewmend-${PROJECT_VERSION}-${skewmend_package_system})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# One archive of the components above (no tool on Linux, no Python module).
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The archives hold the prefix's contents under their top folder.
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
include(CPack)

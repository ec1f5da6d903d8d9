# Source-image dumps of each depth opened by an independent bitmap reader,
# Pillow, and compared pixel by pixel with their source.  The dumping
# program runs on the target (under the emulator when cross-built), the
# reader on the build host.
add_executable(write_sample_bitmaps write_sample_bitmaps.cpp
                                    ${PROJECT_SOURCE_DIR}/tests/support/test_env.cpp)
target_include_directories(write_sample_bitmaps PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(write_sample_bitmaps PRIVATE skewmend_static)

# Debian's python3-pil belongs to the system interpreter, which need not be
# the first python3 on the PATH.  A missing one makes the test fail.
set(SKEWMEND_PILLOW_PYTHON /usr/bin/python3 CACHE FILEPATH
    "Python interpreter with Pillow, for the bitmap reader check")

add_test(NAME dump_bitmaps_read_by_pillow
         COMMAND ${SKEWMEND_PILLOW_PYTHON}
                 ${CMAKE_CURRENT_SOURCE_DIR}/check_bitmaps.py
                 "--emulator=${CMAKE_CROSSCOMPILING_EMULATOR}"
                 $<TARGET_FILE:write_sample_bitmaps>
                 ${CMAKE_CURRENT_BINARY_DIR}/bitmap_samples)
if(WIN32)
  # Under Wine every test program shares the prefix's one settings key.
  set_tests_properties(dump_bitmaps_read_by_pillow PROPERTIES
                       RESOURCE_LOCK wine_settings_key)
endif()

# Tests of the real platform: the clock, the ending of a small probe program
# in processes of its own, the probe's window, all but the clock on a
# private Xvfb.
# Included by tests/platform/CMakeLists.txt.
if(TARGET platform_real)
  add_executable(platform_probe ${CMAKE_CURRENT_LIST_DIR}/platform_probe.cpp)
  target_link_libraries(platform_probe PRIVATE platform_real platform_real_no_icon)
  # For the pages it shows (tests/support/pages.h).
  target_include_directories(platform_probe PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  # For the programs' command line, which its grid mode reads.
  target_include_directories(platform_probe PRIVATE ${PROJECT_SOURCE_DIR}/platform/display)

  # The command line and the smaller picture: the platform's own headers.
  fountain_test(real_parts_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_line_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/picture_shrink_tests.cpp
    LIBS platform_real platform_real_no_icon platform_display platform_x11)
  target_include_directories(real_parts_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/display
                             ${PROJECT_SOURCE_DIR}/platform/x11)

  set(real_platform_sources ${CMAKE_CURRENT_LIST_DIR}/clock_tests.cpp)
  if(TEST_SUPPORT_HAS_X)
    list(APPEND real_platform_sources ${CMAKE_CURRENT_LIST_DIR}/process_tests.cpp
         ${CMAKE_CURRENT_LIST_DIR}/window_tests.cpp)
  endif()
  fountain_test(real_platform_test
    SOURCES ${real_platform_sources}
    LIBS platform_real platform_real_no_icon)
  target_compile_definitions(real_platform_test PRIVATE PLATFORM_PROBE="$<TARGET_FILE:platform_probe>")
  add_dependencies(real_platform_test platform_probe)

endif()

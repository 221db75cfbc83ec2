# Tests of the SDL2 platform: the keyboard through the real display thread,
# the clock, the ending of a small probe program in processes of its own, the
# probe's window, all but the clock on a private Xvfb (the platform refuses
# SDL's drivers that show no window).
# Included by tests/platform/CMakeLists.txt.
if(TARGET platform_sdl)
  find_package(SDL2 REQUIRED)

  add_executable(sdl_probe ${CMAKE_CURRENT_LIST_DIR}/sdl_probe.cpp)
  target_link_libraries(sdl_probe PRIVATE platform_sdl platform_sdl_no_icon)
  # For the pages it shows (tests/support/pages.h).
  target_include_directories(sdl_probe PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  # For the programs' command line, which its grid mode reads.
  target_include_directories(sdl_probe PRIVATE ${PROJECT_SOURCE_DIR}/platform/sdl)

  # The command line and the smaller picture: the platform's own headers.
  fountain_test(sdl_parts_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sdl_command_line_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/picture_shrink_tests.cpp
    LIBS platform_sdl platform_sdl_no_icon)
  target_include_directories(sdl_parts_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/sdl)

  if(TEST_SUPPORT_HAS_X)
    fountain_test(sdl_keys_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/sdl_keys_tests.cpp
      LIBS platform_sdl platform_sdl_no_icon SDL2::SDL2)
  endif()

  set(sdl_platform_sources ${CMAKE_CURRENT_LIST_DIR}/sdl_clock_tests.cpp)
  if(TEST_SUPPORT_HAS_X)
    list(APPEND sdl_platform_sources ${CMAKE_CURRENT_LIST_DIR}/sdl_process_tests.cpp
         ${CMAKE_CURRENT_LIST_DIR}/sdl_window_tests.cpp)
  endif()
  fountain_test(sdl_platform_test
    SOURCES ${sdl_platform_sources}
    LIBS platform_sdl platform_sdl_no_icon)
  target_compile_definitions(sdl_platform_test PRIVATE SDL_PROBE="$<TARGET_FILE:sdl_probe>")
  add_dependencies(sdl_platform_test sdl_probe)

endif()

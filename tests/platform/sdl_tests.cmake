# Tests of the SDL2 platform: the keyboard through the real display thread
# under SDL's dummy driver, the clock, and whole processes of a small probe
# program (no display, ending inside a locked pass, Ctrl+C, a real window
# under Xvfb). Included by tests/platform/CMakeLists.txt.
if(TARGET platform_sdl)
  find_package(SDL2 REQUIRED)
  find_package(X11 REQUIRED)

  add_executable(sdl_probe ${CMAKE_CURRENT_LIST_DIR}/sdl_probe.cpp)
  target_link_libraries(sdl_probe PRIVATE platform_sdl)

  fountain_test(sdl_keys_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sdl_keys_test.cpp
    LIBS platform_sdl SDL2::SDL2)

  fountain_test(sdl_platform_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sdl_clock_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/sdl_process_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/sdl_child.cpp
    LIBS platform_sdl X11::X11)
  # The probe lies beside the test binary.
  add_dependencies(sdl_platform_test sdl_probe)
  # Leaks inside the system libraries that SDL loads are theirs, not ours.
  if(FOUNTAIN_SANITIZE MATCHES "address")
    target_compile_definitions(sdl_platform_test PRIVATE
      SDL_PROBE_ENVIRONMENT="LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:print_suppressions=0")
  endif()
endif()

# The real platform on SDL2: a window refreshed by a display thread, the
# keyboard, the monotonic clock. Included by platform/CMakeLists.txt.
find_package(SDL2 REQUIRED)
find_package(X11 REQUIRED)

add_library(platform_sdl STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sdl_platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_display.cpp)
target_link_libraries(platform_sdl PUBLIC platform_core PRIVATE SDL2::SDL2 X11::X11 Threads::Threads)

# Tests of what every display backend shares (platform/display): the
# picture's placement and rows, and the key table over XKB's symbols.
# Included by tests/platform/CMakeLists.txt.
if(TARGET platform_display)
  fountain_test(display_parts_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_parts_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/xkb_keys_tests.cpp
    LIBS platform_display)
endif()

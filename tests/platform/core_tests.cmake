# Tests of the shared display core, the generator, the numeric mode and the
# in-memory platform: pages, row marks, plotPixel, the display lock, the key
# queue and the platform's observers.
fountain_test(platform_core_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/core_display_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_lock_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_keys_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_common_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_memory_tests.cpp
  LIBS platform_memory)
target_include_directories(platform_core_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})

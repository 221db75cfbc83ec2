# Tests of the shared display core, the generator, the numeric mode and the
# in-memory platform: pages, row marks, plotPixel, the display lock, the key
# queue, the platform's observers and the scripted run.
fountain_test(platform_core_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/core_display_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_lock_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_keys_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_common_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_memory_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scripted_run_tests.cpp
  LIBS platform_memory)
target_include_directories(platform_core_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# In the ThreadSanitizer build: the display lock broken on purpose must be
# reported (a second entry and a race on the page), and intact must not be.
if(FOUNTAIN_SANITIZE MATCHES "thread")
  add_executable(lock_breach_probe ${CMAKE_CURRENT_LIST_DIR}/lock_breach_probe.cpp)
  target_link_libraries(lock_breach_probe PRIVATE platform_memory)
  foreach(form biased ticket)
    add_test(NAME display_lock_${form}_broken_is_reported COMMAND lock_breach_probe ${form} broken)
    set_tests_properties(display_lock_${form}_broken_is_reported PROPERTIES
      PASS_REGULAR_EXPRESSION "double lock of a mutex(.|\n)*data race|data race(.|\n)*double lock of a mutex"
      SKIP_RETURN_CODE 77)
    add_test(NAME display_lock_${form}_intact_is_quiet COMMAND lock_breach_probe ${form} intact)
    set_tests_properties(display_lock_${form}_intact_is_quiet PROPERTIES
      FAIL_REGULAR_EXPRESSION "ThreadSanitizer" SKIP_RETURN_CODE 77)
  endforeach()
endif()

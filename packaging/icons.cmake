# The programs' icons, made at build time from their pictures in docs/ (the
# ones the README shows, which fountain-capture makes): fountain-icon scales
# each picture's central square down in linear light. Each program's icon
# at fountain_window_icon_size also goes into the program itself as its
# window's icon (platform/x11/window_icon.h), so the window shows it without
# reading a file. Included by packaging/CMakeLists.txt, also in sanitized
# builds, whose programs carry their icons too.
set(fountain_icon_sizes 32 48 64 128 256)
set(fountain_window_icon_size 64)

find_package(PNG REQUIRED)
add_executable(fountain-icon ${CMAKE_CURRENT_LIST_DIR}/fountain_icon.cpp)
target_link_libraries(fountain-icon PRIVATE PNG::PNG)

# fountain_icon_files: every icon file made, for the install's own target.
set(fountain_icon_files "")
foreach(program IN LISTS fountain_programs)
  set(picture ${PROJECT_SOURCE_DIR}/docs/${program}.png)
  foreach(size IN LISTS fountain_icon_sizes)
    set(icon ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/${program}.png)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}
      COMMAND fountain-icon ${picture} ${size} ${icon}
      DEPENDS fountain-icon ${picture}
      VERBATIM)
    list(APPEND fountain_icon_files ${icon})
  endforeach()

  set(icon ${CMAKE_CURRENT_BINARY_DIR}/icons/${fountain_window_icon_size}x${fountain_window_icon_size}/${program}.png)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/window_icons/${program}_window_icon.cpp)
  add_custom_command(OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/window_icons
    COMMAND fountain-icon --window-icon ${icon} ${source}
    DEPENDS fountain-icon ${icon}
    VERBATIM)
  add_library(${program}_window_icon OBJECT ${source})
  target_include_directories(${program}_window_icon PRIVATE ${PROJECT_SOURCE_DIR}/platform/x11)
  target_link_libraries(${program} PRIVATE ${program}_window_icon)
endforeach()

# Tests of the install rules, the Debian package and the scripts a user runs
# first. Each skips (status 77) with its reason when a tool it needs is
# missing; test.sh installs them all.
set(tests_dir ${CMAKE_CURRENT_LIST_DIR})

if(fountain_programs AND TARGET fountain-capture)
  # Installs into a temporary prefix: the files, the desktop entries
  # (desktop-file-validate), the icons, fountain-capture's relative lookup.
  add_test(NAME InstallTree COMMAND ${tests_dir}/installed_tree_tests.sh ${PROJECT_BINARY_DIR}
    ${FOUNTAIN_APPSTREAM_ID_PREFIX} ${fountain_icon_sizes})
  # cpack and dpkg-shlibdeps: some seconds.
  add_test(NAME DebianPackage COMMAND ${tests_dir}/package_tests.sh ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(InstallTree PROPERTIES LABELS install SKIP_RETURN_CODE 77 TIMEOUT 120)
  set_tests_properties(DebianPackage PROPERTIES LABELS "install;package" SKIP_RETURN_CODE 77 TIMEOUT 300)
  # lintian on the package; a build with Debian's hardening flags (package.sh)
  # must show no hardening tag either.
  set(hardened "")
  if(CMAKE_CXX_FLAGS MATCHES "-D_FORTIFY_SOURCE=" AND CMAKE_EXE_LINKER_FLAGS MATCHES "-z,now")
    set(hardened hardened)
  endif()
  add_test(NAME DebianPackageLintian COMMAND ${tests_dir}/lintian_tests.sh ${PROJECT_BINARY_DIR} ${PROJECT_VERSION}
    ${hardened})
  set_tests_properties(DebianPackageLintian PROPERTIES LABELS "install;package" SKIP_RETURN_CODE 77 TIMEOUT 300)
  # The software centres' entries, by appstreamcli and against the pictures.
  add_test(NAME AppStreamMetadata COMMAND ${tests_dir}/metainfo_tests.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
    ${PROJECT_VERSION} ${FOUNTAIN_SCREENSHOT_URL} ${FOUNTAIN_APPSTREAM_ID_PREFIX})
  set_tests_properties(AppStreamMetadata PROPERTIES LABELS install SKIP_RETURN_CODE 77 TIMEOUT 120)
  # The icons' pictures in docs/ are what the programs draw now.
  add_test(NAME IconPictures COMMAND ${tests_dir}/icon_pictures_tests.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(IconPictures PROPERTIES LABELS install TIMEOUT 300)

  # Installed programs under a private Xvfb, through the tests' support library.
  find_package(GTest REQUIRED)
  include(GoogleTest)
  if(TARGET test_support)
    find_package(X11)
  endif()
  if(TARGET test_support AND X11_FOUND AND X11_XTest_FOUND)
    add_executable(installed_window_tests ${tests_dir}/installed_window_tests.cpp)
    target_link_libraries(installed_window_tests PRIVATE test_support GTest::gtest GTest::gtest_main)
    target_compile_definitions(installed_window_tests PRIVATE FOUNTAIN_BUILD_DIR="${PROJECT_BINARY_DIR}")
    # What it installs must be built first.
    add_dependencies(installed_window_tests ${fountain_programs} fountain_install_files)
    gtest_discover_tests(installed_window_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS install PROCESSORS 2 TIMEOUT 120)
  endif()
endif()

# An install from a build of one program, or from a sanitized build: two
# fresh configurations of the source, one program built.
add_test(NAME InstallFromIncompleteBuild COMMAND ${tests_dir}/install_check_tests.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(InstallFromIncompleteBuild PROPERTIES LABELS install TIMEOUT 300)

# run.sh and test.sh with stand-ins for id, sudo, dpkg-query and apt-get.
add_test(NAME ScriptsForUsers COMMAND ${tests_dir}/scripts_tests.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(ScriptsForUsers PROPERTIES LABELS scripts TIMEOUT 120)

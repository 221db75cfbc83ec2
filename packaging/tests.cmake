# Tests of the install rules, the Debian package and the scripts a user runs
# first. Each skips (status 77) with its reason when a tool it needs is
# missing; test.sh installs them all.
set(tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests)

if(fountain_programs AND TARGET fountain-capture)
  # Installs into a temporary prefix: the files, the desktop entries
  # (desktop-file-validate), the icons, fountain-capture's relative lookup.
  add_test(NAME InstallTree COMMAND ${tests_dir}/installed_tree_test.sh ${PROJECT_BINARY_DIR} ${fountain_icon_sizes})
  # The installed fountain_a under a private Xvfb.
  add_test(NAME InstallWindow COMMAND ${tests_dir}/installed_window_test.sh ${PROJECT_BINARY_DIR})
  # cpack and dpkg-shlibdeps: some seconds.
  add_test(NAME DebianPackage COMMAND ${tests_dir}/package_test.sh ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(InstallTree InstallWindow PROPERTIES LABELS install SKIP_RETURN_CODE 77 TIMEOUT 120)
  set_tests_properties(DebianPackage PROPERTIES LABELS "install;package" SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

# run.sh and test.sh with stand-ins for id, sudo, dpkg-query and apt-get.
add_test(NAME ScriptsForUsers COMMAND ${tests_dir}/scripts_test.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(ScriptsForUsers PROPERTIES LABELS scripts TIMEOUT 120)

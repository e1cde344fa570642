# GoogleTest is compiled from the sources Debian ships, for both targets.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
  message(FATAL_ERROR "missing /usr/src/googletest: run scripts/bootstrap")
endif()
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)

include(GoogleTest)

sorrelbay_collect_sources(SORRELBAY_UNIT_TEST_SOURCES "${CMAKE_SOURCE_DIR}/tests/unit")
sorrelbay_collect_sources(SORRELBAY_TEST_SUPPORT_SOURCES "${CMAKE_SOURCE_DIR}/tests/support")
add_executable(sorrelbay_unit_tests ${SORRELBAY_UNIT_TEST_SOURCES} ${SORRELBAY_TEST_SUPPORT_SOURCES})
target_include_directories(sorrelbay_unit_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(sorrelbay_unit_tests PRIVATE sorrelbay_lib GTest::gtest GTest::gmock)
target_compile_definitions(sorrelbay_unit_tests PRIVATE
  SORRELBAY_TEST_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
sorrelbay_warnings(sorrelbay_unit_tests)

# Every test process runs in a sandbox of its own (the test main sets the folder variables);
# these variables are a second fence for anything that starts before it.
set(SORRELBAY_TEST_SANDBOX "${CMAKE_BINARY_DIR}/test-sandbox")
file(MAKE_DIRECTORY "${SORRELBAY_TEST_SANDBOX}")
set(SORRELBAY_TEST_ENV
  "HOME=${SORRELBAY_TEST_SANDBOX}"
  "XDG_DATA_HOME=${SORRELBAY_TEST_SANDBOX}/.local/share"
  "XDG_CACHE_HOME=${SORRELBAY_TEST_SANDBOX}/.cache"
  "XDG_CONFIG_HOME=${SORRELBAY_TEST_SANDBOX}/.config"
  "XDG_STATE_HOME=${SORRELBAY_TEST_SANDBOX}/.local/state"
  "XDG_RUNTIME_DIR=${SORRELBAY_TEST_SANDBOX}/run"
  "TMPDIR=${SORRELBAY_TEST_SANDBOX}/tmp")

if(SORRELBAY_TARGET_WINDOWS)
  gtest_discover_tests(sorrelbay_unit_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "${SORRELBAY_TEST_ENV}" TIMEOUT 120)
else()
  gtest_discover_tests(sorrelbay_unit_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${SORRELBAY_TEST_ENV}" TIMEOUT 120)
endif()

# A second process for the cross-process lock tests; the tests find it beside their own binary.
add_executable(sorrelbay_lock_holder "${CMAKE_SOURCE_DIR}/tests/helpers/lock_holder.cpp")
target_link_libraries(sorrelbay_lock_holder PRIVATE sorrelbay_lib)
sorrelbay_warnings(sorrelbay_lock_holder)
if(SORRELBAY_TARGET_WINDOWS)
  target_link_options(sorrelbay_lock_holder PRIVATE -municode)
endif()
add_dependencies(sorrelbay_unit_tests sorrelbay_lock_holder)

# A small program the runner tests start as a child process; built beside the test binary.
add_executable(sorrelbay_test_child "${CMAKE_SOURCE_DIR}/tests/helpers/child_tool.cpp")
sorrelbay_warnings(sorrelbay_test_child)
add_dependencies(sorrelbay_unit_tests sorrelbay_test_child)
target_compile_definitions(sorrelbay_unit_tests PRIVATE
  SORRELBAY_TEST_CHILD="$<TARGET_FILE:sorrelbay_test_child>")

# A stand-in for rustup, started through the real runner by the Rust toolchain cleaner tests.
add_executable(sorrelbay_fake_rustup "${CMAKE_SOURCE_DIR}/tests/helpers/fake_rustup.cpp")
sorrelbay_warnings(sorrelbay_fake_rustup)
add_dependencies(sorrelbay_unit_tests sorrelbay_fake_rustup)
target_compile_definitions(sorrelbay_unit_tests PRIVATE
  SORRELBAY_FAKE_RUSTUP="$<TARGET_FILE:sorrelbay_fake_rustup>")

# A scripted stand-in for conda and docker, copied under their names by the cleaner tests.
add_executable(sorrelbay_fake_report_tool "${CMAKE_SOURCE_DIR}/tests/helpers/fake_report_tool.cpp")
sorrelbay_warnings(sorrelbay_fake_report_tool)
add_dependencies(sorrelbay_unit_tests sorrelbay_fake_report_tool)
target_compile_definitions(sorrelbay_unit_tests PRIVATE
  SORRELBAY_FAKE_REPORT_TOOL="$<TARGET_FILE:sorrelbay_fake_report_tool>")

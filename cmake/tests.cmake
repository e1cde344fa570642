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
if(SORRELBAY_TARGET_WINDOWS)
  # GCC 12's inlined std::string copies in test fixtures trip these checks at -O2 (a known false
  # positive of that compiler); the library keeps them.
  target_compile_options(sorrelbay_unit_tests PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-restrict)
endif()
target_precompile_headers(sorrelbay_unit_tests PRIVATE
  <gtest/gtest.h> <gmock/gmock.h> <filesystem> <functional> <map> <optional> <string> <vector>)
# These define, at file scope, a name that another test of their folder defines too (a fixture, a
# helper, a constant): each is compiled on its own.
set(SORRELBAY_UNITY_ALONE
  unit/base/bounded_text_test.cpp
  unit/base/json/json_document_test.cpp
  unit/base/json/json_enum_test.cpp
  unit/base/json/json_lists_test.cpp
  unit/base/path_text_test.cpp
  unit/cli/progress/execution_progress_printer_test.cpp
  unit/core/cleanup/apply/execution_progress_state_test.cpp
  unit/core/cleanup/cleaners/codex_worktrees_test.cpp
  unit/core/cleanup/cleaners/command_cleaner_process_test.cpp
  unit/core/cleanup/cleaners/conda_cache_cleaner_test.cpp
  unit/core/cleanup/cleaners/rust_toolchains_fake_rustup_test.cpp
  unit/core/cleanup/rules/applicability_test.cpp
  unit/core/cleanup/rules/catalog_validation_test.cpp
  unit/core/cleanup/rules/entry_matcher_test.cpp
  unit/core/cleanup/rules/path_ownership_test.cpp
  unit/core/cleanup/scan/root_task_measurement_test.cpp
  unit/core/cleanup/scan/scan_driver_test.cpp
  unit/core/cleanup/scan/scan_result_assembly_test.cpp
  unit/core/filesystem/permanent_delete_links_test.cpp
  unit/core/filesystem/permanent_delete_sharing_windows.cpp
  unit/core/history/deep_cleanup_record_test.cpp
  unit/core/history/history_decoding_test.cpp
  unit/core/history/history_file_writing_test.cpp
  unit/core/history/record_check_test.cpp
  unit/core/shared/path_guard_test.cpp
  unit/platform/application_matching_test.cpp
  unit/platform/chocolatey_winget_facts_test.cpp
  unit/platform/disk_cleanup_execution_test.cpp
  unit/platform/inventory_ordering_test.cpp
  unit/platform/msi_product_contexts_test.cpp
  unit/platform/native_uninstall/rundll32_uninstaller_test.cpp
  unit/platform/native_uninstall/uninstaller_classification_test.cpp
  unit/platform/packaged_application_inventory_test.cpp
  unit/platform/windows/registry_key_windows_test.cpp)
list(TRANSFORM SORRELBAY_UNITY_ALONE PREPEND "${CMAKE_SOURCE_DIR}/tests/")
set_source_files_properties(${SORRELBAY_UNITY_ALONE} TARGET_DIRECTORY sorrelbay_unit_tests
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
sorrelbay_unity_groups(sorrelbay_unit_tests "${CMAKE_SOURCE_DIR}/tests" 10)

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
  "XDG_RUNTIME_DIR=${SORRELBAY_TEST_SANDBOX}/run")
# TMPDIR stays the system's: the test main makes each process's sandbox there, outside the source
# tree, so no test can find this repository's own .git above its files.

# The tests run in a few shards, each one process that runs its share of the test cases: a
# process per test case costs more than the tests themselves, most of all under Wine. A test
# binary passes as a whole in one process, so sharding changes nothing but the speed.
# SORRELBAY_TEST_PER_CASE=ON gives one CTest test per case instead, for local debugging.
option(SORRELBAY_TEST_PER_CASE "One CTest test per GoogleTest case" OFF)
set(SORRELBAY_TEST_SHARDS 8 CACHE STRING "Number of test shards")
if(SORRELBAY_TEST_PER_CASE)
  gtest_discover_tests(sorrelbay_unit_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "${SORRELBAY_TEST_ENV}" TIMEOUT 120)
else()
  math(EXPR last_shard "${SORRELBAY_TEST_SHARDS} - 1")
  foreach(shard RANGE 0 ${last_shard})
    add_test(NAME unit_tests_shard_${shard} COMMAND sorrelbay_unit_tests --gtest_brief=1)
    set_tests_properties(unit_tests_shard_${shard} PROPERTIES
      ENVIRONMENT "${SORRELBAY_TEST_ENV};GTEST_TOTAL_SHARDS=${SORRELBAY_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}"
      TIMEOUT 3600)
  endforeach()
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

# A scripted in-process Disk Cleanup handler, registered by the engine's tests in the Wine prefix.
if(SORRELBAY_TARGET_WINDOWS)
  add_library(sorrelbay_fake_volume_cache_handler MODULE "${CMAKE_SOURCE_DIR}/tests/helpers/fake_volume_cache_handler.cpp")
  target_link_libraries(sorrelbay_fake_volume_cache_handler PRIVATE ole32 advapi32)
  target_link_options(sorrelbay_fake_volume_cache_handler PRIVATE -static)
  sorrelbay_warnings(sorrelbay_fake_volume_cache_handler)
  add_dependencies(sorrelbay_unit_tests sorrelbay_fake_volume_cache_handler)
  target_compile_definitions(sorrelbay_unit_tests PRIVATE
    SORRELBAY_FAKE_VOLUME_CACHE_HANDLER="$<TARGET_FILE:sorrelbay_fake_volume_cache_handler>")
endif()

# ---- elevation (windows): a scripted elevated helper the session tests start, and the product
# executable itself, whose helper mode they speak to ----
if(SORRELBAY_TARGET_WINDOWS)
  add_executable(sorrelbay_test_elevation_helper
    "${CMAKE_SOURCE_DIR}/tests/helpers/elevation_helper.cpp"
    "${CMAKE_SOURCE_DIR}/tests/support/tcp_owner_attribution.cpp")
  target_include_directories(sorrelbay_test_elevation_helper PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(sorrelbay_test_elevation_helper PRIVATE sorrelbay_lib)
  target_link_options(sorrelbay_test_elevation_helper PRIVATE -municode)
  sorrelbay_warnings(sorrelbay_test_elevation_helper)
  add_dependencies(sorrelbay_unit_tests sorrelbay_test_elevation_helper sorrelbay)
  target_compile_definitions(sorrelbay_unit_tests PRIVATE
    SORRELBAY_TEST_ELEVATION_HELPER="$<TARGET_FILE:sorrelbay_test_elevation_helper>"
    SORRELBAY_PRODUCT_EXECUTABLE="$<TARGET_FILE:sorrelbay>")
endif()

# Writes and reads the state files through the real stores for tests/faults/ (killed writers,
# writers at once); built beside the test binary.
add_executable(sorrelbay_state_writer "${CMAKE_SOURCE_DIR}/tests/helpers/state_writer.cpp")
target_link_libraries(sorrelbay_state_writer PRIVATE sorrelbay_lib)
sorrelbay_warnings(sorrelbay_state_writer)
if(SORRELBAY_TARGET_WINDOWS)
  target_link_options(sorrelbay_state_writer PRIVATE -municode)
endif()
add_dependencies(sorrelbay_unit_tests sorrelbay_state_writer)

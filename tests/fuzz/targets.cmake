# The fuzz targets (libFuzzer), built by the linux test build when it is a clang sanitizer build:
# the library they exercise is that build's own, compiled with libFuzzer's coverage
# (-fsanitize=fuzzer-no-link), so the unit tests and the fuzzers share one compile. Each target
# reads documents that come from outside the program: the JSON reader, the TOML reader with the
# toolchain pin files, history.json, project-roots.json, the rule files, the Conda and Docker
# reports, the application documents and the elevation protocol's messages.
# scripts/test-extra runs them.
set(SORRELBAY_FUZZ_TARGETS
  json_reader_fuzz toml_reader_fuzz history_fuzz project_root_index_fuzz rule_file_fuzz tool_report_fuzz
  application_documents_fuzz elevation_protocol_fuzz disk_cleanup_helper_reply_fuzz elevation_peer_table_fuzz)

add_library(sorrelbay_fuzz_scratch STATIC "${CMAKE_CURRENT_LIST_DIR}/fuzz_scratch.cpp")
target_include_directories(sorrelbay_fuzz_scratch PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
sorrelbay_warnings(sorrelbay_fuzz_scratch)

foreach(target IN LISTS SORRELBAY_FUZZ_TARGETS)
  add_executable(${target} "${CMAKE_CURRENT_LIST_DIR}/${target}.cpp")
  target_link_libraries(${target} PRIVATE sorrelbay_lib sorrelbay_fuzz_scratch)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  sorrelbay_warnings(${target})
endforeach()

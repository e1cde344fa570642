# Benchmark helpers: built only on request (bench/run-all and the scripts beside it), never by
# the tests.
add_executable(sorrelbay_bench_aggregate EXCLUDE_FROM_ALL "${CMAKE_SOURCE_DIR}/bench/aggregate_bench.cpp")
target_link_libraries(sorrelbay_bench_aggregate PRIVATE sorrelbay_lib)
sorrelbay_warnings(sorrelbay_bench_aggregate)

# Deletion against rm -rf: a linux comparison.
if(NOT SORRELBAY_TARGET_WINDOWS)
  add_executable(sorrelbay_bench_deletion EXCLUDE_FROM_ALL "${CMAKE_SOURCE_DIR}/bench/deletion_bench.cpp")
  target_link_libraries(sorrelbay_bench_deletion PRIVATE sorrelbay_lib)
  sorrelbay_warnings(sorrelbay_bench_deletion)
endif()

add_executable(sorrelbay_bench_project_walk EXCLUDE_FROM_ALL "${CMAKE_SOURCE_DIR}/bench/project_walk_bench.cpp")
target_link_libraries(sorrelbay_bench_project_walk PRIVATE sorrelbay_lib)
sorrelbay_warnings(sorrelbay_bench_project_walk)

add_executable(sorrelbay_bench_catalog EXCLUDE_FROM_ALL "${CMAKE_SOURCE_DIR}/bench/catalog_bench.cpp")
target_link_libraries(sorrelbay_bench_catalog PRIVATE sorrelbay_lib)
sorrelbay_warnings(sorrelbay_bench_catalog)

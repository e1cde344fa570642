# Benchmark helpers: built only on request (bench/aggregate.sh), never by the tests.
add_executable(sorrelbay_bench_aggregate EXCLUDE_FROM_ALL "${CMAKE_SOURCE_DIR}/bench/aggregate_bench.cpp")
target_link_libraries(sorrelbay_bench_aggregate PRIVATE sorrelbay_lib)
sorrelbay_warnings(sorrelbay_bench_aggregate)
# GCC 12 reports a false -Wrestrict inside std::string concatenation at -O3.
target_compile_options(sorrelbay_bench_aggregate PRIVATE -Wno-restrict)

add_executable(sorrelbay_bench_project_walk EXCLUDE_FROM_ALL "${CMAKE_SOURCE_DIR}/bench/project_walk_bench.cpp")
target_link_libraries(sorrelbay_bench_project_walk PRIVATE sorrelbay_lib)
sorrelbay_warnings(sorrelbay_bench_project_walk)

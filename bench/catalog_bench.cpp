// Benchmark helper: the start-up work of every scan, timed inside one fresh process: the embedded
// rule catalog loaded and compiled for this machine, then compiled into a scan plan. Prints the
// milliseconds and the number of rules; bench/run-all runs it several times and takes the median.

#include <chrono>
#include <cstdio>
#include <vector>

#include "core/cleanup/rules/rule_catalog.hpp"
#include "core/cleanup/rules/scan_plan.hpp"

using namespace sorrelbay::core::cleanup;

int main() {
    const auto start = std::chrono::steady_clock::now();
    auto catalog = rules::compile_rule_catalog();
    if (!catalog) {
        std::fprintf(stderr, "catalog: %s\n", catalog.error().c_str());
        return 1;
    }
    const std::size_t count = catalog->size();
    const std::vector<bool> applies(count, true);
    auto plan = rules::compile_scan_plan(std::move(*catalog), applies, {});
    if (!plan) {
        std::fprintf(stderr, "plan: %s\n", plan.error().c_str());
        return 1;
    }
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    std::printf("%.3f %zu\n", elapsed.count(), count);
    return 0;
}

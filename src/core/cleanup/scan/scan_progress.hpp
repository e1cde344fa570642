#pragma once

// What a running scan tells the front end: one snapshot per report, handed to the receiver the
// caller gave the scan.

#include <cstdint>
#include <string>

namespace sorrelbay::core::cleanup {

struct ScanProgress {
    std::string current_path;  // display form, verbatim prefix already removed
    std::uint64_t operation_id = 0;
    std::uint64_t items_scanned = 0;
    std::uint64_t bytes_scanned = 0;
    std::uint64_t completed_steps = 0;
    std::uint64_t total_steps = 0;
    std::uint64_t found_items = 0;
    std::uint64_t found_bytes = 0;
    std::uint64_t elapsed_ms = 0;
};

// The scan's progress receiver. Reports come from the scan driver and its workers, so
// implementations accept calls from any thread (no faster than the scan's throttle allows). The
// scan owns the receiver until it returns; destroying it is the receiver's end of life.
class ScanProgressSink {
public:
    virtual ~ScanProgressSink() = default;
    virtual void report(ScanProgress progress) = 0;
};

}  // namespace sorrelbay::core::cleanup

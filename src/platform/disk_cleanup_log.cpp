/*
 * Turns a failed Disk Cleanup step into one WARN event, and formats the HRESULT text that failure
 * texts embed so the classifier can find it again. A failure text gets its class by a plain
 * substring search, so the class depends on how the text was built. The elapsed-time helper gives
 * every estimate and event the same millisecond measure.
 */
#include "platform/disk_cleanup_log.hpp"

#include <cstdio>

#include "base/bounded_text.hpp"
#include "base/logger.hpp"

namespace sorrelbay::platform {

std::string_view disk_cleanup_failure_class(std::string_view failure_text) noexcept {
    if (failure_text.find("0x80070005") != std::string_view::npos) return "access_denied";
    if (failure_text.find("E_ACCESSDENIED") != std::string_view::npos) return "access_denied";
    return "native_failure";
}

std::string hresult_text(std::int32_t hresult) {
    char buffer[32];
    // The value goes through uint32 before printing, so a negative HRESULT shows as its
    // two's-complement bits: -2147024891 becomes "HRESULT(0x80070005)", 19 characters plus the
    // terminator, well inside the 32-byte buffer.
    std::snprintf(buffer, sizeof buffer, "HRESULT(0x%08X)", static_cast<unsigned>(static_cast<std::uint32_t>(hresult)));
    return buffer;
}

void log_disk_cleanup_handler_failure(DiskCleanupKind kind, std::string_view stage, std::string_view failure_text) {
    SORRELBAY_LOG(log::Level::Warn, kDiskCleanupLogTarget,
                  log::Event("windows_disk_cleanup_handler_failed")
                      .raw("kind", disk_cleanup_kind_log_name(kind))
                      .raw("stage", stage)
                      .raw("code", disk_cleanup_failure_class(failure_text))
                      .field("error", util::bounded_text_of_str_ref(failure_text))
                      .text());
}

std::uint64_t disk_cleanup_elapsed_ms(std::chrono::steady_clock::time_point start) noexcept {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // A negative span is reported as 0, not wrapped into a huge unsigned count; the cast below
    // truncates, so 1.9 ms reads as 1.
    if (elapsed.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace sorrelbay::platform

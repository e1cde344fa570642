#pragma once

// How the Disk Cleanup engine reports a failed step: the failure class of a failure text, the
// stage words, the HRESULT text form its failure texts are built with, and the handler failure
// event.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/contracts/disk_cleanup.hpp"

namespace sorrelbay::platform {

inline constexpr const char* kDiskCleanupLogTarget = "sorrelbay_platform::windows::disk_cleanup";

namespace disk_cleanup_stage {
inline constexpr std::string_view kScan = "scan";
inline constexpr std::string_view kInitialize = "initialize";
inline constexpr std::string_view kPreflight = "preflight";
inline constexpr std::string_view kPurge = "purge";
inline constexpr std::string_view kVerify = "verify";
}  // namespace disk_cleanup_stage

// "access_denied" when the text holds "0x80070005" or "E_ACCESSDENIED" (case-sensitive), else
// "native_failure". An access denial written as an operating-system code is a native failure.
std::string_view disk_cleanup_failure_class(std::string_view failure_text) noexcept;

// "HRESULT(0x80070005)": eight upper-case hexadecimal digits.
std::string hresult_text(std::int32_t hresult);

// WARN "windows_disk_cleanup_handler_failed kind=<log name> stage=<stage> code=<class>
// error=<text, bounded>", written only when WARN is enabled for the engine's target.
void log_disk_cleanup_handler_failure(DiskCleanupKind kind, std::string_view stage, std::string_view failure_text);

// Whole milliseconds of the monotonic clock since `start`.
std::uint64_t disk_cleanup_elapsed_ms(std::chrono::steady_clock::time_point start) noexcept;

}  // namespace sorrelbay::platform

/*
 * Captures the running processes for the platform process snapshot. The current process's token
 * user SID and session are read first. Then the Toolhelp list is walked, and each named process
 * gets its image path and an ownership class found by comparing its token with the current one. A
 * process that cannot be opened is kept with only its name, and a token failure marks its
 * ownership undetermined. The cancellation check is polled before the walk and before each entry,
 * and an enumeration failure other than the end of the list fails the whole snapshot.
 */
#include <windows.h>
#include <tlhelp32.h>

#include <memory>
#include <vector>

#include "base/utf.hpp"
#include "platform/process_snapshot.hpp"
#include "platform/windows/unique_handles_windows.hpp"

namespace sorrelbay::platform {

namespace {

// The token user and session of one process, kept together so two processes can be compared by SID
// and then by session.
struct ProcessTokenIdentity {
    // TOKEN_USER in 8-byte units, so the SID inside stays aligned.
    std::vector<std::uint64_t> user;
    DWORD session_id = 0;
    // Points into user's storage, so the SID stays valid only while this object and its vector
    // live unchanged.
    PSID sid() const { return reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid; }
};

// The token step that failed, as a string literal used in the error message, and the system error
// it left.
struct TokenStepFailure {
    const char* step;
    DWORD code;
};

PlatformError snapshot_error(std::string message) {
    return PlatformError(std::move(message), PlatformErrorCode::OperationFailed);
}

Result<ProcessTokenIdentity, TokenStepFailure> query_process_token_identity(HANDLE process) {
    win::UniqueKernelHandle token;
    if (!OpenProcessToken(process, TOKEN_QUERY, token.out())) {
        return Unexpected(TokenStepFailure{"open_process_token", GetLastError()});
    }
    DWORD size = 0;
    // The first call has no buffer and is expected to fail, leaving the needed byte count in size.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    // Sizes outside 16 to 65536 bytes are treated as a failed size query; GetLastError then
    // reports that call's error.
    if (size < 16 || size > 65536) return Unexpected(TokenStepFailure{"query_token_user_size", GetLastError()});
    ProcessTokenIdentity identity;
    // Rounded up to whole 8-byte units, e.g. 44 bytes gives 6 units, which is 48 bytes.
    identity.user.resize((size + 7) / 8);
    if (!GetTokenInformation(token.get(), TokenUser, identity.user.data(),
                             static_cast<DWORD>(identity.user.size() * 8), &size)) {
        return Unexpected(TokenStepFailure{"query_token_user", GetLastError()});
    }
    DWORD returned = 0;
    if (!GetTokenInformation(token.get(), TokenSessionId, &identity.session_id, sizeof identity.session_id,
                             &returned)) {
        return Unexpected(TokenStepFailure{"query_token_session", GetLastError()});
    }
    return identity;
}

std::optional<std::filesystem::path> query_process_image_path(HANDLE process) {
    // 32768 units is room for the longest extended-length path. size goes in as the buffer's
    // capacity and comes back as the units written, without the NUL.
    std::wstring buffer(32768, L'\0');
    DWORD size = 32768;
    if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) return std::nullopt;
    // Clamped so that an answer above the capacity cannot grow the string.
    buffer.resize(size < 32768 ? size : 32768);
    return std::filesystem::path(buffer);
}

}  // namespace

Result<std::vector<ProcessSnapshotEntry>, PlatformError> capture_process_snapshot(
    const util::CancellationCheck* cancellation) {
    // True only when a check was given, it holds a callable, and that callable answers true.
    const auto cancelled = [&] { return cancellation && *cancellation && (*cancellation)(); };
    if (cancelled()) return Unexpected(snapshot_error("windows process snapshot capture was cancelled"));
    // Without the caller's own identity no process could be classified, so this failure ends the
    // capture.
    auto own = query_process_token_identity(GetCurrentProcess());
    if (!own) {
        return Unexpected(snapshot_error("windows current process ownership is unavailable: " +
                                         std::string(own.error().step) + ":" + std::to_string(own.error().code)));
    }
    win::UniqueKernelHandle snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)};
    if (snapshot.get() == INVALID_HANDLE_VALUE) {
        return Unexpected(snapshot_error("windows process control snapshot creation failed"));
    }
    PROCESSENTRY32W entry{};
    // dwSize must be set before the first call, or the system refuses the struct.
    entry.dwSize = sizeof entry;
    if (!Process32FirstW(snapshot.get(), &entry)) {
        return Unexpected(snapshot_error("windows process control snapshot enumeration failed"));
    }
    std::vector<ProcessSnapshotEntry> entries;
    for (;;) {
        if (cancelled()) return Unexpected(snapshot_error("windows process snapshot capture was cancelled"));
        // The name is counted up to MAX_PATH at most, so an unterminated field cannot be read past
        // its end.
        std::size_t length = 0;
        while (length < MAX_PATH && entry.szExeFile[length] != L'\0') ++length;
        // Entries with process ID 0 or with no name are left out.
        if (entry.th32ProcessID != 0 && length != 0) {
            ProcessSnapshotEntry process;
            process.name = util::utf16_to_utf8_lossy(
                std::u16string_view(reinterpret_cast<const char16_t*>(entry.szExeFile), length));
            // Only limited query access is asked for. When the open fails, the entry still goes in
            // with no image path and whatever ownership its default gives.
            win::UniqueKernelHandle handle{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID)};
            if (handle.valid()) {
                process.image_path = query_process_image_path(handle.get());
                const auto identity = query_process_token_identity(handle.get());
                if (!identity) {
                    process.ownership = ProcessOwnership::undetermined;
                } else if (!EqualSid(own->sid(), identity->sid())) {
                    process.ownership = ProcessOwnership::other_user;
                } else {
                    // For the same user, the session IDs tell the current session apart from
                    // another logon's.
                    process.ownership = identity->session_id == own->session_id
                                            ? ProcessOwnership::current_user_same_session
                                            : ProcessOwnership::current_user_other_session;
                }
            }
            entries.push_back(std::move(process));
        }
        if (!Process32NextW(snapshot.get(), &entry)) {
            // Only the end of the list ends the snapshot; any other failure would shorten it.
            if (GetLastError() != ERROR_NO_MORE_FILES) {
                return Unexpected(snapshot_error("windows process control snapshot enumeration failed"));
            }
            break;
        }
    }
    return entries;
}

}  // namespace sorrelbay::platform

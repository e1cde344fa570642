/*
 * Runs a command as a child process whose standard input is the NUL device and whose output and
 * error go to private named pipes, inside a job object that ends the whole process tree when its
 * handle closes. spawn_command_child creates the pipes, the job, an inherit list of exactly three
 * handles and, for the isolated policy, a reduced environment and a fixed working directory, then
 * starts the child suspended, places it in the job and resumes it. CommandPipe::read performs
 * overlapped reads that one shared abandon event can cut short for both pipes of a spawn.
 * ChildProcess polls, waits, terminates and releases the process and job handles, caching the exit
 * code.
 */
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cwchar>

#include "base/utf.hpp"
#include "platform/command/child_process.hpp"
#include "platform/windows/unique_handles_windows.hpp"

namespace sorrelbay::platform {

// One event per spawn, shared by its stdout and stderr pipes; setting it makes a blocked read on
// either return zero bytes.
struct PipeAbandonState {
    win::UniqueKernelHandle event;
};

namespace {

using Handle = win::UniqueKernelHandle;

std::wstring widen(std::string_view utf8) {
    const auto u16 = util::utf8_to_utf16_lossy(utf8);
    return std::wstring(u16.begin(), u16.end());
}

std::optional<std::wstring> environment_value(const wchar_t* name) {
    // With no buffer the call returns the size needed including the terminator; zero means the
    // variable is not set.
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    const DWORD written = GetEnvironmentVariableW(name, value.data(), n);
    // Success returns the count without the terminator, so written >= n means the value grew
    // between the two calls and it is treated as absent.
    if (written == 0 || written >= n) return std::nullopt;
    value.resize(written);
    return value;
}

// The isolated child's working directory: the temporary directory when absolute, else the root of
// this program's own executable path, else "C:\".
std::wstring isolated_working_directory() {
    // GetTempPathW returns the length without the NUL, or the size it needs when the buffer is too
    // small, so n < size rejects a truncated answer.
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = GetTempPathW(static_cast<DWORD>(std::size(buffer)), buffer);
    if (n > 0 && n < std::size(buffer)) {
        std::filesystem::path temp(std::wstring(buffer, n));
        if (temp.is_absolute()) return temp.native();
    }
    // 32768 units covers the longest extended path; a result equal to the size means truncation
    // and the root search is skipped.
    std::wstring self(32768, L'\0');
    const DWORD len = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (len > 0 && len < self.size()) {
        self.resize(len);
        // Walks up until a path is its own parent: C:\app\bin\tool.exe gives C:\app\bin, C:\app,
        // then C:\, which is absolute and returned; a relative fixed point such as C: ends the
        // loop without a result.
        for (std::filesystem::path p(self); !p.empty(); p = p.parent_path()) {
            if (p.is_absolute() && p == p.parent_path()) return p.native();
            if (p == p.parent_path()) break;
        }
    }
    return L"C:\\";
}

// The program path for CreateProcessW, without the verbatim prefix where the plain form reaches it.
std::wstring startable_path(const std::filesystem::path& program) {
    std::wstring text = program.native();
    // Only paths shorter than MAX_PATH + 4 lose the prefix: \\?\C:\x.exe becomes C:\x.exe and
    // \\?\UNC\srv\share\a.exe becomes \\srv\share\a.exe; longer ones keep it.
    if (text.size() < MAX_PATH + 4 && text.rfind(L"\\\\?\\", 0) == 0) {
        if (text.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + text.substr(8);
        return text.substr(4);
    }
    return text;
}

// The serial keeps pipe names unique within this process; the process id and tick count set them
// apart from other processes.
std::atomic<unsigned long> g_pipe_serial{0};

// A pipe whose read end supports overlapped reads, so a blocked read can be given up.
Result<std::pair<Handle, Handle>, IoError> create_output_pipe() {
    wchar_t name[128];
    std::swprintf(name, std::size(name), L"\\\\.\\pipe\\sorrelbay-command-%lu-%lu-%lu", GetCurrentProcessId(),
                  g_pipe_serial.fetch_add(1), static_cast<unsigned long>(GetTickCount()));
    // FILE_FLAG_FIRST_PIPE_INSTANCE with a limit of one instance makes creation fail if the name
    // already exists, so no other party can have created or joined it; input is buffered up to
    // 65536 bytes.
    Handle read(CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                 65536, 0, nullptr));
    if (!read.valid()) return Unexpected(IoError::last_os_error());
    // Only the write end is inheritable, since the child receives it as stdout or stderr.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle write(CreateFileW(name, GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!write.valid()) return Unexpected(IoError::last_os_error());
    return std::make_pair(std::move(read), std::move(write));
}

// Exit codes above 0x7fffffff, such as NTSTATUS values, become negative.
std::int32_t as_signed(DWORD code) { return static_cast<std::int32_t>(code); }

}  // namespace

const std::vector<std::string_view>& isolated_environment_variable_names() {
    static const std::vector<std::string_view> names = {
        "SYSTEMDRIVE", "SYSTEMROOT", "WINDIR",  "PROGRAMDATA",  "ALLUSERSPROFILE", "USERPROFILE",
        "HOMEDRIVE",   "HOMEPATH",   "APPDATA", "LOCALAPPDATA", "TEMP",            "TMP",
    };
    return names;
}

Result<std::size_t, IoError> CommandPipe::read(char* buffer, std::size_t size) {
    const HANDLE pipe = reinterpret_cast<HANDLE>(native_.get());
    // A manual-reset event, reset before every read so a completion of an earlier read cannot wake
    // this one.
    Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done.valid()) return Unexpected(IoError::last_os_error());
    // A request larger than a DWORD read allows is clamped to 0x7fffffff bytes; the caller gets a
    // partial count.
    const DWORD want = static_cast<DWORD>(size > 0x7fffffff ? 0x7fffffff : size);
    for (;;) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = done.get();
        ResetEvent(done.get());
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, want, &got, &overlapped)) {
            const DWORD error = GetLastError();
            // The child closing its write end shows up as one of these errors and is reported as
            // the end of the stream.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) return std::size_t{0};
            if (error != ERROR_IO_PENDING) return Unexpected(IoError::from_os_code(as_signed(error)));
            // Without abandon state both slots hold the same event, so only the read's completion
            // can end the wait.
            const HANDLE waits[2] = {done.get(), abandon_ ? abandon_->event.get() : done.get()};
            const DWORD which = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            if (which == WAIT_OBJECT_0 + 1) {
                // After cancelling, the blocking wait for the result keeps the system from writing
                // into this stack's OVERLAPPED or the buffer after return.
                CancelIoEx(pipe, &overlapped);
                GetOverlappedResult(pipe, &overlapped, &got, TRUE);
                return std::size_t{0};
            }
            if (!GetOverlappedResult(pipe, &overlapped, &got, TRUE)) {
                const DWORD e = GetLastError();
                if (e == ERROR_BROKEN_PIPE || e == ERROR_PIPE_NOT_CONNECTED) return std::size_t{0};
                return Unexpected(IoError::from_os_code(as_signed(e)));
            }
        }
        // A zero-byte write of the child is not the end of the stream.
        if (got != 0 || size == 0) return static_cast<std::size_t>(got);
    }
}

// The event is manual-reset, so once set it stays set and every later read on either pipe ends at
// once too.
void abandon_command_pipes(PipeAbandonState& state) noexcept {
    if (state.event) SetEvent(state.event.get());
}

// Each handle is swapped for -1 before it is closed, so a second release or a later terminate_tree
// finds nothing to act on.
void ChildProcess::release() noexcept {
    // Closing the job ends every process still in it (kill on close).
    NativeHandle(std::exchange(tree_, -1)).reset();
    NativeHandle(std::exchange(process_, -1)).reset();
}

// A cached exit code is returned without touching the handle; otherwise a zero-timeout wait
// reports an empty optional while the child still runs.
Result<std::optional<std::int32_t>, IoError> ChildProcess::try_wait() {
    if (exit_code_) return exit_code_;
    const HANDLE process = reinterpret_cast<HANDLE>(process_);
    const DWORD state = WaitForSingleObject(process, 0);
    if (state == WAIT_TIMEOUT) return std::optional<std::int32_t>{};
    if (state != WAIT_OBJECT_0) return Unexpected(IoError::last_os_error());
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return Unexpected(IoError::last_os_error());
    exit_code_ = as_signed(code);
    return exit_code_;
}

void ChildProcess::terminate_tree() noexcept {
    // Falls back to the single process when there is no job or the job could not be terminated;
    // the exit code is 1 either way.
    if (tree_ != -1 && TerminateJobObject(reinterpret_cast<HANDLE>(tree_), 1)) return;
    if (process_ != -1) TerminateProcess(reinterpret_cast<HANDLE>(process_), 1);
}

Result<std::int32_t, IoError> ChildProcess::wait() {
    // Once the exit code is cached, later waits return it even after release.
    if (exit_code_) return *exit_code_;
    const HANDLE process = reinterpret_cast<HANDLE>(process_);
    if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) return Unexpected(IoError::last_os_error());
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return Unexpected(IoError::last_os_error());
    exit_code_ = as_signed(code);
    return *exit_code_;
}

Result<SpawnedCommand, IoError> spawn_command_child(const std::filesystem::path& program,
                                                     const std::vector<std::string>& arguments,
                                                     CommandEnvironmentPolicy environment,
                                                     const std::vector<std::string>& passthrough) {
    // Every handle made before a failing step is closed by its owner's destructor on the early
    // return.
    auto out = create_output_pipe();
    if (!out) return Unexpected(out.error());
    auto err = create_output_pipe();
    if (!err) return Unexpected(err.error());
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Standard input comes from the NUL device, so a child that reads input sees end of file at
    // once.
    Handle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!null_input.valid()) return Unexpected(IoError::last_os_error());
    auto abandon = std::make_shared<PipeAbandonState>();
    // Created manual-reset and unsignalled; only abandon_command_pipes sets it.
    abandon->event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!abandon->event) return Unexpected(IoError::last_os_error());

    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job.valid()) return Unexpected(IoError::last_os_error());
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // With this limit, closing the last job handle ends every process in the job.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        return Unexpected(IoError::last_os_error());
    }

    // Only the three standard handles are inherited, so a concurrent run's pipe ends never leak
    // into this child and hold that run's readers.
    HANDLE inherited[3] = {null_input.get(), out->second.get(), err->second.get()};
    SIZE_T attribute_size = 0;
    // This first call only reports the size the list needs; it fails by design and its result is
    // ignored.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
    std::vector<unsigned char> attribute_storage(attribute_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size)) {
        return Unexpected(IoError::last_os_error());
    }
    // Deletes the attribute list on every return after it was initialized, including the failure
    // paths below.
    struct AttributeListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttributeListGuard() { DeleteProcThreadAttributeList(list); }
    } attribute_guard{attributes};
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                   nullptr, nullptr)) {
        return Unexpected(IoError::last_os_error());
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_input.get();
    startup.StartupInfo.hStdOutput = out->second.get();
    startup.StartupInfo.hStdError = err->second.get();
    startup.lpAttributeList = attributes;

    const std::wstring program_text = startable_path(program);
    std::vector<std::u16string> wide_arguments;
    wide_arguments.reserve(arguments.size());
    for (const auto& argument : arguments) wide_arguments.push_back(util::utf8_to_utf16_lossy(argument));
    const std::u16string line16 = windows_command_line(
        std::u16string_view(reinterpret_cast<const char16_t*>(program_text.data()), program_text.size()),
        wide_arguments);
    // CreateProcessW may write into the command line, so it gets a mutable copy.
    std::wstring command_line(line16.begin(), line16.end());

    std::wstring environment_block;
    std::wstring working_directory;
    // Only the listed variables that are set in this process go into the block, as name=value
    // entries each ending in a NUL, and the block ends with one more NUL: TEMP=C:\T gives
    // TEMP=C:\T, NUL, NUL.
    if (environment == CommandEnvironmentPolicy::isolated) {
        for (const auto name : isolated_child_variable_names(passthrough)) {
            const std::wstring key = widen(name);
            if (const auto value = environment_value(key.c_str())) {
                environment_block += key + L"=" + *value;
                environment_block.push_back(L'\0');
            }
        }
        // An empty block still needs two NULs, so one is added before the final one.
        if (environment_block.empty()) environment_block.push_back(L'\0');
        environment_block.push_back(L'\0');
        working_directory = isolated_working_directory();
    }

    PROCESS_INFORMATION info{};
    // No console window is created, the environment block is UTF-16, and the extended startup info
    // carries the inherit list.
    const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
    if (!CreateProcessW(program_text.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                        environment == CommandEnvironmentPolicy::isolated ? environment_block.data() : nullptr,
                        environment == CommandEnvironmentPolicy::isolated ? working_directory.c_str() : nullptr,
                        &startup.StartupInfo, &info)) {
        return Unexpected(IoError::last_os_error());
    }
    // Both handles are owned from here, so any early return closes them; the thread handle is
    // closed when this function ends.
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    // In the job before it runs, so everything it starts is in the job too.
    if (!AssignProcessToJobObject(job.get(), process.get())) {
        const IoError error = IoError::last_os_error();
        // A child that cannot join the job is ended and waited for, so nothing keeps running
        // outside the job.
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), INFINITE);
        return Unexpected(error);
    }
    ResumeThread(thread.get());
    // The parent's write ends must close, or a read would never see the broken pipe after the
    // child exits.
    out->second.reset();
    err->second.reset();

    SpawnedCommand spawned;
    // Ownership of the process and job handles moves into ChildProcess as integers.
    spawned.child = ChildProcess(reinterpret_cast<std::intptr_t>(process.release()),
                                 reinterpret_cast<std::intptr_t>(job.release()));
    spawned.stdout_pipe = CommandPipe(reinterpret_cast<std::intptr_t>(out->first.release()), abandon);
    spawned.stderr_pipe = CommandPipe(reinterpret_cast<std::intptr_t>(err->first.release()), abandon);
    // Both pipes and the spawned command hold the same abandon state, so it lives as long as any
    // of them.
    spawned.abandon = std::move(abandon);
    return spawned;
}

}  // namespace sorrelbay::platform

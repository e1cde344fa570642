/*
 * Decides which of five uninstaller forms a registered command has, or why it is refused, by
 * running checks in a fixed order. The winget product form is tried first, then, at user scope
 * only, a profile PowerShell script. Otherwise the command goes through a shell-free split; its
 * executable is expanded and checked as an absolute local path, sent to the rundll32 check or
 * screened for script hosts and extensions, and finally canonicalised and probed. Text checks come
 * before every probe, so a command refused on its text causes no file-system call. The first
 * failing check decides the rejection.
 */
#include "platform/native_uninstall/uninstaller_classification.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/windows_path_shape.hpp"
#include "base/text_rules.hpp"

namespace sorrelbay::platform::native_uninstall {

namespace {

namespace wp = core::windows_paths;
using Reason = UninstallRejectionReason;
using Kind = RegisteredUninstallerKind;

RegisteredUninstallerClassification refused(Reason reason, std::string_view detail, std::string_view kind) {
    return Unexpected(reject(reason, detail, kind));
}

// "winget[.exe] uninstall --product-code <code>", exactly four pieces.
std::optional<std::string_view> winget_product_code(std::string_view command) {
    const std::vector<std::string_view> pieces = util::split_at_white_space(command);
    // Exactly four white-space-separated pieces are needed. Any extra piece means this is not the
    // winget form, and the command falls through to the others.
    if (pieces.size() != 4) return std::nullopt;
    const std::string host = util::ascii_lowercase(pieces[0]);
    // Only the bare name matches; a path to winget.exe is not this form.
    if (host != "winget.exe" && host != "winget") return std::nullopt;
    if (!util::ascii_equals_ignore_case(pieces[1], "uninstall")) return std::nullopt;
    if (!util::ascii_equals_ignore_case(pieces[2], "--product-code")) return std::nullopt;
    return pieces[3];
}

// Matched by file name alone, whatever directory the host is in.
std::optional<std::string_view> script_host_detail(std::string_view file_name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kHosts = {{
        {"cmd.exe", "host_cmd"},
        {"pwsh.exe", "host_pwsh"},
        {"mshta.exe", "host_mshta"},
        {"cscript.exe", "host_cscript"},
        {"wscript.exe", "host_wscript"},
        {"regsvr32.exe", "host_regsvr32"},
        {"powershell.exe", "host_powershell"},
    }};
    const std::string lower = util::ascii_lowercase(file_name);
    for (const auto& [name, detail] : kHosts) {
        if (lower == name) return detail;
    }
    return std::nullopt;
}

}  // namespace

std::string_view registered_uninstaller_kind_name(RegisteredUninstallerKind kind) noexcept {
    static constexpr std::array<std::string_view, 5> kNames = {"executable", "batch-script", "rundll32",
                                                               "user-powershell-script", "winget-product"};
    const auto index = static_cast<std::size_t>(kind);
    // Indexed by the enum value; an out-of-range kind reads as "executable".
    return index < kNames.size() ? kNames[index] : std::string_view("executable");
}

std::string_view classify_target_extension(std::string_view path) {
    const std::optional<std::string_view> extension = wp::path_extension(path);
    // No extension gives "none". An empty or unlisted extension gives "other". The match ignores
    // ASCII case.
    if (!extension) return target_kind::kNone;
    if (extension->empty()) return target_kind::kOther;
    static constexpr std::array<std::string_view, 7> kKnown = {target_kind::kExe, target_kind::kBat, target_kind::kCmd,
                                                               target_kind::kPs1, target_kind::kVbs, target_kind::kDll,
                                                               target_kind::kMsi};
    const std::string lower = util::ascii_lowercase(*extension);
    for (const std::string_view word : kKnown) {
        if (lower == word) return word;
    }
    return target_kind::kOther;
}

bool has_batch_metacharacter(std::string_view arguments) noexcept {
    return arguments.find_first_of("&|<>^%!()\"") != std::string_view::npos;
}

RegisteredUninstallerClassification classify_registered_uninstaller(std::string_view command,
                                                                    std::string_view key_name, bool machine_scope,
                                                                    const UninstallProbes& probes) {
    const std::string_view text = util::trim_white_space(command);
    if (text.empty()) return refused(Reason::CommandMissing, "none", target_kind::kUnknown);

    if (const auto product_code = winget_product_code(text)) {
        // The product code must equal the registration's subkey name, ignoring ASCII case. This is
        // checked before the winget probe is called.
        if (!util::ascii_equals_ignore_case(*product_code, key_name)) {
            return refused(Reason::UnsupportedCommandHost, "winget_product_mismatch", target_kind::kExe);
        }
        if (!probes.trusted_winget_available()) {
            return refused(Reason::UnsupportedCommandHost, "trusted_winget_unavailable", target_kind::kExe);
        }
        return RegisteredUninstaller{Kind::WingetProduct, WingetProductUninstaller{std::string(*product_code)}};
    }

    if (!machine_scope) {
        // Only user-scope registrations may be a profile PowerShell script. When the script is not
        // recognised, the command goes on to the generic split.
        if (auto script = recognize_user_powershell_script(text, probes)) {
            return RegisteredUninstaller{Kind::UserPowerShellScript, std::move(*script)};
        }
    }

    auto split = split_uninstall_command(text);
    if (!split) return refused(Reason::InvalidCommand, split.error(), target_kind::kUnknown);
    const std::string executable = expand_percent_variables(split->executable, probes.environment);
    if (std::count(executable.begin(), executable.end(), '%') >= 2) {
        return refused(Reason::UnresolvedEnvironment, "none", target_kind::kUnknown);
    }
    if (!wp::is_absolute_path(executable)) return refused(Reason::RelativeExecutable, "none", target_kind::kUnknown);
    // A UNC or device path would make every inventory capture reach out to it: refused before any
    // file-system call.
    if (!wp::is_local_drive_path(executable)) {
        return refused(Reason::InvalidExecutable, "non_local_path", classify_target_extension(executable));
    }

    const std::optional<std::string_view> file_name = wp::path_file_name(executable);
    // rundll32.exe is recognised by file name in any directory, and its own check decides both
    // success and rejection.
    if (file_name && util::ascii_equals_ignore_case(*file_name, "rundll32.exe")) {
        auto rundll32 = check_rundll32_uninstaller(executable, split->arguments, probes);
        if (!rundll32) return Unexpected(rundll32.error());
        return RegisteredUninstaller{Kind::Rundll32, std::move(*rundll32)};
    }

    const std::string_view kind = classify_target_extension(executable);
    if (!file_name) return refused(Reason::UnsupportedCommandHost, "missing_host_name", kind);
    // Script and command hosts are refused by file name, even though their names end in .exe.
    if (const auto detail = script_host_detail(*file_name)) return refused(Reason::UnsupportedCommandHost, *detail, kind);
    const bool batch = kind == target_kind::kBat || kind == target_kind::kCmd;
    // An executable whose extension is not exe, bat or cmd is refused, such as a quoted
    // "C:\x\setup.msi".
    if (!batch && kind != target_kind::kExe) {
        return refused(Reason::InvalidExecutable, "unsupported_target_extension", kind);
    }
    // cmd.exe runs a batch script and would interpret these in its arguments.
    if (batch && has_batch_metacharacter(split->arguments)) {
        return refused(Reason::InvalidCommand, "batch_argument_metacharacter", kind);
    }

    // The expanded path is canonicalised with every link followed. Not-found and access errors
    // become executable_missing and executable_access_denied.
    const auto canonical = probes.canonicalize(executable);
    if (!canonical) return Unexpected(rejection_from_probe_failure(canonical.error(), "metadata", kind));
    // A link that leads off the local drives is not followed any further.
    if (!wp::is_local_drive_path(*canonical)) return refused(Reason::InvalidExecutable, "non_local_path", kind);
    const auto metadata = probes.entry_metadata(*canonical);
    if (!metadata) return Unexpected(rejection_from_probe_failure(metadata.error(), "metadata", kind));
    // Metadata is read on the canonical path, so a link is judged by what it finally names.
    if (!is_file_after_links(*metadata)) return refused(Reason::InvalidExecutable, "target_not_regular_file", kind);

    // The stored executable is the expanded text, not the canonical path, and the arguments stay
    // unexpanded.
    return RegisteredUninstaller{batch ? Kind::BatchScript : Kind::Executable,
                                 ExecutableUninstaller{executable, split->arguments}};
}

}  // namespace sorrelbay::platform::native_uninstall

/*
 * Computes the application inventory fingerprint by hashing registry key metadata only. Each of
 * the four uninstall-key views adds either "missing" or a BLAKE3 digest. The digest covers the
 * key's write time and subkey count, then each subkey in case-insensitive order with its
 * lower-cased name, write time and value count. The packaged-application repository key's write
 * time and subkey count come next, then the package sources' text. The parts are joined with '|'
 * and hashed once more. Cancellation is checked between views, subkeys and stages, and the three
 * stage timings are logged at debug level.
 */
#include <windows.h>

#include <array>
#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "base/blake3.hpp"
#include "base/logger.hpp"
#include "base/sha256.hpp"
#include "base/text_rules.hpp"
#include "base/utf.hpp"
#include "base/io_error.hpp"
#include "platform/inventory_ordering.hpp"
#include "platform/windows/inventory_revision.hpp"
#include "platform/windows/registry_subkey_names.hpp"
#include "platform/windows/unique_handles_windows.hpp"
#include "platform/inventory_log_targets.hpp"

namespace sorrelbay::platform::win {

namespace {

constexpr const wchar_t* kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const wchar_t* kPackagesKey =
    L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\Repository\\"
    L"Packages";

// A registry root paired with the WOW64 flag that picks its 64- or 32-bit view. The flag's number
// also labels the view's part in the joined text.
struct View {
    HKEY root;
    DWORD flag;
};

// What query_key fills; only these three fields feed the fingerprint.
struct KeyFacts {
    FILETIME written{};
    DWORD subkeys = 0;
    DWORD values = 0;
};

// Asks for the subkey count, value count and last write time only, passing null for every other
// output. The status comes back unchanged for the caller to judge.
LSTATUS query_key(HKEY key, KeyFacts& facts) {
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &facts.subkeys, nullptr, nullptr, &facts.values,
                            nullptr, nullptr, nullptr, &facts.written);
}

// Low half, then high half, in decimal with a comma between, so the same time always gives the
// same text.
std::string time_text(const FILETIME& time) {
    return std::to_string(time.dwLowDateTime) + "," + std::to_string(time.dwHighDateTime);
}

// Fixes the byte order of counts that are hashed as raw bytes, least significant first.
std::array<std::uint8_t, 4> little_endian(DWORD value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

struct SubkeyName {
    std::wstring wide;
    std::string lower;  // ASCII lower case, UTF-8
};

// The readable names, sorted stably by their ASCII-lower-cased bytes.
std::vector<SubkeyName> sorted_subkey_names(HKEY key) {
    std::vector<std::string> sorted = collect_registry_subkey_names(key).names;
    sort_strings_ascii_case_insensitive(sorted);
    std::vector<SubkeyName> names;
    names.reserve(sorted.size());
    for (const std::string& name : sorted) {
        // Each sorted UTF-8 name is turned back into wide text to open the subkey. Only its ASCII
        // lower-case form is hashed, so renames that change only ASCII case leave the digest
        // unchanged.
        const std::u16string units = util::utf8_to_utf16_lossy(name);
        names.push_back(SubkeyName{std::wstring(units.begin(), units.end()), util::ascii_lowercase(name)});
    }
    return names;
}

// Truncates toward zero to whole milliseconds for the log fields.
std::uint64_t whole_ms(std::chrono::steady_clock::duration elapsed) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

Result<std::string, std::string> compute_application_inventory_revision(
    const util::CancellationCheck& cancellation, const std::function<std::string()>& package_source_revision) {
    using Clock = std::chrono::steady_clock;
    // An empty check counts as never cancelled.
    auto cancelled = [&] { return cancellation && cancellation(); };
    const auto start = Clock::now();
    const auto registry_start = Clock::now();
    const std::array<View, 4> views{View{HKEY_CURRENT_USER, KEY_WOW64_64KEY}, View{HKEY_CURRENT_USER, KEY_WOW64_32KEY},
                                    View{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
                                    View{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}};
    std::vector<std::string> parts;
    for (const View& view : views) {
        if (cancelled()) return Unexpected(std::string(kInventoryRevisionCancelled));
        const std::string flag = std::to_string(view.flag);
        win::UniqueRegistryKey root;
        // A view whose uninstall key cannot be opened adds "<flag>:missing", and the loop moves
        // on. Only a failed query on a key that did open ends the whole computation with an error.
        if (RegOpenKeyExW(view.root, kUninstallKey, 0, KEY_READ | view.flag, root.out()) != ERROR_SUCCESS) {
            parts.push_back(flag + ":missing");
            continue;
        }
        KeyFacts facts;
        if (const LSTATUS status = query_key(root.get(), facts); status != ERROR_SUCCESS) {
            return Unexpected("windows_inventory_revision_failed error=" +
                              IoError::from_os_code(static_cast<std::int32_t>(status)).display());
        }
        util::Blake3 hasher;
        hasher.update(time_text(facts.written));
        // The root's value count is not hashed, only its write time and its subkey count.
        hasher.update(std::span<const std::uint8_t>(little_endian(facts.subkeys)));
        for (const SubkeyName& name : sorted_subkey_names(root.get())) {
            if (cancelled()) return Unexpected(std::string(kInventoryRevisionCancelled));
            hasher.update(name.lower);
            win::UniqueRegistryKey entry;
            KeyFacts entry_facts;
            // Subkeys are opened relative to the already-opened root, without the view flag. A
            // failed open or query hashes the word "unavailable" in place of the time and count,
            // so an entry that cannot be read still changes the digest in a fixed way.
            if (RegOpenKeyExW(root.get(), name.wide.c_str(), 0, KEY_READ, entry.out()) == ERROR_SUCCESS &&
                query_key(entry.get(), entry_facts) == ERROR_SUCCESS) {
                hasher.update(time_text(entry_facts.written));
                hasher.update(std::span<const std::uint8_t>(little_endian(entry_facts.values)));
            } else {
                hasher.update(std::string_view("unavailable"));
            }
        }
        const util::Blake3Digest digest = hasher.finalize();
        // Each part reads "<flag>:<64 hex digits>". HKCU and HKLM with the same flag get the same
        // label, so only their order in the array tells their parts apart.
        parts.push_back(flag + ":" + util::hex_lower(digest));
    }
    const auto registry_elapsed = Clock::now() - registry_start;
    if (cancelled()) return Unexpected(std::string(kInventoryRevisionCancelled));

    const auto appx_start = Clock::now();
    // When the repository key cannot be opened or queried, the part reads "appx:unavailable"
    // instead of failing.
    std::string packaged = "unavailable";
    {
        win::UniqueRegistryKey packages;
        KeyFacts facts;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kPackagesKey, 0, KEY_READ, packages.out()) == ERROR_SUCCESS &&
            query_key(packages.get(), facts) == ERROR_SUCCESS) {
            // For example, "appx:123,456:42" for write time halves 123 and 456 and 42 subkeys.
            packaged = time_text(facts.written) + ":" + std::to_string(facts.subkeys);
        }
    }
    parts.push_back("appx:" + packaged);
    const auto appx_elapsed = Clock::now() - appx_start;

    const auto sources_start = Clock::now();
    if (cancelled()) return Unexpected(std::string(kInventoryRevisionCancelled));
    // The callback's text is embedded as it is, and it runs only after the registry stages. Its
    // time is measured with a cancellation check on each side.
    parts.push_back("package-sources:" + package_source_revision());
    const auto sources_elapsed = Clock::now() - sources_start;
    if (cancelled()) return Unexpected(std::string(kInventoryRevisionCancelled));

    std::string joined;
    for (const auto& part : parts) {
        // The separator goes only between parts, as in "a|b|c". On success there are always six
        // parts: four views, appx and package sources.
        if (!joined.empty()) joined.push_back('|');
        joined += part;
    }
    // The revision is the BLAKE3 hex of the whole joined text, so a change in any part changes it.
    std::string revision = util::blake3_hex(joined);
    SORRELBAY_LOG(log::Level::Debug, kInventoryLogTarget,
                  log::Event("windows_application_inventory_revision_ready")
                      .field("registry_elapsed_ms", whole_ms(registry_elapsed))
                      .field("appx_elapsed_ms", whole_ms(appx_elapsed))
                      .field("package_sources_elapsed_ms", whole_ms(sources_elapsed))
                      .field("elapsed_ms", whole_ms(Clock::now() - start))
                      .text());
    return revision;
}

}  // namespace sorrelbay::platform::win

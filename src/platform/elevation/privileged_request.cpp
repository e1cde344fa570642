/*
 * Turns a privileged request into the compact JSON object the elevated helper reads, and maps a
 * request to its capability word and log name by its variant index. serialize_privileged_request
 * writes the opening brace and the "capability" member itself. It then visits the request and
 * hands a MemberWriter to the matching write_fields overload, which appends the remaining members
 * in a fixed order. A path is converted to UTF-8 before it is written; if that fails, the error
 * travels back and the closing brace is never written.
 */
#include "platform/elevation/privileged_request.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <type_traits>

#include "base/json/json_text_writer.hpp"
#include "base/utf.hpp"

namespace sorrelbay::platform::elevation {

namespace {

// Indexed by the PrivilegedRequest alternative index, so the order must follow the variant's
// declaration order; for example a DiskCleanupRequest has index 3 and yields "diskCleanup".
constexpr std::array<std::string_view, 6> kCapabilityWords = {
    "maintenance", "settings", "startup", "diskCleanup", "registrationRemoval", "uninstall",
};
// Uses the same indexing as kCapabilityWords, so both tables and the variant must be reordered
// together.
constexpr std::array<std::string_view, 6> kCapabilityLogNames = {
    "maintenance", "system_settings", "startup", "disk_cleanup", "registration_removal", "application_uninstall",
};

// Members are written in call order, each after a comma; the object is opened by the caller.
class MemberWriter {
public:
    explicit MemberWriter(std::string& out) : out_(out) {}

    // The leading comma is valid only because the caller has already written the "capability"
    // member before any field.
    void key(std::string_view name) {
        out_.push_back(',');
        util::json::write_json_escaped_string(out_, name);
        out_.push_back(':');
    }
    void text(std::string_view name, std::string_view value) {
        key(name);
        util::json::write_json_escaped_string(out_, value);
    }
    void number(std::string_view name, std::uint64_t value) {
        key(name);
        char digits[24];
        // A uint64_t has at most 20 decimal digits (18446744073709551615), so end always points
        // inside the buffer.
        const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), value);
        static_cast<void>(ec);  // 24 digits always suffice
        out_.append(digits, end);
    }
    void boolean(std::string_view name, bool value) {
        key(name);
        out_.append(value ? "true" : "false");
    }
    // The path is converted before anything is written, so a path that fails leaves neither its
    // key nor its value in the output.
    Result<void, std::string> path(std::string_view name, const std::filesystem::path& value) {
        auto text_form = request_path_text(value);
        if (!text_form) return Unexpected(std::string(kInvalidRequestPathMessage));
        text(name, *text_form);
        return {};
    }

private:
    std::string& out_;
};

Result<void, std::string> write_fields(MemberWriter& w, const MaintenanceRequest& r) {
    w.number("port", r.port);
    w.text("token", r.token);
    return {};
}

Result<void, std::string> write_fields(MemberWriter& w, const SettingsRequest& r) {
    if (auto ok = w.path("request", r.request); !ok) return ok;
    if (auto ok = w.path("response", r.response); !ok) return ok;
    w.text("digest", r.digest);
    return {};
}

Result<void, std::string> write_fields(MemberWriter& w, const StartupRequest& r) {
    if (auto ok = w.path("request", r.request); !ok) return ok;
    return w.path("response", r.response);
}

Result<void, std::string> write_fields(MemberWriter& w, const DiskCleanupRequest& r) {
    w.boolean("execute", r.execute);
    w.number("port", r.port);
    w.text("token", r.token);
    w.number("parent_pid", r.parent_pid);
    return {};
}

Result<void, std::string> write_fields(MemberWriter& w, const RegistrationRemovalRequest& r) {
    w.text("id", r.id);
    w.text("digest", r.digest);
    return {};
}

// Writes "kind" first, then the fields of whichever alternative is held; the final else branch
// covers ChocolateyUninstall, the only remaining alternative.
Result<void, std::string> write_fields(MemberWriter& w, const UninstallRequest& r) {
    return std::visit(
        [&w](const auto& kind) -> Result<void, std::string> {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, MsiUninstall>) {
                w.text("kind", "msi");
                w.text("product_code", kind.product_code);
            } else if constexpr (std::is_same_v<K, RegisteredUninstall>) {
                w.text("kind", "registered");
                w.text("key_name", kind.key_name);
                w.boolean("registry32", kind.registry32);
                w.text("digest", kind.digest);
            } else {
                w.text("kind", "chocolatey");
                w.text("package_name", kind.package_name);
                if (auto ok = w.path("install_root", kind.install_root); !ok) return ok;
                w.text("marker_digest", kind.marker_digest);
                w.text("executable_digest", kind.executable_digest);
            }
            return {};
        },
        r.kind);
}

}  // namespace

std::string_view privileged_capability_word(const PrivilegedRequest& request) noexcept {
    return kCapabilityWords[request.index()];
}

std::string_view privileged_capability_log_name(const PrivilegedRequest& request) noexcept {
    return kCapabilityLogNames[request.index()];
}

// On Windows the wide native characters are copied into a u16string for a strict conversion that
// refuses unpaired surrogates; elsewhere the native bytes are passed through unchanged when they
// are already valid UTF-8.
std::optional<std::string> request_path_text(const std::filesystem::path& path) {
    const auto& native = path.native();
#if defined(_WIN32)
    return util::utf16_to_utf8_strict(std::u16string(native.begin(), native.end()));
#else
    if (!util::is_valid_utf8(native)) return std::nullopt;
    return std::string(native);
#endif
}

Result<void, std::string> serialize_privileged_request(std::string& out, const PrivilegedRequest& request) {
    out.push_back('{');
    util::json::write_json_escaped_string(out, "capability");
    out.push_back(':');
    util::json::write_json_escaped_string(out, privileged_capability_word(request));
    MemberWriter writer(out);
    // A failing overload returns early, and out then keeps the partial object without its closing
    // brace.
    auto written = std::visit([&writer](const auto& r) { return write_fields(writer, r); }, request);
    if (!written) return written;
    out.push_back('}');
    return {};
}

}  // namespace sorrelbay::platform::elevation

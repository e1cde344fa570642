#include "core/cleanup/cleaners/rust_toolchains.hpp"
#include "base/text_rules.hpp"
#include "base/toml_reader.hpp"
#include "base/utf.hpp"
#include "platform/plain_file.hpp"

namespace sorrelbay::core::cleanup::cleaners::rust_toolchains {

namespace {

using util::TomlResult;
using util::TomlValue;

// The size check of the reader matches the file cap; key paths stay within the parser's depth.
const util::TomlReadLimits kToolchainTomlLimits{kToolchainFileMaxBytes, 64};

enum class FileRead : std::uint8_t { absent, read, unreadable };

// Only a plain file below the cap is read; anything else there (a directory, a link, a pipe, an
// oversized or non-UTF-8 file) makes the pin unreadable rather than absent, so a pin is never
// lost by not reading it.
FileRead read_toolchain_file(const std::filesystem::path& path, std::string& text) {
    auto content = platform::read_plain_file_capped(path, kToolchainFileMaxBytes);
    if (!content) {
        return content.error().failure == platform::PlainFileReadFailure::NotFound ? FileRead::absent
                                                                                  : FileRead::unreadable;
    }
    if (!util::is_valid_utf8(*content)) return FileRead::unreadable;
    text = std::move(*content);
    return FileRead::read;
}

std::filesystem::path child_path(const std::filesystem::path& directory, std::string_view name) {
    return directory / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

ToolchainPin pin_of_channel(std::string_view channel) {
    const auto trimmed = util::trim_white_space(channel);
    if (trimmed.empty()) return ToolchainPin::none();
    return ToolchainPin::pinned(std::string(trimmed));
}

// The first line that is neither empty nor a comment, trimmed; empty when there is none.
std::string_view first_meaningful_line(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = util::trim_white_space(line);
        if (!line.empty() && line.front() != '#') return line;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return {};
}

}  // namespace

TomlResult<std::string> decode_toolchain_channel_value(const util::TomlEntry& entry) {
    return util::next_toml_value_as_string(entry);
}

TomlResult<RustToolchainSection> decode_rust_toolchain_section(const TomlValue& value) {
    RustToolchainSection section;
    if (value.is_table()) {
        // Other keys are ignored; the parsed tree needs no reading past them.
        for (const auto& entry : value.table) {
            if (entry.key != "channel") continue;
            auto channel = decode_toolchain_channel_value(entry);
            if (!channel) return Unexpected(std::move(channel).error());
            section.channel = std::move(*channel);
        }
        return section;
    }
    if (value.is_array()) {
        // The positional form of the record: the channel first, the rest not looked at.
        if (value.array.empty()) {
            auto error = util::invalid_length_error(0, "struct RustToolchainSection with 1 element");
            error.locate(value.span);
            return Unexpected(std::move(error));
        }
        auto channel = util::deserialize_toml_string(value.array.front());
        if (!channel) return Unexpected(std::move(channel).error());
        section.channel = std::move(*channel);
        return section;
    }
    return Unexpected(util::invalid_type_error(value, "struct RustToolchainSection"));
}

TomlResult<RustToolchainSection> decode_toolchain_section_value(const util::TomlEntry& entry) {
    return util::next_toml_value_as(entry, [](const TomlValue& value) { return decode_rust_toolchain_section(value); });
}

TomlResult<RustToolchainFile> decode_rust_toolchain_file(const TomlValue& root) {
    RustToolchainFile file;
    if (!root.is_table()) return Unexpected(util::invalid_type_error(root, "struct RustToolchainFile"));
    for (const auto& entry : root.table) {
        if (entry.key != "toolchain") continue;  // ignored, as in the section
        auto section = decode_toolchain_section_value(entry);
        if (!section) return Unexpected(std::move(section).error());
        file.toolchain = std::move(*section);
    }
    return file;
}

ToolchainPin toolchain_pin_from_toml_text(std::string_view text) {
    // Parse and decoding errors are not shown anywhere; they only make the pin unreadable.
    auto document = util::parse_toml_document(text, kToolchainTomlLimits);
    if (!document) return ToolchainPin::unreadable();
    auto file = decode_rust_toolchain_file(document->root);
    if (!file) return ToolchainPin::unreadable();
    if (!file->toolchain || !file->toolchain->channel) return ToolchainPin::none();
    return pin_of_channel(*file->toolchain->channel);
}

ToolchainPin toolchain_pin_from_legacy_text(std::string_view text) {
    const std::string_view line = first_meaningful_line(text);
    if (line.empty()) return ToolchainPin::none();
    // rustup also takes TOML in the legacy file; its first line would otherwise pass for the
    // channel ("[toolchain]") and the real pin would go unprotected. No channel name holds these.
    if (line.front() == '[' || line.find('=') != std::string_view::npos) return toolchain_pin_from_toml_text(text);
    return ToolchainPin::pinned(std::string(line));
}

ToolchainPin read_project_toolchain_pin(const std::filesystem::path& directory) {
    std::string text;
    switch (read_toolchain_file(child_path(directory, kToolchainTomlFileName), text)) {
        case FileRead::unreadable:
            return ToolchainPin::unreadable();
        case FileRead::read:
            // The legacy file of the same directory is never read, whatever the TOML gives.
            return toolchain_pin_from_toml_text(text);
        case FileRead::absent:
            break;
    }
    switch (read_toolchain_file(child_path(directory, kToolchainLegacyFileName), text)) {
        case FileRead::unreadable:
            return ToolchainPin::unreadable();
        case FileRead::read:
            return toolchain_pin_from_legacy_text(text);
        case FileRead::absent:
            break;
    }
    return ToolchainPin::none();
}

}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains

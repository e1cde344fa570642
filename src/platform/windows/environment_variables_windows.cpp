/*
 * Lists the process's environment variables from the system's environment block as pairs of UTF-8
 * name and value. EnvironmentBlock holds the block and frees it when it goes out of scope, after
 * the loop has copied every entry out. An entry with no '=' after its first unit, or one that is
 * not valid UTF-16, is skipped.
 */
#include <windows.h>

#include <string_view>

#include "base/utf.hpp"
#include "platform/environment_expansion.hpp"

namespace sorrelbay::platform {

namespace {

class EnvironmentBlock {
public:
    EnvironmentBlock() noexcept : block_(GetEnvironmentStringsW()) {}
    ~EnvironmentBlock() {
        if (block_) FreeEnvironmentStringsW(block_);
    }
    EnvironmentBlock(const EnvironmentBlock&) = delete;
    EnvironmentBlock& operator=(const EnvironmentBlock&) = delete;
    const wchar_t* get() const noexcept { return block_; }

private:
    wchar_t* block_;
};

}  // namespace

std::vector<EnvironmentVariable> current_environment_variables() {
    std::vector<EnvironmentVariable> variables;
    const EnvironmentBlock block;
    if (!block.get()) return variables;
    // The block is a run of NUL-ended entries closed by an empty one. Each step moves past one
    // entry and its NUL; for example, =C:=C:\x yields the name =C:.
    for (const wchar_t* entry = block.get(); *entry != L'\0';) {
        const std::u16string_view units(reinterpret_cast<const char16_t*>(entry));
        entry += units.size() + 1;
        // Names start after the first unit: the per-drive entries ("=C:=C:\...") begin with '='.
        const std::size_t equals = units.find(u'=', 1);
        if (equals == std::u16string_view::npos) continue;
        auto name = util::utf16_to_utf8_strict(units.substr(0, equals));
        auto value = util::utf16_to_utf8_strict(units.substr(equals + 1));
        if (!name || !value) continue;
        variables.push_back({std::move(*name), std::move(*value)});
    }
    return variables;
}

}  // namespace sorrelbay::platform

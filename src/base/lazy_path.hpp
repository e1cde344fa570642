#pragma once

// A path built at most once, at its first use: the deep walks build one only for the entries a
// test, a message or the progress actually needs it for.

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

namespace sorrelbay::util {

class LazyPath {
public:
    explicit LazyPath(std::function<std::filesystem::path()> build) : build_(std::move(build)) {}
    // A path that already exists; it must outlive this.
    explicit LazyPath(const std::filesystem::path& ready) : ready_(&ready) {}

    const std::filesystem::path& get() {
        if (ready_ != nullptr) return *ready_;
        if (!built_) built_ = build_();
        return *built_;
    }
    bool built() const noexcept { return ready_ != nullptr || built_.has_value(); }

private:
    std::function<std::filesystem::path()> build_;
    const std::filesystem::path* ready_ = nullptr;
    std::optional<std::filesystem::path> built_;
};

}  // namespace sorrelbay::util

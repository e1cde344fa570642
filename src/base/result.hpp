/*
 * Holds either a value of T or an error of E, built from a plain value for success or from
 * Unexpected for failure. The general form stores both sides in one std::variant, with index 0 for
 * the value and index 1 for the error. The void form keeps an error member and a flag. Every
 * accessor checks the side first and aborts through result_access_failed when it is the wrong one,
 * so value(), error(), operator* and operator-> never read the other side.
 */
#pragma once

// A value or an error, with the interface of std::expected. Our own because libstdc++ 12's
// std::expected does not compile with the clang versions used for fuzzing and static analysis;
// when the toolchain allows, Result becomes an alias of std::expected.

#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

namespace sorrelbay {

// Wraps an error so that a Result constructor can tell a failure apart from a success value of a
// convertible type.
template <typename E>
class Unexpected {
public:
    constexpr explicit Unexpected(const E& error) : error_(error) {}
    constexpr explicit Unexpected(E&& error) : error_(std::move(error)) {}

    constexpr const E& error() const& noexcept { return error_; }
    constexpr E& error() & noexcept { return error_; }
    constexpr E&& error() && noexcept { return std::move(error_); }

private:
    E error_;
};

// Lets Unexpected(e) deduce E from its argument, e.g. Unexpected(std::string("x")) is an
// Unexpected<std::string>.
template <typename E>
Unexpected(E) -> Unexpected<E>;

namespace detail {
// Being noexcept and noreturn, callers need no return path after calling it.
[[noreturn]] inline void result_access_failed() noexcept {
    // Reading the wrong side of a Result is a programming error, never a runtime outcome.
    std::abort();
}
}  // namespace detail

template <typename T, typename E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    // Value-initialises T as the success side; this constructor is absent when T cannot be
    // default-constructed.
    constexpr Result()
        requires std::is_default_constructible_v<T>
        : storage_(std::in_place_index<0>) {}

    // The exclusions send Result copies or moves, Unexpected wrappers and in_place tags to their
    // own constructors instead of treating them as a value for T.
    template <typename U = T>
        requires(std::is_constructible_v<T, U &&> &&
                 !std::is_same_v<std::remove_cvref_t<U>, Result> &&
                 !std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::in_place_t>)
    constexpr Result(U&& value) : storage_(std::in_place_index<0>, std::forward<U>(value)) {}

    // Converts the wrapped error into E, so an Unexpected<const char*> can fill a Result whose
    // error is a std::string.
    template <typename G>
        requires std::is_constructible_v<E, const G&>
    constexpr Result(const Unexpected<G>& u) : storage_(std::in_place_index<1>, u.error()) {}

    template <typename G>
        requires std::is_constructible_v<E, G&&>
    constexpr Result(Unexpected<G>&& u) : storage_(std::in_place_index<1>, std::move(u).error()) {}

    // Builds T in place from the arguments, with no temporary T.
    template <typename... Args>
    constexpr explicit Result(std::in_place_t, Args&&... args)
        : storage_(std::in_place_index<0>, std::forward<Args>(args)...) {}

    constexpr bool has_value() const noexcept { return storage_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }

    constexpr T& value() & {
        if (!has_value()) detail::result_access_failed();
        // get_if cannot return null here, since the index was checked just above.
        return *std::get_if<0>(&storage_);
    }
    constexpr const T& value() const& {
        if (!has_value()) detail::result_access_failed();
        return *std::get_if<0>(&storage_);
    }
    constexpr T&& value() && {
        if (!has_value()) detail::result_access_failed();
        return std::move(*std::get_if<0>(&storage_));
    }

    constexpr E& error() & {
        if (has_value()) detail::result_access_failed();
        return *std::get_if<1>(&storage_);
    }
    constexpr const E& error() const& {
        if (has_value()) detail::result_access_failed();
        return *std::get_if<1>(&storage_);
    }
    constexpr E&& error() && {
        if (has_value()) detail::result_access_failed();
        return std::move(*std::get_if<1>(&storage_));
    }

    // Dereferencing goes through value(), so on an error it aborts just as value() does.
    constexpr T& operator*() & { return value(); }
    constexpr const T& operator*() const& { return value(); }
    constexpr T&& operator*() && { return std::move(*this).value(); }
    constexpr T* operator->() { return &value(); }
    constexpr const T* operator->() const { return &value(); }

    template <typename U>
    constexpr T value_or(U&& fallback) const& {
        // The fallback is converted to T only when there is no value. The const form copies the
        // value, and the rvalue form below moves it out.
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }
    template <typename U>
    constexpr T value_or(U&& fallback) && {
        return has_value() ? std::move(*this).value() : static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::variant<T, E> storage_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    // A default Result<void, E> is a success; error_ is still default-constructed because it is a
    // plain member.
    constexpr Result() noexcept : error_(), has_error_(false) {}

    template <typename G>
        requires std::is_constructible_v<E, const G&>
    constexpr Result(const Unexpected<G>& u) : error_(u.error()), has_error_(true) {}

    template <typename G>
        requires std::is_constructible_v<E, G&&>
    constexpr Result(Unexpected<G>&& u) : error_(std::move(u).error()), has_error_(true) {}

    constexpr bool has_value() const noexcept { return !has_error_; }
    constexpr explicit operator bool() const noexcept { return has_value(); }

    // Returns nothing and only aborts when the Result holds an error.
    constexpr void value() const {
        if (!has_value()) detail::result_access_failed();
    }

    constexpr E& error() & {
        if (has_value()) detail::result_access_failed();
        return error_;
    }
    constexpr const E& error() const& {
        if (has_value()) detail::result_access_failed();
        return error_;
    }
    constexpr E&& error() && {
        if (has_value()) detail::result_access_failed();
        return std::move(error_);
    }

private:
    // E must be default-constructible for the void form; every error record of the project is.
    E error_;
    // True only when built from an Unexpected. This flag alone decides the side, since error_
    // exists in both states.
    bool has_error_;
};

}  // namespace sorrelbay

#pragma once

// The process logger: "[<UTC RFC 3339 ms>Z <LEVEL> <target>] <event> key=value ..." on standard
// error, filtered by SORRELBAY_LOG (default "error"). Values are formatted only when the level is
// enabled for the target (SORRELBAY_LOG_EVENT).

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelbay::log {

enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level) noexcept;  // "ERROR", "WARN", ... (not padded)
std::optional<Level> parse_level(std::string_view text) noexcept;  // case-insensitive; "off" too

// The filter: comma-separated directives, each "level", "target" or "target=level". A target
// matches itself and the module paths below it ("a::b" matches "a::b::c"); the longest match wins.
class Filter {
public:
    static Filter parse(std::string_view spec);
    bool enabled(Level level, std::string_view target) const noexcept;
    Level max_level() const noexcept;

private:
    struct Directive {
        std::string target;  // empty: every target
        Level level;
    };
    std::vector<Directive> directives_;
};

enum class ColorStyle : std::uint8_t { Auto, Always, Never };

// The log colour style variable: "always", "never", anything else automatic.
inline constexpr const char* kLogStyleVariable = "SORRELBAY_LOG_STYLE";
inline constexpr const char* kLogFilterVariable = "SORRELBAY_LOG";

ColorStyle parse_color_style(std::string_view text) noexcept;

// Where lines go: standard error unless a sink is given (tests capture lines through one).
using Sink = void (*)(std::string_view line);

struct Config {
    Filter filter = Filter::parse("error");
    bool color = false;
    Sink sink = nullptr;
};

// Builds the configuration from the environment; `stderr_is_terminal` decides the automatic style.
Config config_from_environment(bool stderr_is_terminal);

// Installs the process logger once; a second call is a programming error and aborts.
void install(Config config);

// Replaces the process logger's configuration, as install does once.
void configure(Config config);

bool enabled(Level level, std::string_view target) noexcept;
void write(Level level, std::string_view target, std::string_view message);

// Assembles a line without writing it (the timestamp is given in Unix milliseconds).
std::string format_line(std::uint64_t unix_ms, Level level, std::string_view target, std::string_view message,
                        bool color);
std::string rfc3339_utc_millis(std::uint64_t unix_ms);

// The one lock for standard error: the logger and the progress display write under it.
std::mutex& stderr_mutex() noexcept;

// Escapes control characters (C0, DEL, C1) so text from the file system or from tools cannot
// forge lines or move the cursor: "\n", "\r", "\t", and "\u{XX}" for the other controls.
std::string escape_control(std::string_view text);

// A log event: a snake_case name followed by " key=value" pairs.
class Event {
public:
    explicit Event(std::string_view name) : text_(name) {}

    Event& field(std::string_view key, std::string_view value);  // value escaped
    Event& field(std::string_view key, const char* value) { return field(key, std::string_view(value)); }
    Event& field(std::string_view key, const std::string& value) { return field(key, std::string_view(value)); }
    Event& field(std::string_view key, std::uint64_t value);
    Event& field(std::string_view key, std::int64_t value);
    Event& field(std::string_view key, std::uint32_t value) { return field(key, std::uint64_t{value}); }
    Event& field(std::string_view key, std::int32_t value) { return field(key, std::int64_t{value}); }
    Event& field(std::string_view key, bool value);
    // A value of the program's own (enum names, reason words) written as it is.
    Event& raw(std::string_view key, std::string_view value);

    const std::string& text() const& noexcept { return text_; }
    std::string text() && noexcept { return std::move(text_); }

private:
    std::string text_;
};

}  // namespace sorrelbay::log

// SORRELBAY_LOG(Level::Info, "sorrelbay_core::x", log::Event("y").field("k", v).text());
// The message expression is evaluated only when the level is enabled for the target.
#define SORRELBAY_LOG(level, target, ...)                                   \
    do {                                                                   \
        if (::sorrelbay::log::enabled((level), (target))) {                \
            ::sorrelbay::log::write((level), (target), (__VA_ARGS__));     \
        }                                                                  \
    } while (false)

/*
 * Provides process-wide logging configured from two environment variables: a comma-separated
 * filter spec of target=level directives, and a color style. The configuration lives in one lazily
 * created State. install may succeed only once and then calls configure, while configure can
 * replace the settings at any time. enabled first compares against an atomically cached maximum
 * level without locking, then takes the config mutex for the per-target match. write formats one
 * bracketed line (UTC timestamp, padded level, target) and sends it to the sink, or to stderr,
 * under a separate output mutex.
 */
#include "base/logger.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/text_escape.hpp"
#include "base/text_rules.hpp"
#include "base/utf.hpp"

namespace sorrelbay::log {

namespace {

// max_level and sink are atomic copies taken from config, so enabled's fast check and write's sink
// choice need no config_mutex; config itself is read or replaced only under that mutex.
struct State {
    std::mutex config_mutex;
    Config config;
    bool installed = false;
    std::atomic<Level> max_level{Level::Error};
    std::atomic<Sink> sink{nullptr};
};

State& state() {
    // A function-local static, so the state is created on first use whatever the initialisation
    // order across files.
    static State s;
    return s;
}


std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A directive matches its own target and any target below it through "::". Example: "net" matches
// "net" and "net::tcp" but not "network"; an empty directive matches everything.
bool target_matches(std::string_view directive, std::string_view target) {
    if (directive.empty()) return true;
    if (target.size() < directive.size() || target.substr(0, directive.size()) != directive) return false;
    return target.size() == directive.size() || target.substr(directive.size(), 2) == "::";
}

void write_to_stderr(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    // Flushed after each line so that output does not wait in the stdio buffer.
    std::fflush(stderr);
}

}  // namespace

std::string_view level_name(Level level) noexcept {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
        case Level::Off: break;
    }
    return "OFF";
}

// Matches the six names without regard to case; any other text, numbers included, is not a level.
std::optional<Level> parse_level(std::string_view text) noexcept {
    static constexpr std::pair<std::string_view, Level> kLevels[] = {
        {"off", Level::Off},   {"error", Level::Error}, {"warn", Level::Warn},
        {"info", Level::Info}, {"debug", Level::Debug}, {"trace", Level::Trace},
    };
    for (const auto& [name, level] : kLevels)
        if (util::ascii_equals_ignore_case(text, name)) return level;
    return std::nullopt;
}

Filter Filter::parse(std::string_view spec) {
    Filter filter;
    std::optional<Level> default_level;
    while (true) {
        // Each comma-separated part is trimmed, and empty parts such as the middle of ",," are
        // ignored.
        const auto comma = spec.find(',');
        const std::string_view part = trim(spec.substr(0, comma));
        if (!part.empty()) {
            const auto eq = part.find('=');
            if (eq == std::string_view::npos) {
                if (auto level = parse_level(part)) {
                    default_level = *level;
                } else {
                    // A bare word that is not a level names a target enabled at every level; for
                    // example, "net" becomes net=trace.
                    filter.directives_.push_back({std::string(part), Level::Trace});
                }
            } else {
                const std::string_view target = trim(part.substr(0, eq));
                if (auto level = parse_level(trim(part.substr(eq + 1)))) {
                    filter.directives_.push_back({std::string(target), *level});
                }
                // An unreadable level makes the directive void, as if it were absent.
            }
        }
        if (comma == std::string_view::npos) break;
        spec.remove_prefix(comma + 1);
    }
    // A spec that names only targets leaves every other target off; a spec with nothing usable
    // falls back to "error" for all.
    if (default_level) {
        // The default is appended last with an empty target, so it wins only when no named target
        // matches. Example: "warn,db=debug" gives db at debug and everything else at warn.
        filter.directives_.push_back({std::string(), *default_level});
    } else if (filter.directives_.empty()) {
        filter.directives_.push_back({std::string(), Level::Error});
    }
    return filter;
}

bool Filter::enabled(Level level, std::string_view target) const noexcept {
    if (level == Level::Off) return false;
    const Directive* best = nullptr;
    for (const auto& d : directives_) {
        // With >=, the later of two equally long matches wins, so "db=info,db=trace" ends with
        // trace.
        if (target_matches(d.target, target) && (!best || d.target.size() >= best->target.size())) best = &d;
    }
    // No matching directive means disabled; otherwise the level's enum value must not exceed the
    // chosen directive's.
    return best && static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(best->level);
}

Level Filter::max_level() const noexcept {
    Level max = Level::Off;
    for (const auto& d : directives_)
        if (static_cast<std::uint8_t>(d.level) > static_cast<std::uint8_t>(max)) max = d.level;
    return max;
}

ColorStyle parse_color_style(std::string_view text) noexcept {
    if (text == "always") return ColorStyle::Always;
    if (text == "never") return ColorStyle::Never;
    return ColorStyle::Auto;
}

Config config_from_environment(bool stderr_is_terminal) {
    Config config;
    const char* spec = std::getenv(kLogFilterVariable);
    // An unset variable falls back to the spec "error".
    config.filter = Filter::parse(spec ? std::string_view(spec) : std::string_view("error"));
    const char* style = std::getenv(kLogStyleVariable);
    // An unset or unrecognised style (the comparison is case-sensitive) becomes Auto, which colors
    // only when stderr is a terminal.
    switch (parse_color_style(style ? std::string_view(style) : std::string_view())) {
        case ColorStyle::Always: config.color = true; break;
        case ColorStyle::Never: config.color = false; break;
        case ColorStyle::Auto: config.color = stderr_is_terminal; break;
    }
    return config;
}

void install(Config config) {
    {
        State& s = state();
        std::lock_guard lock(s.config_mutex);
        // A second install aborts the process. The flag is tested and set under the mutex, so two
        // racing calls cannot both pass.
        if (s.installed) std::abort();
        s.installed = true;
    }
    configure(std::move(config));
}

void configure(Config config) {
    State& s = state();
    std::lock_guard lock(s.config_mutex);
    // The atomics are refreshed from the new config so that the lock-free reads in enabled and
    // write see it.
    s.max_level.store(config.filter.max_level());
    s.sink.store(config.sink);
    s.config = std::move(config);
}

bool enabled(Level level, std::string_view target) noexcept {
    State& s = state();
    // Fast path: a level above every directive's level is refused without taking the mutex.
    if (static_cast<std::uint8_t>(level) > static_cast<std::uint8_t>(s.max_level.load(std::memory_order_relaxed)))
        return false;
    std::lock_guard lock(s.config_mutex);
    return s.config.filter.enabled(level, target);
}

std::string rfc3339_utc_millis(std::uint64_t unix_ms) {
    // Whole seconds go through gmtime, and the remaining milliseconds are printed separately.
    // Example: 1500 gives 1970-01-01T00:00:01.500Z.
    const std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
    std::tm tm{};
#if defined(_WIN32)
    gmtime_s(&tm, &seconds);
#else
    gmtime_r(&seconds, &tm);
#endif
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03uZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<unsigned>(unix_ms % 1000));
    return buffer;
}

std::string format_line(std::uint64_t unix_ms, Level level, std::string_view target, std::string_view message,
                        bool color) {
    std::string line;
    line.reserve(48 + target.size() + message.size());
    line.push_back('[');
    line.append(rfc3339_utc_millis(unix_ms));
    line.push_back(' ');
    std::string padded(level_name(level));
    // Padded to five characters so "INFO " and "WARN " line up with "ERROR"; the color codes wrap
    // only the padded name.
    padded.resize(5, ' ');
    if (color) {
        const char* code = "";
        switch (level) {
            case Level::Error: code = "\x1b[31m"; break;
            case Level::Warn: code = "\x1b[33m"; break;
            case Level::Info: code = "\x1b[32m"; break;
            case Level::Debug: code = "\x1b[34m"; break;
            case Level::Trace: code = "\x1b[35m"; break;
            case Level::Off: break;
        }
        line.append(code);
        line.append(padded);
        line.append("\x1b[0m");
    } else {
        line.append(padded);
    }
    line.push_back(' ');
    line.append(target);
    line.append("] ");
    line.append(message);
    line.push_back('\n');
    return line;
}

std::mutex& stderr_mutex() noexcept {
    static std::mutex m;
    return m;
}

void write(Level level, std::string_view target, std::string_view message) {
    State& s = state();
    bool color = false;
    {
        std::lock_guard lock(s.config_mutex);
        // Only the color flag is copied under the lock; formatting happens outside it.
        color = s.config.color;
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // A clock reading before the epoch is clamped to 0.
    const std::string line = format_line(ms < 0 ? 0 : static_cast<std::uint64_t>(ms), level, target, message, color);
    // The output mutex serialises whole lines so that lines from different threads do not
    // interleave; the sink is called while it is held.
    std::lock_guard out(stderr_mutex());
    if (Sink sink = s.sink.load()) {
        sink(line);
    } else {
        write_to_stderr(line);
    }
}

std::string escape_control(std::string_view text) { return util::escape_control_characters(text); }

// The value is escaped for control characters, while the key is appended as given.
Event& Event::field(std::string_view key, std::string_view value) {
    text_.push_back(' ');
    text_.append(key);
    text_.push_back('=');
    text_.append(escape_control(value));
    return *this;
}

Event& Event::field(std::string_view key, std::uint64_t value) { return raw(key, std::to_string(value)); }
Event& Event::field(std::string_view key, std::int64_t value) { return raw(key, std::to_string(value)); }
Event& Event::field(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }

// Unlike the string field, the value is appended unescaped; the number and boolean fields come
// through here.
Event& Event::raw(std::string_view key, std::string_view value) {
    text_.push_back(' ');
    text_.append(key);
    text_.push_back('=');
    text_.append(value);
    return *this;
}

}  // namespace sorrelbay::log

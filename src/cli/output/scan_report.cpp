/*
 * Builds the human scan report as a list of lines joined at the end. summary_line counts
 * candidates and recommended bytes from scan.rules. Each listed group gathers its nonzero rows,
 * sorts them by size and prints a header with the group total, then one rule_line per row plus
 * detail lines when asked. A warning and a repeat of the summary follow only when a group was
 * printed or some rule was limited.
 */
#include "cli/output/scan_report.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "cli/output/display_path_text.hpp"
#include "cli/output/human_quantities.hpp"
#include "core/cleanup/requests/rule_words.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"
#include "base/utf.hpp"

namespace sorrelbay::cli {

namespace {

using core::cleanup::CleanupScanResult;
using core::cleanup::RuleGroup;
using core::cleanup::RuleScanResult;
using core::cleanup::RuleScanStatus;

// These are standard SGR parameters for paint: bold cyan, bold blue, bold green and plain yellow.
constexpr std::string_view kHeadingColor = "1;36";
constexpr std::string_view kGroupColor = "1;34";
constexpr std::string_view kSizeColor = "1;32";
constexpr std::string_view kWarningColor = "33";
// Column widths are measured with util::utf8_scalar_count rather than in bytes.
constexpr std::size_t kRuleWordsWidth = 44;
constexpr std::size_t kSizeWidth = 10;

struct GroupTitle {
    RuleGroup group;
    std::string_view title;
};

// Custom rows are never listed, so the custom group has no block here.
constexpr std::array<GroupTitle, 10> kListedGroups{{
    {RuleGroup::system, "System"},
    {RuleGroup::userCache, "User caches"},
    {RuleGroup::browser, "Browser data"},
    {RuleGroup::application, "Application caches"},
    {RuleGroup::development, "Developer tools"},
    {RuleGroup::project, "Project build artifacts"},
    {RuleGroup::xcode, "Xcode data"},
    {RuleGroup::applicationOptimization, "Application optimization"},
    {RuleGroup::ai, "AI models and caches"},
    {RuleGroup::container, "Container data"},
}};

// Wraps text in an SGR start sequence and a reset: paint("x", "1;32", true) gives ESC[1;32m x
// ESC[0m. Without colour, the text is returned unchanged.
std::string paint(std::string_view text, std::string_view code, bool use_color) {
    if (!use_color) return std::string(text);
    std::string out("\x1b[");
    out.append(code);
    out.push_back('m');
    out.append(text);
    out.append("\x1b[0m");
    return out;
}

// Pads with trailing spaces. Text already at or beyond the width is kept as is, so a long rule
// name pushes the size column to the right.
void pad_right(std::string& text, std::size_t width) {
    const std::size_t length = util::utf8_scalar_count(text);
    if (length < width) text.append(width - length, ' ');
}

// Right-aligns the size: "1.00 KB" has 7 characters and gets three leading spaces to fill 10.
std::string pad_left(std::string text, std::size_t width) {
    const std::size_t length = util::utf8_scalar_count(text);
    if (length < width) text.insert(0, width - length, ' ');
    return text;
}

std::string summary_line(const CleanupScanResult& scan, bool use_color) {
    std::uint64_t candidates = 0;
    std::uint64_t recommended_bytes = 0;
    for (const RuleScanResult& rule : scan.rules) {
        // A candidate is a selectable rule with nonzero bytes. Recommended bytes sum selectable,
        // recommended rules with saturating_accumulate. The cleanable figure is taken from
        // scan.reclaimable_bytes, not summed here.
        if (rule.selectable && rule.bytes != 0) ++candidates;
        if (rule.selectable && rule.recommended_selected) util::saturating_accumulate(recommended_bytes, rule.bytes);
    }
    std::string line = std::to_string(candidates);
    line.append(" candidate(s), ");
    line.append(paint(format_byte_size(scan.reclaimable_bytes), kSizeColor, use_color));
    line.append(" estimated cleanable data, ");
    line.append(paint(format_byte_size(recommended_bytes), kSizeColor, use_color));
    line.append(" recommended, completed in ");
    line.append(format_elapsed_ms(scan.elapsed_ms));
    line.push_back('.');
    return line;
}

std::string rule_line(const RuleScanResult& rule) {
    std::string line("  ");
    // Rule words are escaped before padding, so the width is measured on the escaped form.
    std::string words = log::escape_control(core::cleanup::rule_id_to_words(rule.rule_id));
    pad_right(words, kRuleWordsWidth);
    line.append(words);
    line.push_back(' ');
    line.append(pad_left(format_byte_size(rule.bytes), kSizeWidth));
    // An unselectable rule shows "unavailable" even when it is recommended; "recommended" appears
    // only on selectable rules.
    if (!rule.selectable) {
        line.append("  unavailable");
    } else if (rule.recommended_selected) {
        line.append("  recommended");
    }
    return line;
}

void add_detail_lines(std::vector<std::string>& lines, const RuleScanResult& rule, bool include_full_paths) {
    std::string counts("    ");
    counts.append(std::to_string(rule.file_count));
    counts.append(" file(s), ");
    counts.append(std::to_string(rule.source_count));
    counts.append(" source(s)");
    // The truncation note depends only on sources_truncated, not on comparing source_count with
    // the samples listed below.
    if (rule.sources_truncated) counts.append(" (summary truncated)");
    lines.push_back(std::move(counts));
    for (const auto& sample : rule.sources) {
        std::string line("    - ");
        // Sample paths are shortened unless full paths were asked for, then escaped, so control
        // characters in a file name reach the terminal only as escapes.
        line.append(log::escape_control(include_full_paths ? sample.path : display_path_text(sample.path)));
        line.append("  ");
        line.append(format_byte_size(sample.bytes));
        lines.push_back(std::move(line));
    }
}

std::string warning_line(std::uint64_t limited_count) {
    std::string text = limited_count == 1
                           ? std::string("1 optional cleanup item could not be inspected")
                           : std::to_string(limited_count) + " optional cleanup items could not be inspected";
    // Zero never reaches this function, because the caller checks limited_count first.
    text.append(". Set SORRELBAY_LOG=warn for diagnostic details.");
    return text;
}

}  // namespace

std::string render_scan_report(const CleanupScanResult& scan, bool use_color, bool details, bool include_full_paths) {
    const std::string summary = summary_line(scan, use_color);
    std::vector<std::string> lines;
    lines.push_back(paint("Cleanup scan", kHeadingColor, use_color));
    lines.push_back(summary);

    bool wrote_group = false;
    // Groups appear in kListedGroups order, not scan order. Rules of a group outside the table,
    // and zero-byte rules, never become rows.
    for (const GroupTitle& group : kListedGroups) {
        std::vector<const RuleScanResult*> rows;
        for (const RuleScanResult& rule : scan.rules)
            if (rule.group == group.group && rule.bytes != 0) rows.push_back(&rule);
        if (rows.empty()) continue;
        // Rows are sorted largest first. Equal sizes fall back to rule_id byte order, so two 4 KB
        // rules "a" and "ab" list "a" first.
        std::stable_sort(rows.begin(), rows.end(), [](const RuleScanResult* a, const RuleScanResult* b) {
            if (a->bytes != b->bytes) return a->bytes > b->bytes;
            return a->rule_id < b->rule_id;  // byte order, a proper prefix first
        });
        std::uint64_t group_bytes = 0;
        // The header total sums only the listed rows of this group, using saturating_accumulate.
        for (const RuleScanResult* row : rows) util::saturating_accumulate(group_bytes, row->bytes);

        std::string header(group.title);
        header.append(" (");
        header.append(format_byte_size(group_bytes));
        header.append(", ");
        header.append(std::to_string(rows.size()));
        header.append(" item(s))");
        // An empty line separates each group block from the lines before it.
        lines.emplace_back();
        lines.push_back(paint(header, kGroupColor, use_color));
        for (const RuleScanResult* row : rows) {
            lines.push_back(rule_line(*row));
            if (details) add_detail_lines(lines, *row, include_full_paths);
        }
        wrote_group = true;
    }

    // Limited rules are counted across all rules, including ones that appear in no block.
    const auto limited_count =
        static_cast<std::uint64_t>(std::count_if(scan.rules.begin(), scan.rules.end(), [](const RuleScanResult& r) {
            return r.status == RuleScanStatus::limited;
        }));
    // With no group printed and nothing limited, the report ends after the first summary, so the
    // summary is not shown twice.
    if (wrote_group || limited_count != 0) {
        lines.emplace_back();
        if (limited_count != 0) lines.push_back(paint(warning_line(limited_count), kWarningColor, use_color));
        lines.push_back(summary);
    }

    std::string text;
    // Lines are joined with single line feeds, and no line feed follows the last line.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0) text.push_back('\n');
        text.append(lines[i]);
    }
    return text;
}

}  // namespace sorrelbay::cli

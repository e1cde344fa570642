/*
 * Checks render_scan_report, which turns a cleanup scan result into the human report text. The
 * tests build CleanupScanResult values from scan_row entries and compare them against text
 * assembled with the local row helper, so column widths and spacing are checked byte for byte. The
 * three flags after the scan switch colour, per-rule details and full paths. The cases cover group
 * order and sorting, hidden rows, the could-not-inspect notice, the summary line, and the escaping
 * and shortening of sampled source paths.
 */
#include "cli/output/scan_report.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/scan_rows.hpp"

namespace sorrelbay::cli {
namespace {

using core::cleanup::CleanupScanResult;
using core::cleanup::RuleGroup;
using core::cleanup::RuleScanResult;
using core::cleanup::RuleScanStatus;
using core::cleanup::SourceSample;

using test::scan_row;

// Builds one expected table line: two spaces, the words padded to 44 characters, a space, the size
// right-aligned in 10 characters, then the marker. For example, row("Big", "20 B") is "  Big", 41
// spaces, a space, 6 spaces and "20 B". Only words of at most 44 bytes fit this helper, so the
// long-word test spells its line out.
std::string row(std::string_view words, std::string_view size, std::string_view marker = "") {
    std::string line("  ");
    line.append(words);
    line.append(44 - words.size(), ' ');
    line.push_back(' ');
    line.append(10 - size.size(), ' ');
    line.append(size);
    line.append(marker);
    return line;
}

// Alpha and Beta share one size, so their order comes from the identifier, and Zero has no bytes
// and is left out of the group. reclaimable_bytes is set directly and is what the summary prints
// as estimated cleanable data.
CleanupScanResult fixture_scan() {
    CleanupScanResult scan;
    scan.rules.push_back(scan_row("dev.beta-cache", RuleGroup::development, 2048, true, false));
    scan.rules.push_back(scan_row("dev.alpha-cache", RuleGroup::development, 2048, false, true));
    scan.rules.push_back(scan_row("dev.zero-cache", RuleGroup::development, 0, true, true));
    scan.reclaimable_bytes = 2048;
    scan.elapsed_ms = 1234;
    return scan;
}

TEST(ScanReport, FixtureReportByteForByte) {
    // The same summary appears under the heading and again as the final line. Only Beta counts as
    // a candidate, and 1234 ms is shown as 1.2 s.
    const std::string summary =
        "1 candidate(s), 2.00 KB estimated cleanable data, 0 B recommended, completed in 1.2 s.";
    const std::string expected = "Cleanup scan\n" + summary +
                                 "\n"
                                 "\n"
                                 "Developer tools (4.00 KB, 2 item(s))\n" +
                                 row("Alpha Cache", "2.00 KB", "  unavailable") + "\n" + row("Beta Cache", "2.00 KB") +
                                 "\n"
                                 "\n" +
                                 summary;
    // With colour off, no escape byte may appear anywhere.
    const std::string report = render_scan_report(fixture_scan(), false, false, false);
    EXPECT_EQ(report, expected);
    EXPECT_EQ(report.find('\x1b'), std::string::npos);
}

TEST(ScanReport, ColourPaintsHeadingGroupsAndSummarySizesOnly) {
    CleanupScanResult scan = fixture_scan();
    // A limited row with zero bytes is not listed, yet it produces the notice line.
    scan.rules.push_back(scan_row("dev.limited", RuleGroup::development, 0, false, false));
    scan.rules.back().status = RuleScanStatus::limited;
    // Only the two summary sizes are painted; the candidate count and the duration stay plain.
    const std::string summary =
        "1 candidate(s), \x1b[1;32m2.00 KB\x1b[0m estimated cleanable data, \x1b[1;32m0 B\x1b[0m recommended, "
        "completed in 1.2 s.";
    const std::string expected =
        "\x1b[1;36mCleanup scan\x1b[0m\n" + summary + "\n\n\x1b[1;34mDeveloper tools (4.00 KB, 2 item(s))\x1b[0m\n" +
        row("Alpha Cache", "2.00 KB", "  unavailable") + "\n" + row("Beta Cache", "2.00 KB") +
        "\n\n\x1b[33m1 optional cleanup item could not be inspected. Set SORRELBAY_LOG=warn for diagnostic "
        "details.\x1b[0m\n" +
        summary;
    EXPECT_EQ(render_scan_report(scan, true, false, false), expected);
}

TEST(ScanReport, NothingToShowGivesHeadingAndSummaryOnly) {
    CleanupScanResult scan;
    scan.rules.push_back(scan_row("dev.zero", RuleGroup::development, 0, true, true));
    scan.elapsed_ms = 999;
    // Details are on, but a lone zero-byte row leaves no group, so the report is just the heading
    // and summary with no trailing line feed. 999 ms stays in milliseconds.
    EXPECT_EQ(render_scan_report(scan, false, true, false),
              "Cleanup scan\n0 candidate(s), 0 B estimated cleanable data, 0 B recommended, completed in 999 ms.");
}

TEST(ScanReport, SingleLimitedRuleGivesFiveLines) {
    CleanupScanResult scan;
    scan.rules.push_back(scan_row("app.locked", RuleGroup::application, 0, false, false));
    scan.rules.back().status = RuleScanStatus::limited;
    scan.elapsed_ms = 1000;
    // 1000 ms is shown as 1.0 s, where 999 ms above stayed in milliseconds.
    const std::string summary = "0 candidate(s), 0 B estimated cleanable data, 0 B recommended, completed in 1.0 s.";
    // Heading, summary, blank line, notice and summary again make the five lines, with the
    // singular "item" for a count of one.
    EXPECT_EQ(render_scan_report(scan, false, false, false),
              "Cleanup scan\n" + summary +
                  "\n\n1 optional cleanup item could not be inspected. Set SORRELBAY_LOG=warn for diagnostic "
                  "details.\n" +
                  summary);
}

TEST(ScanReport, GroupsInFixedOrderRowsBySizeThenIdentifierAndNoCustomRows) {
    CleanupScanResult scan;
    // Rows are pushed in a scrambled group order, to show that groups follow a fixed order rather
    // than insertion order.
    scan.rules.push_back(scan_row("c.container-images", RuleGroup::container, 100, true, true));
    scan.rules.push_back(scan_row("custom.mine", RuleGroup::custom, 5000, true, true));
    scan.rules.push_back(scan_row("s.ab", RuleGroup::system, 10, true, true));
    scan.rules.push_back(scan_row("s.a", RuleGroup::system, 10, true, true));
    scan.rules.push_back(scan_row("s.big", RuleGroup::system, 20, true, true));
    scan.rules.push_back(scan_row("u.two-words", RuleGroup::userCache, 1, true, false));
    scan.rules.push_back(scan_row("x.limited-one", RuleGroup::xcode, 0, true, false));
    scan.rules.back().status = RuleScanStatus::limited;
    scan.rules.push_back(scan_row("x.limited-two", RuleGroup::xcode, 7, true, false));
    scan.rules.back().status = RuleScanStatus::limited;
    const std::string report = render_scan_report(scan, false, false, false);

    // Custom rules get neither a group heading nor a row.
    EXPECT_EQ(report.find("Custom cleanup"), std::string::npos);
    EXPECT_EQ(report.find("Mine"), std::string::npos);
    // Big comes first by size; A and Ab tie at 10 B and sort by identifier, s.a before s.ab.
    const auto system = report.find("\nSystem (40 B, 3 item(s))\n" + row("Big", "20 B", "  recommended") + "\n" +
                                    row("A", "10 B", "  recommended") + "\n" + row("Ab", "10 B", "  recommended") +
                                    "\n");
    const auto user = report.find("\nUser caches (1 B, 1 item(s))\n" + row("Two Words", "1 B") + "\n");
    // x.limited-two is listed with its 7 B, while x.limited-one has no bytes and is left out of
    // the count.
    const auto xcode = report.find("\nXcode data (7 B, 1 item(s))\n");
    const auto container = report.find("\nContainer data (100 B, 1 item(s))\n");
    ASSERT_NE(system, std::string::npos) << report;
    ASSERT_NE(user, std::string::npos) << report;
    ASSERT_NE(xcode, std::string::npos) << report;
    ASSERT_NE(container, std::string::npos) << report;
    EXPECT_LT(system, user);
    EXPECT_LT(user, xcode);
    EXPECT_LT(xcode, container);
    // Two limited rules switch the notice to its plural wording.
    EXPECT_NE(report.find("\n\n2 optional cleanup items could not be inspected. Set SORRELBAY_LOG=warn"),
              std::string::npos);
    // Candidates count selectable rows of non-zero size, custom included.
    EXPECT_EQ(report.rfind("7 candidate(s), "), report.rfind('\n') + 1);
}

TEST(ScanReport, LongWordsPushTheSizeInsteadOfBeingCut) {
    CleanupScanResult scan;
    const std::string id = "dev." + std::string(50, 'a');
    scan.rules.push_back(scan_row(id, RuleGroup::development, 1024, true, true));
    const std::string words = "A" + std::string(49, 'a');
    // The 50-character name overflows its 44 columns, so no padding is added and the line
    // continues straight into the space and the size field "   1.00 KB".
    EXPECT_NE(render_scan_report(scan, false, false, false).find("\n  " + words + "    1.00 KB  recommended\n"),
              std::string::npos);
}

TEST(ScanReport, WidthsCountCharactersNotBytes) {
    CleanupScanResult scan;
    scan.rules.push_back(scan_row("dev.\xC3\xA9t\xC3\xA9", RuleGroup::development, 1024, true, true));
    const std::string words = "\xC3\x89t\xC3\xA9";  // 3 characters, 5 bytes
    // Padding is 41 spaces because the name is three characters wide, not five bytes; the first
    // letter is capitalised across its two bytes.
    EXPECT_NE(render_scan_report(scan, false, false, false)
                  .find("\n  " + words + std::string(41, ' ') + "    1.00 KB  recommended\n"),
              std::string::npos);
}

TEST(ScanReport, DetailsShortenAndEscapeSampledPaths) {
    CleanupScanResult scan;
    RuleScanResult r = scan_row("dev.cache", RuleGroup::development, 4096, true, true);
    r.file_count = 12;
    r.source_count = 3;
    r.sources_truncated = true;
    // This sample path holds an escape sequence and a carriage return, to show that control bytes
    // are escaped rather than written.
    r.sources.push_back(SourceSample{"\\\\?\\C:\\x\\evil\x1b[31mname\rend", 3072, 0, {}, {}});
    r.sources.push_back(SourceSample{"\\\\?\\UNC\\srv\\share\\y", 1024, 0, {}, {}});
    scan.rules.push_back(r);

    const std::string shortened = render_scan_report(scan, false, true, false);
    EXPECT_NE(shortened.find("\n" + row("Cache", "4.00 KB", "  recommended") +
                             "\n"
                             "    12 file(s), 3 source(s) (summary truncated)\n"
                             "    - C:\\x\\evil\\u{1b}[31mname\\rend  3.00 KB\n"
                             "    - \\\\srv\\share\\y  1.00 KB\n"),
              std::string::npos)
        << shortened;
    EXPECT_EQ(shortened.find('\x1b'), std::string::npos);
    EXPECT_EQ(shortened.find('\r'), std::string::npos);

    const std::string full = render_scan_report(scan, false, true, true);
    EXPECT_NE(full.find("    - \\\\?\\C:\\x\\evil\\u{1b}[31mname\\rend  3.00 KB\n"), std::string::npos) << full;

    r.sources_truncated = false;
    r.sources.clear();
    scan.rules = {r};
    // Without truncation the note disappears, and with no samples only the counts line remains.
    EXPECT_NE(render_scan_report(scan, false, true, false).find("\n    12 file(s), 3 source(s)\n"), std::string::npos);
}

}  // namespace
}  // namespace sorrelbay::cli

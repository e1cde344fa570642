/*
 * Checks decoding of enumeration names into indices using the history enumerations' accepted-name
 * tables. A value is accepted as a string or as an object holding exactly one key whose value is
 * null; anything else fails with a positioned error, and an unknown name lists every accepted
 * name. Aliases read as the index of their main name. Streaming reads count the object form as one
 * nesting level, and buffered reads from parsed content also accept an empty object as the unit
 * value where streaming refuses it.
 */
#include "base/json/json_enum.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/history/history_codec.hpp"
#include "core/history/history_decoding.hpp"
#include "core/history/operation_record.hpp"
#include "base/json/json_values.hpp"
#include "unit/base/json/json_test_support.hpp"

namespace sorrelbay::util::json {
namespace {

namespace history = core::history;

// The history enumerations' accepted names as a reader table.
template <typename E>
JsonEnumTable table() {
    // Wraps the enumeration's accepted list, in which an alias shares its main name's index.
    return JsonEnumTable{history::HistoryEnum<E>::accepted};
}

// Built during static initialisation and shared by the tests below.
const JsonEnumTable kOperationOutcomeNames = table<history::OperationOutcome>();
const JsonEnumTable kFileCleanupItemStatusNames = table<history::FileCleanupItemStatus>();
const JsonEnumTable kApplicationLeftoverActionReasonNames = table<history::ApplicationLeftoverReason>();
const JsonEnumTable kApplicationUninstallActionReasonNames = table<history::ApplicationUninstallReason>();
const JsonEnumTable kPrivacyCleanupItemKindNames = table<history::PrivacyItemKind>();
const JsonEnumTable kOperationCategoryNames = table<history::OperationCategory>();

// Decodes the whole input as one enumeration and returns the index as decimal text, or the
// positioned error text.
std::string decode_text(std::string_view input, const JsonEnumTable& table) {
    auto result = parse_json_document(input, JsonInputMode::Text,
                                      [&](JsonReader& reader) { return decode_json_enum(reader, table); });
    if (!result) return result.error().text();
    return std::to_string(*result);
}

struct Case {
    std::string input;
    std::string expected;
};

TEST(JsonEnum, BothFormsAndTheirFailures) {
    const Case cases[] = {
        {"\"completed\"", "0"},
        {"\"cancelled\"", "2"},
        {"{\"completedWithWarnings\":null}", "1"},
        {" { \"completed\" : null } ", "0"},
        {"\"\\u0063ompleted\"", "0"},
        {"{\"completed\": 1}", "invalid type: integer `1`, expected unit at line 1 column 15"},
        {"{\"completed\": nulL}", "expected ident at line 1 column 18"},
        {"{\"completed\": null, \"cancelled\": null}", "expected value at line 1 column 19"},
        {"{}", "expected value at line 1 column 2"},
        {"{\"completed\" null}", "expected `:` at line 1 column 14"},
        {"{\"completed\": null", "EOF while parsing an object at line 1 column 18"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{1: null}", "key must be a string at line 1 column 2"},
        {"0", "expected value at line 1 column 1"},
        {"[\"completed\"]", "expected value at line 1 column 1"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\"Completed\"",
         "unknown variant `Completed`, expected one of `completed`, `completedWithWarnings`, `cancelled` at line 1 "
         "column 11"},
        {"{\"done\": null}",
         "unknown variant `done`, expected one of `completed`, `completedWithWarnings`, `cancelled` at line 1 "
         "column 7"},
        {"\" completed\"",
         "unknown variant ` completed`, expected one of `completed`, `completedWithWarnings`, `cancelled` at line 1 "
         "column 12"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_text(c.input, kOperationOutcomeNames), c.expected) << c.input;
}

TEST(JsonEnum, UnknownVariantListsEveryAcceptedName) {
    // With two accepted names the message reads "`a` or `b`"; with more it reads "one of" and
    // lists each name.
    EXPECT_EQ(decode_text("\"removed\"", kFileCleanupItemStatusNames),
              "unknown variant `removed`, expected `deleted` or `failed` at line 1 column 9");
    EXPECT_EQ(decode_text("\"x\"", kApplicationLeftoverActionReasonNames),
              "unknown variant `x`, expected one of `candidateChanged`, `ownerReappeared`, `applicationRunning`, "
              "`moveToTrashFailed`, `permanentDeleteFailed` at line 1 column 3");
    EXPECT_EQ(decode_text("\"x\"", kApplicationUninstallActionReasonNames),
              "unknown variant `x`, expected one of `applicationUnavailable`, `applicationRunning`, "
              "`processStateUnavailable`, `catalogChanged`, `componentUnavailable`, `componentChanged`, "
              "`unsupportedExecutor`, `executionAborted`, `externalUninstallerContinuing`, `moveToTrashFailed`, "
              "`permanentDeleteFailed`, `recoveryRequired`, `nativeInstallerFailed`, `removalUnconfirmed`, "
              "`nativeInstallerFailedAfterRemoval`, `verificationFailed` at line 1 column 3");
    EXPECT_EQ(kPrivacyCleanupItemKindNames.accepted.size(), 37U);
    // A one-name table drops both "one of" and "or".
    const JsonEnumName one[] = {{"only", 0}};
    EXPECT_EQ(decode_text("\"x\"", JsonEnumTable{one}), "unknown variant `x`, expected `only` at line 1 column 3");
}

TEST(JsonEnum, AliasReadsAsItsMainName) {
    // Both listed spellings of the leftover reason read as 3, so a decoded index can't tell them
    // apart.
    EXPECT_EQ(decode_text("\"moveToTrashFailed\"", kApplicationLeftoverActionReasonNames), "3");
    EXPECT_EQ(decode_text("\"permanentDeleteFailed\"", kApplicationLeftoverActionReasonNames), "3");
    EXPECT_EQ(decode_text("{\"moveToTrashFailed\": null}", kApplicationUninstallActionReasonNames), "9");
    EXPECT_EQ(decode_text("\"permanentDeleteFailed\"", kApplicationUninstallActionReasonNames), "9");
    // verificationFailed is the last of 16 listed names yet reads as 14, since listed aliases
    // share their main name's index.
    EXPECT_EQ(decode_text("\"verificationFailed\"", kApplicationUninstallActionReasonNames), "14");
}

TEST(JsonEnum, EveryNameOfEveryTableReadsBackToItsIndex) {
    // Every name of every table is read back in both accepted forms, so a name added to any of
    // these enumerations is covered.
    const JsonEnumTable tables[] = {
        table<history::OperationCategory>(),       table<history::OperationOutcome>(),
        table<history::ApplicationActionStatus>(), table<history::ApplicationLeftoverReason>(),
        table<history::ApplicationPlatform>(),     table<history::InstallerKind>(),
        table<history::UninstallComponentKind>(),  table<history::ApplicationUninstallReason>(),
        table<history::FileCleanupItemStatus>(),   table<history::StartupItemState>(),
        table<history::ChangeItemStatus>(),        table<history::OptimizationFailureReason>(),
        table<history::PrivacyItemStatus>(),       table<history::PrivacyTimeRange>(),
        table<history::PrivacyItemKind>(),         table<history::CleanupActionKind>(),
        table<history::CleanupActionStatus>(),     table<history::CleanupReasonCode>(),
    };
    for (const JsonEnumTable& names : tables) {
        for (const auto& entry : names.accepted) {
            const std::string quoted = "\"" + std::string(entry.name) + "\"";
            EXPECT_EQ(decode_text(quoted, names), std::to_string(entry.index)) << entry.name;
            EXPECT_EQ(decode_text("{" + quoted + ":null}", names), std::to_string(entry.index)) << entry.name;
        }
    }
    EXPECT_EQ(decode_text("\"recentSearches\"", kPrivacyCleanupItemKindNames), "36");
    // Only a whole name matches, so a prefix fails; the error carries no position because the call
    // takes no reader.
    auto prefix = match_json_enum_name(kPrivacyCleanupItemKindNames, "recent");
    ASSERT_FALSE(prefix.has_value());
    EXPECT_FALSE(prefix.error().has_position());
}

TEST(JsonEnum, NamedReaders) {
    // privacyCleanup is the seventh listed category, so it reads as 6.
    auto category = parse_json_document("{\"privacyCleanup\": null}", JsonInputMode::Text, [](JsonReader& reader) {
        return decode_json_enum(reader, kOperationCategoryNames);
    });
    ASSERT_TRUE(category.has_value());
    EXPECT_EQ(*category, 6);
    // The type element of the details array form takes a string only.
    EXPECT_EQ(fixtures::outcome_of("{\"deepCleanup\": null}", history::decode_operation_category_identifier_json),
              "invalid type: map, expected variant identifier at line 1 column 1");
    EXPECT_EQ(fixtures::outcome_of("\"deepCleanup\"", history::decode_operation_category_identifier_json), "ok");
    // Takes the string form only; the unknown name is reported at its closing quote, column 13.
    const auto read_category_string = [](JsonReader& reader) {
        return read_json_enum_string_variant(reader, kOperationCategoryNames);
    };
    EXPECT_EQ(fixtures::outcome_of("\"DeepCleanup\"", read_category_string),
              "unknown variant `DeepCleanup`, expected one of `deepCleanup`, `largeFileCleanup`, "
              "`duplicateFileCleanup`, `applicationUninstall`, `startupManagement`, `systemOptimization`, "
              "`privacyCleanup` at line 1 column 13");
    // The optional codec reads null as absent and otherwise decodes the enumeration; a cut-off
    // null fails as end of input.
    const auto read_optional_failure_reason = [](JsonReader& reader) {
        return history::HistoryCodec<std::optional<history::OptimizationFailureReason>>::read(reader);
    };
    EXPECT_EQ(fixtures::outcome_of("null", read_optional_failure_reason), "ok");
    EXPECT_EQ(fixtures::outcome_of("{\"userCancelled\":null}", read_optional_failure_reason), "ok");
    EXPECT_EQ(fixtures::outcome_of("nul", read_optional_failure_reason),
              "EOF while parsing a value at line 1 column 3");
}

TEST(JsonEnum, ObjectFormTakesANestingLevel) {
    // The enumeration inside `depth` levels of arrays.
    auto inside = [](int depth, std::string_view value) {
        const std::string input = std::string(static_cast<std::size_t>(depth), '[') + std::string(value) +
                                  std::string(static_cast<std::size_t>(depth), ']');
        return fixtures::outcome_of(input, [depth](JsonReader& reader) -> JsonResult<int> {
            for (int i = 0; i < depth; ++i) {
                if (auto ok = open_json_array(reader, "a sequence"); !ok) return Unexpected(std::move(ok).error());
            }
            auto index = decode_json_enum(reader, kOperationOutcomeNames);
            if (!index) return Unexpected(std::move(index).error());
            for (int i = 0; i < depth; ++i) {
                // Each level opened by open_json_array is undone with leave_nesting and then
                // close_array.
                reader.leave_nesting();
                if (auto ok = reader.close_array(); !ok) return Unexpected(std::move(ok).error());
            }
            return 0;
        });
    };
    // The object form adds a level: 126 arrays plus the object make 127 and pass, the string form
    // adds none so 127 arrays pass, but 127 arrays plus the object make 128 and fail at column
    // 128.
    EXPECT_EQ(inside(126, "{\"completed\":null}"), "ok");
    EXPECT_EQ(inside(127, "\"completed\""), "ok");
    EXPECT_EQ(inside(127, "{\"completed\":null}"), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonEnum, BufferedForms) {
    // Parses into a content node first and decodes from it, so these errors carry no position.
    auto from = [](std::string_view input) -> std::string {
        auto content = parse_json_document(input, JsonInputMode::Text, buffer_history_json_value_as_content);
        if (!content) return content.error().text();
        auto index = decode_json_enum_from_content(*content, kOperationOutcomeNames);
        if (!index) return index.error().text();
        return std::to_string(*index);
    };
    EXPECT_EQ(from("\"cancelled\""), "2");
    EXPECT_EQ(from("{\"cancelled\": null}"), "2");
    // An empty object is accepted as the unit value here, unlike the streaming form checked at the
    // end.
    EXPECT_EQ(from("{\"cancelled\": {}}"), "2");
    EXPECT_EQ(from("{\"cancelled\": 1}"), "invalid type: integer `1`, expected unit");
    EXPECT_EQ(from("{\"cancelled\": {\"a\": 1}}"), "invalid type: map, expected unit");
    // Zero keys and two keys both fail as a map that is not single-keyed.
    EXPECT_EQ(from("{}"), "invalid value: map, expected map with a single key");
    EXPECT_EQ(from("{\"cancelled\": null, \"completed\": null}"), "invalid value: map, expected map with a single key");
    EXPECT_EQ(from("5"), "invalid type: integer `5`, expected string or map");
    EXPECT_EQ(from("[\"cancelled\"]"), "invalid type: sequence, expected string or map");
    EXPECT_EQ(from("\"Cancelled\""),
              "unknown variant `Cancelled`, expected one of `completed`, `completedWithWarnings`, `cancelled`");
    // The streaming form refuses the empty-object value.
    EXPECT_EQ(decode_text("{\"cancelled\": {}}", kOperationOutcomeNames),
              "invalid type: map, expected unit at line 1 column 15");
}

}  // namespace
}  // namespace sorrelbay::util::json

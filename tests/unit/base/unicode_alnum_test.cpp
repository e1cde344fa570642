#include "base/unicode_alnum.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::util {
namespace {

TEST(UnicodeAlnum, KeepsLettersAndDigitsOfEveryScriptLowerCased) {
    struct Case {
        const char* text;
        const char* normalized;
    };
    const Case cases[] = {
        {"Visual Studio Code 1.9", "visualstudiocode19"},
        {"Vendor.CodeEditor-Insiders_2", "vendorcodeeditorinsiders2"},
        {"\xC3\x89" "diteur", "\xC3\xA9" "diteur"},                             // É lowers to é
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83"},              // ΣΑΣ: no final sigma per character
        {"\xC4\xB0x", "i\xCC\x87x"},                                            // İ lowers to two characters
        {"\xD9\xA3 \xE2\x85\xAB", "\xD9\xA3\xE2\x85\xBB"},                      // Arabic-Indic three, Roman twelve
        {"\xE7\xBC\x96\xE8\xBE\x91\xE5\x99\xA8!", "\xE7\xBC\x96\xE8\xBE\x91\xE5\x99\xA8"},  // CJK letters kept
        {"a\xFF" "b \xE2\x80\x94 \xF0\x9F\x98\x80", "ab"},                     // invalid byte, dash, emoji dropped
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_alphanumeric_text(c.text), c.normalized) << c.text;
}

}  // namespace
}  // namespace sorrelbay::util

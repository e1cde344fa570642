/*
 * These tests drive query_msi_product_contexts through a scripted enumeration callback. The
 * callback gets an index, writes a context and returns a status. Status 0 means "here is one
 * context"; any other status ends the walk. outcome turns each result into text: no scope,
 * per-machine or per-user, or an error kind with its native code.
 */
#include "platform/msi_product_contexts.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::platform {
namespace {

using native_uninstall::NativeUninstallErrorKind;

// The enumeration answers the given contexts, then the final status.
std::string outcome(std::vector<std::uint32_t> contexts, std::uint32_t final_status = kMsiNoMoreItems) {
    // Indexes within the list answer 0 with that context. Every later index answers final_status.
    const auto result = query_msi_product_contexts([&](std::uint32_t index, std::uint32_t& context) -> std::uint32_t {
        if (index >= contexts.size()) return final_status;
        context = contexts[index];
        return 0;
    });
    if (!result) {
        // Error text is the kind's name, plus the native code when one is set.
        return std::string(native_uninstall::native_uninstall_error_text(result.error())) +
               (result.error().native_code ? " " + std::to_string(*result.error().native_code) : "");
    }
    if (!*result) return "not installed";
    return **result == MsiInstallScope::PerMachine ? "per machine" : "per user";
}

TEST(MsiProductContexts, ScopesOfTheEnumeration) {
    EXPECT_EQ(outcome({}), "not installed");
    EXPECT_EQ(outcome({kMsiContextMachine}), "per machine");
    EXPECT_EQ(outcome({kMsiContextUserManaged, kMsiContextUserUnmanaged}), "per user");
    // User and machine contexts mixed in one product give an error that has no native code.
    EXPECT_EQ(outcome({kMsiContextUserUnmanaged, kMsiContextMachine}), "registration_changed");
    EXPECT_EQ(outcome({8}), "not installed");  // an unknown context ends the query
    // A final status other than kMsiNoMoreItems is a native failure, and it carries that status.
    EXPECT_EQ(outcome({kMsiContextMachine}, 87), "native_failure 87");
}

TEST(MsiProductContexts, AnEndlessEnumerationFails) {
    // This callback never stops returning 0, so the query must stop on its own and report
    // NativeFailure.
    const auto result = query_msi_product_contexts([](std::uint32_t, std::uint32_t& context) -> std::uint32_t {
        context = kMsiContextMachine;
        return 0;
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, NativeUninstallErrorKind::NativeFailure);
}

}  // namespace
}  // namespace sorrelbay::platform

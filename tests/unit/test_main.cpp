/*
 * Runs every registered test between setting up and removing the shared sandbox, returning their
 * exit status.
 */
#include <gtest/gtest.h>

namespace sorrelbay::test {
void init_sandbox();
void remove_sandbox();
}  // namespace sorrelbay::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    sorrelbay::test::init_sandbox();
    const int rc = RUN_ALL_TESTS();
    sorrelbay::test::remove_sandbox();
    return rc;
}

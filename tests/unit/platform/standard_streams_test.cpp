/*
 * Checks that after ignore_broken_pipe_signal, a write to a pipe whose read end is closed returns
 * -1 with EPIPE instead of ending the process.
 */
#include "platform/standard_streams.hpp"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>

#include <cerrno>
#endif

namespace sorrelbay::platform {
namespace {

TEST(StandardStreams, WritingToAClosedPipeFailsInsteadOfEndingTheProcess) {
#if defined(_WIN32)
    GTEST_SKIP() << "windows reports a closed pipe as a write error already";
#else
    ignore_broken_pipe_signal();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    // errno is cleared so that EPIPE can only come from this write.
    errno = 0;
    EXPECT_EQ(write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(ends[1]);
#endif
}

}  // namespace
}  // namespace sorrelbay::platform

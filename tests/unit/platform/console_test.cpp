#include "platform/console.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace sorrelbay::platform {
namespace {

// Standard input of this process replaced by the read end of a real pipe that holds `bytes` and
// whose write end is closed; the old standard input comes back at the end.
class StdinFromPipe {
public:
    explicit StdinFromPipe(const std::string& bytes) {
#if defined(_WIN32)
        HANDLE write_end = nullptr;
        EXPECT_TRUE(CreatePipe(&read_end_, &write_end, nullptr, 1 << 16));
        DWORD written = 0;
        EXPECT_TRUE(bytes.empty() ||
                    WriteFile(write_end, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        EXPECT_EQ(written, bytes.size());
        CloseHandle(write_end);
        saved_ = GetStdHandle(STD_INPUT_HANDLE);
        SetStdHandle(STD_INPUT_HANDLE, read_end_);
#else
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(ends[1]);
        saved_ = dup(STDIN_FILENO);
        dup2(ends[0], STDIN_FILENO);
        close(ends[0]);
#endif
    }
    ~StdinFromPipe() {
#if defined(_WIN32)
        SetStdHandle(STD_INPUT_HANDLE, saved_);
        CloseHandle(read_end_);
#else
        dup2(saved_, STDIN_FILENO);
        close(saved_);
#endif
    }
    StdinFromPipe(const StdinFromPipe&) = delete;
    StdinFromPipe& operator=(const StdinFromPipe&) = delete;

private:
#if defined(_WIN32)
    HANDLE read_end_ = nullptr;
    HANDLE saved_ = nullptr;
#else
    int saved_ = -1;
#endif
};

TEST(StdinLine, ReadsOneLineFromAPipe) {
    struct Case {
        std::string input;
        std::vector<std::string> lines;  // successive reads
    };
    const std::string longest(kMaxStdinLineBytes, 'a');
    const std::vector<Case> cases = {
        {"yes\nsecond\n", {"yes", "second", ""}},    // stops at the line end
        {"yes\r\n", {"yes", ""}},                    // CRLF
        {"no line feed", {"no line feed", ""}},      // end of input ends the line
        {"", {""}},                                  // end of input at once
        {" y\r \n", {" y\r "}},                      // only the carriage return before the line feed goes
        {"j\u00e4\u00e4\n", {"j\u00e4\u00e4"}},      // UTF-8 passes unchanged
        {longest + "\r\n", {longest}},               // the limit is on the text, not the line end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20));
        const StdinFromPipe stdin_pipe(c.input);
        EXPECT_FALSE(stdin_is_terminal());
        for (const std::string& expected : c.lines) {
            auto line = read_stdin_line();
            ASSERT_TRUE(line) << line.error().display();
            EXPECT_EQ(*line, expected);
        }
    }
}

TEST(StdinLine, RefusesInvalidUtf8AndOverlongLines) {
    for (const std::string& input : {std::string("y\xff\n"), std::string("\xc3\n"), std::string("\xed\xa0\x80"),
                                     std::string(kMaxStdinLineBytes + 1, 'y') + "\n",
                                     std::string(3 * kMaxStdinLineBytes, 'y')}) {
        SCOPED_TRACE(input.size());
        const StdinFromPipe stdin_pipe(input);
        auto line = read_stdin_line();
        ASSERT_FALSE(line);
        EXPECT_EQ(line.error().kind(), IoErrorKind::InvalidData);
    }
}

}  // namespace
}  // namespace sorrelbay::platform

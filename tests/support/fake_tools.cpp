/*
 * Installs copies of the fake tool into a private bin folder and scripts their replies through
 * files. Each copy's <name>.script folder holds <call>.out, <call>.code and the argv.log read back
 * by argv_lines. The folder and the PATH override last as long as the FakeTools object.
 */
#include "support/fake_tools.hpp"

namespace sorrelbay::test {

namespace fs = std::filesystem;

#if defined(_WIN32)
const char* const kProgramSuffix = ".exe";
#else
const char* const kProgramSuffix = "";
#endif

fs::path fake_tool_program() {
    std::string text = SORRELBAY_FAKE_REPORT_TOOL;
#if defined(_WIN32)
    // In the Windows build a unix absolute path such as /build/tool becomes Z:\build\tool.
    if (!text.empty() && text[0] == '/') {
        for (char& c : text) c = c == '/' ? '\\' : c;
        text = "Z:" + text;
    }
#endif
    return fs::path(text);
}

// Members are built in declaration order, so bin_ comes from dir_, and PATH is then set to the bin
// folder alone until the object ends.
FakeTools::FakeTools() : bin_(dir_.path() / "bin"), path_("PATH", fs::path(bin_).string().c_str()) {
    fs::create_directories(bin_);
}

fs::path FakeTools::install(const std::string& name) {
    const fs::path copy = bin_ / (name + kProgramSuffix);
    fs::copy_file(fake_tool_program(), copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(script(name));
    return copy;
}

fs::path FakeTools::script(const std::string& name) const {
    fs::path folder = bin_ / (name + kProgramSuffix);
    folder += ".script";
    return folder;
}

void FakeTools::reply(const std::string& name, const std::string& call, std::string_view out, int code) {
    write_file(script(name) / (call + ".out"), out);
    write_file(script(name) / (call + ".code"), std::to_string(code));
}

std::vector<std::string> FakeTools::argv_lines(const std::string& name) const {
    std::vector<std::string> lines;
    const std::string text = fs::exists(script(name) / "argv.log") ? read_file(script(name) / "argv.log") : "";
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // A trailing newline makes no empty last line: "a b\nc\n" gives two lines.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

}  // namespace sorrelbay::test

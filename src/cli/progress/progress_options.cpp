/*
 * Builds the settings of one progress display from the command's choices, and supplies the default
 * writer, which sends progress text to standard error.
 */
#include "cli/progress/progress_options.hpp"

#include "cli/output/output_stream.hpp"

namespace sorrelbay::cli {

ProgressWriter stderr_progress_writer() {
    return [](std::string_view text) { write_to_stream(OutputStream::Stderr, text); };
}

ProgressOptions make_progress_options(OutputFormat format, bool show_progress, bool include_full_paths,
                                      const std::function<bool()>& stderr_is_terminal) {
    ProgressOptions options;
    options.enabled = show_progress;
    options.include_full_paths = include_full_paths;
    options.format = format;
    // Machine formats never rewrite lines, so they keep false even when stderr is a terminal.
    options.stderr_is_terminal = format == OutputFormat::Human && stderr_is_terminal();
    return options;
}

}  // namespace sorrelbay::cli

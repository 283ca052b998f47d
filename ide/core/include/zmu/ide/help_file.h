// The help file of AXDE ("axde.hlp" beside the program): topics in a light markup, each opened by
// a line "# Title" and holding the Markdown text up to the next such line. The help finder lists
// the topics and finds those that hold every word typed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zmu::ide {

inline constexpr const char* kHelpFileName = "axde.hlp";

struct HelpTopic {
    std::string title;
    std::string text;  // Markdown, without the title line
};

// The topics in file order; lines before the first title line are the file's own comment.
std::vector<HelpTopic> ParseHelpTopics(std::string_view file_text);

// The indexes of the topics whose title or text holds every word of `words` (ASCII letters
// compared without case), in file order; every topic when `words` is blank.
std::vector<std::size_t> FindHelpTopics(const std::vector<HelpTopic>& topics,
                                        std::string_view words);

}  // namespace zmu::ide

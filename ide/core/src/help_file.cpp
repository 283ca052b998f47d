/*
 * Splits a help text into topics at its "# Title" lines and finds the topics that hold a set of
 * words. ParseHelpTopics copies titles and text into the topics it returns, and FindHelpTopics
 * gives back indices into that same list, so they hold only while the list is unchanged. Both work
 * on views of their input in between.
 */
#include "zmu/ide/help_file.h"

#include <algorithm>

namespace zmu::ide {
namespace {

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// The title of a line "# Title", or nothing for any other line ("## Section" stays text).
std::string_view TitleOf(std::string_view line) {
    // A tab may stand in for the space. A "# " line with no title yields an empty view and is
    // therefore kept as text.
    if (line.size() < 2 || line[0] != '#' || (line[1] != ' ' && line[1] != '\t')) return {};
    return Trim(line.substr(2));
}

void DropTrailingBlankLines(std::string& text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool Holds(std::string_view haystack, std::string_view word) {
    return std::search(haystack.begin(), haystack.end(), word.begin(), word.end(),
                       [](char a, char b) { return Lower(a) == Lower(b); }) != haystack.end();
}

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto start = text.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        // The last word has no separator behind it; min turns npos into the end of the text.
        const auto end = std::min(text.find_first_of(" \t", start), text.size());
        words.push_back(text.substr(start, end - start));
        at = end;
    }
    return words;
}

}  // namespace

std::vector<HelpTopic> ParseHelpTopics(std::string_view file_text) {
    std::vector<HelpTopic> topics;
    std::size_t at = 0;
    while (at < file_text.size()) {
        const auto end = std::min(file_text.find('\n', at), file_text.size());
        const std::string_view line = file_text.substr(at, end - at);
        // Steps over the newline. After a last line without one this lies past the end, which ends
        // the loop.
        at = end + 1;
        if (const std::string_view title = TitleOf(line); !title.empty()) {
            if (!topics.empty()) DropTrailingBlankLines(topics.back().text);
            // Lines before the first title are dropped, and so are blank lines between a title and
            // its first text.
            topics.push_back({std::string(title), {}});
        } else if (!topics.empty() && !(topics.back().text.empty() && Trim(line).empty())) {
            topics.back().text.append(line).push_back('\n');
        }
    }
    if (!topics.empty()) DropTrailingBlankLines(topics.back().text);
    return topics;
}

std::vector<std::size_t> FindHelpTopics(const std::vector<HelpTopic>& topics,
                                        std::string_view words) {
    const auto wanted = Words(words);
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < topics.size(); ++i) {
        // With no words given, all_of is true for each topic, so an empty search lists them all. A
        // word may match in the title and another in the text.
        const bool all = std::all_of(wanted.begin(), wanted.end(), [&](std::string_view w) {
            return Holds(topics[i].title, w) || Holds(topics[i].text, w);
        });
        if (all) found.push_back(i);
    }
    return found;
}

}  // namespace zmu::ide

// The pages of the main window in tab order: caption and objectName.
#pragma once

#include <span>
#include <string_view>

namespace zmu::diag {

struct PageRow {
    const char* caption;
    const char* name;
};
std::span<const PageRow> Pages();
// The objectName of the page with that caption; empty when there is none.
std::string_view PageNameOfCaption(std::string_view caption);

}  // namespace zmu::diag

/*
 * Keeps one process-wide list of page sections and returns copies of those registered for a given
 * page, sorted by their order value.
 */
#include <algorithm>

#include "zmu/diag/page.h"

namespace zmu::diag {
namespace {

std::vector<PageSection>& Registry() {
    // Built on first use, so registrations during static initialization find it ready.
    static std::vector<PageSection> sections;
    return sections;
}

}  // namespace

bool RegisterPageSection(const PageSection& section) {
    Registry().push_back(section);
    return true;
}

std::vector<PageSection> PageSections(std::string_view page) {
    std::vector<PageSection> out;
    for (const PageSection& s : Registry())
        if (page == s.page) out.push_back(s);
    // Stable, so sections with equal order keep their registration order.
    std::stable_sort(out.begin(), out.end(),
                     [](const PageSection& a, const PageSection& b) { return a.order < b.order; });
    return out;
}

}  // namespace zmu::diag

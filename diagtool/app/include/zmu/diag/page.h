// What a page of the main window is made of, and how a page registers itself.
//
// A page tab holds the sections registered for its objectName, in their order. A section is a
// `DiagPage` made by its factory with the `PageContext`; it is told of the window's events
// through the virtual functions below. A page with no section stays an empty tab.
//
//   // diagtool/app/src/pages/memory_page.cpp
//   class MemoryPage : public DiagPage { ... };
//   ZMU_DIAG_PAGE(Memory, "Memory", 0, MemoryPage)
#pragma once

#include <QWidget>
#include <string_view>
#include <vector>

namespace zmu::gui {
class Dialogs;
}

namespace zmu::diag {

class HostApi;
struct WindowState;
class TDiagtoolMainForm;

// What every page section gets: the host library, the window's shared state, the dialog
// service and the main window (results label, status label, progress bar, timers by name,
// actions and menus by name, page switching).
struct PageContext {
    HostApi& api;
    WindowState& state;
    gui::Dialogs& dialogs;
    TDiagtoolMainForm& frame;
};

class DiagPage : public QWidget {
    Q_OBJECT
  public:
    DiagPage(PageContext& context, QWidget* parent) : QWidget(parent), ctx(context) {}

    virtual void Started() {}        // after the start-up board selection
    virtual void BoardChanging() {}  // a board selection begins (ctx.state.card still the old one)
    virtual void BoardSelected() {}  // after each board selection (ctx.state.card)
    virtual void RunningChanged(bool /*running*/) {}  // the controller-running state changed
    virtual void PageEntered() {}                     // its page became the active one
    virtual void PageLeft() {}                        // its page stopped being the active one
    virtual void Print() {}                           // "Print" while its page is active
    virtual void Closing() {}  // the window closes (before the settings are written)
    // The section's periodic reading has filled its controls once (the first tick of its timer
    // that found the controller running); a section that reads nothing by itself is always done.
    virtual bool FirstReadingDone() const { return true; }

  protected:
    PageContext& ctx;
};

using PageFactory = DiagPage* (*)(PageContext& context, QWidget* parent);

struct PageSection {
    const char* page;  // objectName of the page tab
    int order;         // sections are laid out top to bottom by order
    PageFactory make;
};

// Adds a section (at static initialisation, through ZMU_DIAG_PAGE).
bool RegisterPageSection(const PageSection& section);
// The sections of a page, by order.
std::vector<PageSection> PageSections(std::string_view page);

}  // namespace zmu::diag

#define ZMU_DIAG_PAGE(ID, PAGE, ORDER, CLASS)                                                 \
    namespace {                                                                               \
    [[maybe_unused]] const bool registered_##ID = ::zmu::diag::RegisterPageSection(           \
        {PAGE, ORDER, [](::zmu::diag::PageContext& c, QWidget* p) -> ::zmu::diag::DiagPage* { \
             return new CLASS(c, p);                                                          \
         }});                                                                                 \
    }

// The binding table against small libraries that export subsets of the names, the library
// choice per model, the version check and the load-failure report.
#include "zmu/ide/binding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "zmu/gui/fileversion.h"
#include "zmu/ide/log.h"

namespace zmu::ide {
namespace {

// Loads "NAME.DLL" as libidetest_name.so from the test libraries' folder and counts loads.
class TestLoader : public gui::ModuleLoader {
  public:
    std::unique_ptr<gui::Module> load(const std::string& file_name, std::string* error) override {
        tried.push_back(file_name);
        std::string stem = file_name.substr(0, file_name.find('.'));
        for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return dl.load(std::string(IDE_TESTLIB_DIR) + "/libidetest_" + stem + ".so", error);
    }
    gui::DlopenLoader dl;
    std::vector<std::string> tried;
};

struct Fixture : ::testing::Test {
    void SetUp() override { unsetenv("ZMUDLLNAME"); }
    void TearDown() override { unsetenv("ZMUDLLNAME"); }
    gui::ScriptedDialogs dialogs;
    IdeLog log{dialogs, [] { return 2; }, [] { return std::string("T"); }};
    TestLoader loader;
    ZmuLibraryBinding binding{loader};
};

using Binding = Fixture;

// Every name of the table, bound from a library that exports them all, lands in its own slot
// with the library's own address of that name: a row with a misspelt, swapped or shared name
// fails, in either variant.
TEST_F(Binding, EveryTableNameBindsToTheLibrarysSymbolOfThatName) {
    setenv("ZMUDLLNAME", "FULL.DLL", 1);  // the same library for both variants
    for (bool web : {false, true}) {
        ZmuLibraryBinding b{loader};
        ASSERT_EQ(b.BindZmuLibrary("ZMUT5.DLL", web), 1);
        void* lib = dlopen(IDE_TESTLIB_DIR "/libidetest_full.so", RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(lib, nullptr);
        for (const auto& row : EntryTable()) {
            const char* name = web ? row.web : row.local;
            if (!name) continue;
            void* slot = web ? b.web_slot(name) : b.local_slot(name);
            EXPECT_EQ(slot, dlsym(lib, name)) << name << (web ? " (web)" : " (local)");
        }
        dlclose(lib);
    }
}

TEST_F(Binding, LocalVariantFillsLocalSlotsAndNoOps) {
    ASSERT_EQ(binding.BindZmuLibrary("FULL.DLL", false), 1);
    std::string name;
    EXPECT_EQ(binding.GetZmuLibraryName(name), 1);
    EXPECT_EQ(name, "FULL.DLL");
    EXPECT_NE(binding.local_slot("InitZmuSystem3"), nullptr);
    EXPECT_EQ(binding.web_slot("InitZmuSystem"), nullptr);
    EXPECT_EQ(binding.local_slot("ZmuT5XOpen"), reinterpret_cast<void*>(&ZmuLibNoOp));
    EXPECT_EQ(binding.local_slot("rdaxst"), binding.web_slot("rdaxst"));
    EXPECT_EQ(binding.local_slot("fopenX"), nullptr);
    EXPECT_EQ(binding.web_slot("fopenX"), nullptr);
}

TEST_F(Binding, SubsetsThatBindAndThatDoNot) {
    struct Row {
        const char* file;
        bool web;
        int loaded;
    } rows[] = {
        {"NOJERK.DLL", false, 1},     // only the optional rdtrjerk missing
        {"NOTROVRST.DLL", false, 0},  // a local library must export rdtrovrst
        {"NOTROVRST.DLL", true, 1},   // ... the web-service library need not (NOTROVRSTX.DLL)
        {"NORDAXST.DLL", false, 0},   // a name required of both
        {"NOFOPENX.DLL", true, 0},    // a web-service-only name (NOFOPENXX.DLL)
        {"NOFOPENX.DLL", false, 1},   // ... irrelevant to the local variant
        {"NOSECURE.DLL", false, 0},   // rdAsmSecureParams is required of either variant
        {"MISSING.DLL", false, 0},
    };
    for (const auto& r : rows) {
        ZmuLibraryBinding b(loader);
        EXPECT_EQ(b.BindZmuLibrary(r.file, r.web), r.loaded) << r.file << " web " << r.web;
        std::string name;
        b.GetZmuLibraryName(name);
        EXPECT_EQ(name.empty(), r.loaded == 0) << r.file;
        EXPECT_EQ(b.loaded_path().empty(), r.loaded == 0) << r.file;
    }
}

TEST_F(Binding, WebNameAndZmuDllName) {
    ASSERT_EQ(binding.BindZmuLibrary("ZMUT5.DLL", true), 1);
    EXPECT_EQ(loader.tried.back(), "ZMUT5X.DLL");
    EXPECT_NE(binding.web_slot("ZmuT5XOpen"), nullptr);
    EXPECT_EQ(binding.web_slot("ReadLinkStatus"), reinterpret_cast<void*>(&ZmuLibNoOp));
    setenv("ZMUDLLNAME", "FULL.DLL", 1);
    ZmuLibraryBinding b(loader);
    ASSERT_EQ(b.BindZmuLibrary("ZMUT5.DLL", true), 1);
    EXPECT_EQ(loader.tried.back(), "FULL.DLL");  // no "X.DLL" appended
    EXPECT_NE(b.web_slot("fopenX"), nullptr);
}

TEST_F(Binding, SameNameKeepsTheBindingAnotherEndsTheSession) {
    ASSERT_EQ(binding.LoadZmuLibrary(4, false), 1);
    ASSERT_EQ(binding.LoadZmuLibrary(4, false), 1);
    EXPECT_EQ(binding.load_count(), 1);
    EXPECT_EQ(binding.session_ends(), 0);
    ASSERT_EQ(binding.LoadZmuLibrary(2, false), 1);  // KT4715.DLL
    EXPECT_EQ(binding.load_count(), 2);
    EXPECT_EQ(binding.session_ends(), 1);
    binding.UnloadZmuLibrary();
    std::string name = "x";
    binding.GetZmuLibraryName(name);
    EXPECT_EQ(name, "");
}

TEST_F(Binding, ModelChoosesTheFiles) {
    struct Row {
        int model;
        std::vector<std::string> tried;
        int result;
    } rows[] = {
        {1, {"ZMUT4.DLL", "KT4715.DLL"}, 1},  // ZMUT4 is not there: KT4715 is bound
        {2, {"KT4715.DLL"}, 1},
        {32, {"ZMUT5.DLL"}, 1},
        {0, {}, 9},
        {3, {}, 9},
    };
    for (const auto& r : rows) {
        TestLoader l;
        ZmuLibraryBinding b(l);
        EXPECT_EQ(b.LoadZmuLibrary(r.model, false), r.result) << r.model;
        EXPECT_EQ(l.tried, r.tried) << r.model;
    }
}

TEST_F(Binding, LoadFailureReport) {
    setenv("ZMUDLLNAME", "MISSING.DLL", 1);
    ASSERT_EQ(binding.LoadZmuLibrary(1, false), 9);
    ReportLibraryLoadError(log, dialogs, 1);
    EXPECT_EQ(log.LogLines(),
              (std::vector<std::string>{"Error: LoadZmuLibrary()", "  T", "  DLL Load Error!",
                                        "  DLL: ZMUT4.DLL / KT4715.DLL"}));
    // The log level's box after the first line, then the report's own warning box.
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].caption, kLogWarningBoxCaption);
    EXPECT_EQ(dialogs.boxes[1].text, kLogWarningBoxText);
    EXPECT_EQ(dialogs.boxes[1].icon, gui::MsgIcon::warning);
}

TEST_F(Binding, VersionCheckLines) {
    struct Row {
        const char* library;
        std::vector<std::string> lines;
    } rows[] = {
        {"2.60.2.0",
         {"Warning: DLL Version Warning", "  T",
          "  AXDE and dynamic loaded DLL have different build numbers!",
          "  AXDE Version: 2.60.1 / DLL Version (): 2.60.2"}},
        {"2.61.1.0",
         {"Error: DLL Version Error", "  T", "  AXDE and dynamic loaded DLL are not compatible!",
          "  AXDE Version: 2.60.1 / DLL Version (): 2.61.1"}},
        {"2.60.1.7", {}},
    };
    for (const auto& r : rows) {
        gui::ScriptedDialogs d;
        IdeLog l(
            d, [] { return 0; }, [] { return std::string("T"); });
        gui::CFileVersion program(""), library("");
        program.ParseVersion("2.60.1.0");
        library.ParseVersion(r.library);
        CheckDllVersion(l, program, library);
        EXPECT_EQ(l.LogLines(), r.lines) << r.library;
    }
    // With a stamped library the original file name is in the line.
    gui::ScriptedDialogs d;
    IdeLog l(
        d, [] { return 0; }, [] { return std::string("T"); });
    gui::CFileVersion program("");
    program.ParseVersion("2.60.1.0");
    CheckDllVersion(l, program, gui::CFileVersion(IDE_STAMPED_LIBRARY));
    ASSERT_EQ(l.LogLines().size(), 4u);
    EXPECT_EQ(l.LogLines()[3], "  AXDE Version: 2.60.1 / DLL Version (IDEVERLIB.DLL): 2.60.2");
}

}  // namespace
}  // namespace zmu::ide

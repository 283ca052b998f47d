// Settings: defaults, the read and write boxes, the INI path of the settings file, the expert
// flag from the environment, the replacing write and the message log's file kinds.
#include "zmu/diag/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "zmu/gui/dialogs.h"
#include "zmu/gui/inifile.h"

namespace zmu::diag {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder that also serves as the configuration directory, so
// default_registry() points inside it and the user's own settings stay untouched. The scripted
// dialogs record boxes and beeps for the tests to inspect.
class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // folders; the removal below clears what an earlier process with the same id may have
        // left.
        dir_ = fs::temp_directory_path() / ("diag-settings-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
        // A value inherited from the shell would otherwise turn on expert mode in the default
        // tests.
        unsetenv("DIAGTOOL");
    }
    void TearDown() override {
        // Entries cannot be deleted from a folder its owner may not write to, so the rights are
        // restored before the removal.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }
    fs::path dir_;
    gui::ScriptedDialogs dialogs_;
};

// A file that does not exist is no read failure: Load shows no box and each key takes its default.
// With nothing recorded, the INI path falls back to the registry file's folder.
TEST_F(SettingsTest, DefaultsOfEveryKeyWithoutAFile) {
    SettingsStore store(SettingsStore::default_registry());
    store.Load(dialogs_);
    EXPECT_EQ(store.ini_path, dir_ / "Veltrona" / "DIAGTOOL.INI");
    const DiagSettings& s = store.settings;
    EXPECT_EQ(s.ZrmosFile, "zrmos.elf");
    EXPECT_EQ(s.PmonFile, "pmon.elf");
    EXPECT_EQ(s.CncFile, "noname.cnc");
    EXPECT_EQ(s.CfgFile, "interbus.cfg");
    EXPECT_EQ(s.MessageFile, "");
    EXPECT_FALSE(s.diagtoolmode);
    EXPECT_FALSE(s.txsym);
    EXPECT_EQ(s.RunningTimers, 255);
    EXPECT_EQ(s.RamSize, 0);
    EXPECT_EQ(s.DefaultSelectBoard, 0);
    EXPECT_EQ(store.expert, 0);
    EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(SettingsTest, KeysReadFromTheFileTheSettingsFileNames) {
    const fs::path ini = dir_ / "elsewhere.ini";
    // The unnamed stream is closed at the end of the statement, so the text is on disk before Load
    // reads it.
    std::ofstream(ini)
        << "[Diagtool session data]\nCNC File Name=a.cnc\n[SU section]\ndiagtoolmode=1\n"
           "RunningTimers=3\nDefaultSelectBoard=2\n";
    // An ofstream creates no folders, so the registry file's folder has to be made first.
    fs::create_directories(dir_ / "Veltrona");
    std::ofstream(SettingsStore::default_registry())
        << "[ENVIRONMENT]\nLast Ini File Name=" << ini.string() << "\n";
    SettingsStore store(SettingsStore::default_registry());
    store.Load(dialogs_);
    EXPECT_EQ(store.ini_path, ini);
    EXPECT_EQ(store.settings.CncFile, "a.cnc");
    EXPECT_EQ(store.settings.RunningTimers, 3);
    EXPECT_EQ(store.settings.DefaultSelectBoard, 2);
    // DIAGTOOL is unset here, so the 1 can only come from diagtoolmode.
    EXPECT_EQ(store.expert, 1);
}

TEST_F(SettingsTest, ExpertFromTheEnvironmentOnlyWhenTheFileSaysNormal) {
    setenv("DIAGTOOL", "1", 1);
    SettingsStore store(SettingsStore::default_registry());
    store.Load(dialogs_);
    EXPECT_EQ(store.expert, 1);
    // Text without a leading number counts as 0, the same as an unset variable.
    setenv("DIAGTOOL", "x", 1);
    EXPECT_EQ(ExpertFromEnvironment(), 0);
}

TEST_F(SettingsTest, UnreadableFileGivesTheReadBoxAndDefaults) {
    const fs::path ini =
        dir_ / "folder.ini";  // a folder by that name: there, but not readable as a file
    fs::create_directories(ini);
    // The second argument sets ini_path, so Load skips the registry lookup.
    SettingsStore store(SettingsStore::default_registry(), ini);
    store.Load(dialogs_);
    // The count is asserted because the lines below index into the vector.
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].text, "(2) No sufficient permission ...");
    EXPECT_EQ(dialogs_.boxes[0].caption, "Error at save:");
    EXPECT_EQ(store.settings.RamSize, 0);
}

TEST_F(SettingsTest, CloseWritesTheSessionKeysAndTheIniPath) {
    const fs::path ini = dir_ / "mine.ini";
    std::ofstream(ini) << "; kept\n[SU section]\nRamSize=4\n";
    SettingsStore store(SettingsStore::default_registry(), ini);
    store.Load(dialogs_);
    // One session key and one other key are changed in memory. Only the first may reach the file,
    // where RamSize must still be 4.
    store.settings.ZrmosFile = "/x/zrmos2.elf";
    store.settings.RamSize = 9;  // not written at close
    ASSERT_TRUE(store.Save(dialogs_));
    gui::IniFile back;
    ASSERT_TRUE(back.load(ini));
    EXPECT_EQ(back.read_string(kSessionSection, "Zrmos File Name", ""), "/x/zrmos2.elf");
    // The fallback differs from the expected empty text, so this passes only if the key was
    // written with an empty value.
    EXPECT_EQ(back.read_string(kSessionSection, "Message File Name", "none"), "");
    EXPECT_EQ(back.read_int(kSuSection, "RamSize", 0), 4);
    // The leading comment survives because Save edits a freshly loaded copy of the file.
    EXPECT_EQ(back.text().rfind("; kept\n", 0), 0u);
    gui::IniFile registry;
    ASSERT_TRUE(registry.load(SettingsStore::default_registry()));
    EXPECT_EQ(registry.read_string("ENVIRONMENT", kLastIniKey, ""), ini.string());
    // Nothing of the replacing write stays behind.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().string().find(".new-"), std::string::npos);
}

// The close writes a new file and renames it over the old one: a reader that holds the old file
// keeps its whole old text, and the name shows the whole new one.
TEST_F(SettingsTest, TheCloseReplacesTheFileInsteadOfRewritingIt) {
    const fs::path ini = dir_ / "mine.ini";
    std::ofstream(ini) << "[Diagtool session data]\nCNC File Name=old.cnc\n";
    // Opened before the save, this stream keeps the old file alive after its name is replaced. Its
    // inode number therefore cannot be reused, which makes the comparison of st_ino below
    // meaningful.
    std::ifstream reader(ini);
    struct stat before {};
    ASSERT_EQ(stat(ini.c_str(), &before), 0);
    SettingsStore store(SettingsStore::default_registry(), ini);
    store.Load(dialogs_);
    store.settings.CncFile = "new.cnc";
    ASSERT_TRUE(store.Save(dialogs_));
    struct stat after {};
    ASSERT_EQ(stat(ini.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    // The text is read only now, after the save, so it shows what the old file still holds.
    std::string old_text((std::istreambuf_iterator<char>(reader)), {});
    EXPECT_NE(old_text.find("old.cnc"), std::string::npos);
    gui::IniFile back;
    ASSERT_TRUE(back.load(ini));
    EXPECT_EQ(back.read_string(kSessionSection, "CNC File Name", ""), "new.cnc");
}

// Both files lie under a path that is a plain file, so neither can be created. Save goes on to the
// registry after the INI write fails, which gives two boxes in that order.
TEST_F(SettingsTest, WriteFailuresGiveTheirBoxes) {
    const fs::path locked = dir_ / "plain-file";  // no folder can be made under a plain file
    std::ofstream(locked) << "x";
    SettingsStore store(locked / "registry.ini", locked / "DIAGTOOL.INI");
    store.Load(dialogs_);
    EXPECT_FALSE(store.Save(dialogs_));
    ASSERT_EQ(dialogs_.boxes.size(), 2u);
    EXPECT_EQ(dialogs_.boxes[0].text, "(3) No sufficient permission ...");
    EXPECT_EQ(dialogs_.boxes[0].caption, "Error at save to Ini-File:");
    EXPECT_EQ(dialogs_.boxes[1].text, "(3) No sufficient permission ...");
    EXPECT_EQ(dialogs_.boxes[1].caption, "Error at save to Registry:");
}

TEST_F(SettingsTest, EmptyIniPathBeepsAndWritesNothing) {
    SettingsStore store(SettingsStore::default_registry());
    store.Load(dialogs_);
    // Load fills an empty path, so it is cleared afterwards to reach the early return in Save.
    // That return comes before the registry write, hence no registry file.
    store.ini_path.clear();
    EXPECT_FALSE(store.Save(dialogs_));
    EXPECT_EQ(dialogs_.beeps, 1);
    EXPECT_FALSE(fs::exists(SettingsStore::default_registry()));
}

TEST_F(SettingsTest, MessageLogOpensOnlyARegularFile) {
    const fs::path fifo = dir_ / "fifo";
    // Opening a FIFO for writing normally waits for a reader, so a plain open would hang the test
    // here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(OpenMessageLog(fifo.string()), nullptr);  // returns at once, no reader needed
    EXPECT_EQ(OpenMessageLog("/dev/null"), nullptr);
    EXPECT_EQ(OpenMessageLog(dir_.string()), nullptr);
    EXPECT_EQ(OpenMessageLog(""), nullptr);
    const fs::path file = dir_ / "log.txt";
    // The old text is longer than the new one, so any remainder would show if the log were not
    // emptied on opening.
    std::ofstream(file) << "old text";
    std::FILE* f = OpenMessageLog(file.string());
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    // Closing flushes the buffered text, which the read below depends on.
    std::fclose(f);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "new");
}

}  // namespace
}  // namespace zmu::diag

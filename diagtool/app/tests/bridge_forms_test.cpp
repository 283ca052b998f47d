// The GT64xxx board's tools through their widgets over fake board windows (the simulated board is
// a TX49 board): the register buttons, the FPGA boot by model, the DRAM setting at start and by
// Init Ram, and the PMON download of the normal view with the boot device switched off around
// the load, the boot device enabled again at close, and the ZRMOS page's memo cleared by the
// PMON download and verify.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <fstream>

#include "diag_test_frame.h"
#include "zmu/diag/memview.h"

namespace zmu::diag::testing {
namespace {

// The exports the tools call, recorded in one place (the fake library hands out plain functions).
struct Board {
    int flex_resets = 0;
    int soft_resets = 0;
    std::vector<std::uint32_t> boot_device_at_load;  // register 56 while the loader runs
    std::vector<std::uint8_t>* bridge = nullptr;
};
Board board;

void FlexReset(std::int32_t) {
    ++board.flex_resets;
}
void SoftReset(std::int32_t, std::int32_t) {
    ++board.soft_resets;
}
std::int32_t Load(std::int32_t, std::int32_t, char**, char*, std::int32_t) {
    board.boot_device_at_load.push_back(WindowWord(*board.bridge, 56));
    return 0;
}

class BridgeForms : public DiagFrameTest {
  protected:
    BridgeForms() {
        board = Board{};
        api_.bridge_type = 1;
        api_.bank = 0;
        api_.running = false;
        api_.board_control_window[40] = 15;  // ZMU-9000: model code 8
        api_.board_control_window[16] = 1;   // the FPGA is ready
        api_.windows[kBridge] = std::vector<std::uint8_t>(4096, 0);
        api_.windows[kFpga] = std::vector<std::uint8_t>(4096, 0xFF);
        board.bridge = &api_.windows[kBridge];
        api_.symbols["zr_FlexReset"] = reinterpret_cast<void*>(&FlexReset);
        api_.symbols["zr_LocalCpuSoftReset2"] = reinterpret_cast<void*>(&SoftReset);
        api_.symbols["zr_ElfFileLoad"] = reinterpret_cast<void*>(&Load);
    }
    std::uint32_t Register(std::uint32_t at) { return WindowWord(api_.windows[kBridge], at); }
    void Click(const char* name) {
        auto* b = Find<QPushButton>(name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }
    static constexpr int kBridge = 9, kFpga = 14;
};

TEST_F(BridgeForms, TheRegisterButtonsWriteTheBridge) {
    TDiagtoolMainForm& f = StartFrame(true);
    f.ShowPage("Tools");
    ASSERT_TRUE(Find<QGroupBox>("GBGt64xxx")->isVisible());
    Shot(&f, "tools-gt64xxx");
    Click("InitGt64xxxx");
    EXPECT_EQ(Register(3132), 15u);
    Click("ClearInterrupts");
    EXPECT_EQ(Register(3100), 0u);
    EXPECT_EQ(Register(3096), 0xFE3FFFFFu);
    Click("BootDeviceSpeedUp");
    EXPECT_EQ(Register(1132), 0x000FFDDBu);
    Click("BootDeviceLowSpeed");
    EXPECT_EQ(Register(1132), 0x144FFFFFu);
    Click("ChangeDramPars");  // without the RAM window: nothing
    EXPECT_EQ(Register(1100), 0x8861u) << "the start's DRAM setting (RamSize 0)";
    api_.windows[kBridge][1100] = 0;
    Click("ChangeDramPars");
    EXPECT_EQ(Register(1100), 0x8800u);
    api_.windows[0] = std::vector<std::uint8_t>(64, 0);
    Click("ChangeDramPars");
    EXPECT_EQ(Register(1100), 0x8861u);
}

TEST_F(BridgeForms, BootFlexByModelCode) {
    TDiagtoolMainForm& f = StartFrame(true);
    f.ShowPage("Tools");
    Click("BootFlex");
    EXPECT_EQ(Register(1124), 0x385719A2u);
    EXPECT_EQ(board.flex_resets, 1);
    EXPECT_EQ(api_.windows[kFpga][0], 0xDF) << "bit 5 cleared on a model 8 board";
    EXPECT_EQ(api_.board_control_window[0], 0) << "clock and data low at the end";
    EXPECT_EQ(dialogs_.beeps, 0);
    Click("ResetFlex");
    EXPECT_EQ(board.flex_resets, 2);

    api_.board_control_window[40] = 13;  // ZMU-7400: no configuration bytes, a beep
    api_.windows[kBridge] = std::vector<std::uint8_t>(4096, 0);
    StartFrame(true).ShowPage("Tools");
    Click("BootFlex");
    EXPECT_EQ(Register(1124), 0x385719A2u);
    EXPECT_EQ(dialogs_.beeps, 1);
    EXPECT_EQ(board.flex_resets, 2);

    api_.board_control_window[40] = 15;
    api_.board_control_window[16] = 0;  // not ready: a beep, nothing clocked
    StartFrame(true).ShowPage("Tools");
    Click("BootFlex");
    EXPECT_EQ(dialogs_.beeps, 2);
    EXPECT_EQ(board.flex_resets, 3);
}

TEST_F(BridgeForms, TheDramSettingOfTheIniAtStartAndSixteenByInitRam) {
    std::filesystem::create_directories(xdg_.dir() / "config" / "Veltrona");
    std::ofstream(xdg_.dir() / "config" / "Veltrona" / "DIAGTOOL.INI")
        << "[SU section]\nRamSize=4\n";
    TDiagtoolMainForm& f = StartFrame(true);
    for (std::uint32_t r : {1100u, 1104u, 1108u, 1112u}) EXPECT_EQ(Register(r), 0x8041u) << r;
    f.ShowPage("Tools");
    Click("InitRam");
    for (std::uint32_t r : {1100u, 1104u, 1108u, 1112u}) EXPECT_EQ(Register(r), 0x8861u) << r;
}

TEST_F(BridgeForms, ThePmonDownloadOfTheNormalViewDisablesTheBootDeviceAroundTheLoad) {
    TDiagtoolMainForm& f = StartFrame(false);
    f.ShowPage("PMONDownload");
    auto* disable = Find<QCheckBox>("CBDisableBootDevice");
    ASSERT_FALSE(Find<QCheckBox>("CBWarmReset")->isChecked());
    dialogs_.files = {"/tmp/pmon.elf"};
    Click("OpenPmonBtn");
    auto* label = Find<QLabel>("LPmonFileName");
    ASSERT_TRUE(WaitFor([&] { return label->text().endsWith("successfully downloaded."); }))
        << label->text().toStdString();
    EXPECT_EQ(board.boot_device_at_load, (std::vector<std::uint32_t>{8}));
    EXPECT_EQ(Register(64), 127u);
    EXPECT_EQ(Register(56), 248u);
    EXPECT_FALSE(disable->isChecked());
    EXPECT_EQ(board.soft_resets, 2);
    Shot(&f, "pmon-download-normal");

    // The box by hand (expert view): checked 8 and 15, unchecked 248 and 127.
    disable->setChecked(true);
    EXPECT_EQ(Register(56), 8u);
    EXPECT_EQ(Register(64), 15u);
}

TEST_F(BridgeForms, ClosingTheWindowEnablesABootDeviceDisabledByHand) {
    TDiagtoolMainForm& f = StartFrame(true);
    f.ShowPage("PMONDownload");
    Find<QCheckBox>("CBDisableBootDevice")->setChecked(true);
    ASSERT_EQ(Register(56), 8u);
    f.close();
    EXPECT_FALSE(Find<QCheckBox>("CBDisableBootDevice")->isChecked());
    EXPECT_EQ(Register(56), 248u);
    EXPECT_EQ(Register(64), 127u);
}

TEST_F(BridgeForms, ThePmonDownloadAndVerifyClearTheZrmosPagesMemo) {
    TDiagtoolMainForm& f = StartFrame(true);
    f.ShowPage("PMONDownload");
    auto* zrmos = Find<QPlainTextEdit>("DownloadStatus");
    auto* label = Find<QLabel>("LPmonFileName");
    for (const auto& [button, done] : {std::pair{"OpenPmonBtn", "successfully downloaded."},
                                       std::pair{"SBVerifyPMON", "successfully verified."}}) {
        SCOPED_TRACE(button);
        zrmos->setPlainText("the last ZRMOS download's messages");
        dialogs_.files = {"/tmp/pmon.elf"};
        Click(button);
        EXPECT_TRUE(zrmos->toPlainText().isEmpty());
        ASSERT_TRUE(WaitFor([&] { return label->text().endsWith(done); }))
            << label->text().toStdString();
    }
}

}  // namespace
}  // namespace zmu::diag::testing

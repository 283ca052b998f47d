// The boot loader and the board flash of libzmut5.so on a virtual card made in the test process:
// images built in the test loaded into the RAM window (segments, symbol tables, messages, entry
// address), crafted images refused with their message and the window left as it was, messages
// kept inside the caller's buffer, and the board flash in flash mode: identified, erased,
// programmed and verified through the card's RAM window, a chip that never reports ready.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "elf_image.h"
#include "fake_board.h"
#include "test_support.h"
#include "zmu/wire/elf32.h"
#include "zmut5.h"

namespace {

using namespace zmut5_test;
namespace vc = zmu::board::vcard;

const uint32_t kIds[] = {0x461111AB, 0x0180102F};
constexpr std::size_t kRam = 16u << 20;

class Boot : public testing::Test {
  protected:
    Boot() : cards_(1) {
        setenv("ZMU_VCARDS", cards_.bus().c_str(), 1);
        board_ = std::make_unique<FakeBoard>(cards_[0]);
        int32_t found = 0;
        EXPECT_EQ(zr_FindPciCards(kIds, 2, &found), 0);
        EXPECT_EQ(zr_SelectPciCard(0), 0);
        // The tests fill the whole window, the mailbox too: the card must not take the pattern
        // in its command word for a command and answer it.
        board_->Silent(true);
    }
    ~Boot() override {
        ZmuClose();
        zr_CloseMiniPortDriver(-1);
    }

    std::string Write(const std::vector<std::uint8_t>& bytes,
                      const std::string& name = "zrmos.elf") {
        const std::string path = (dir_ / name).string();
        WriteFile(path, bytes);
        return path;
    }
    // zr_ElfFileLoad with "PCIBOOT", the options (if any) and the file; the messages in `text_`.
    int32_t Load(const std::vector<std::string>& args, int32_t skip_check = 0) {
        std::vector<std::string> all{"PCIBOOT"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        std::memset(text_, 0, sizeof text_);
        return zr_ElfFileLoad(0, static_cast<int32_t>(argv.size()), argv.data(), text_, skip_check);
    }
    std::string Text() const { return text_; }
    std::uint8_t* Ram() { return board_->ram(); }
    void FillRam() {
        for (std::size_t i = 0; i < kRam; i += 4096)
            std::memset(Ram() + i, static_cast<int>(i >> 12), 4096);
    }

    ClaimedCards cards_;
    std::unique_ptr<FakeBoard> board_;
    TempDir dir_;
    char text_[ZR_LOADER_TEXT_SIZE + 64];
};

TEST_F(Boot, LoadsTheSegmentsAndTheSymbolTablesOfAnImage) {
    ElfImage img = ControllerImage();
    const std::string file = Write(img.Build());
    FillRam();
    ASSERT_EQ(Load({"-v", file}, 1), 0) << Text();
    for (const ElfSegment& s : img.segments) {
        const std::uint32_t physical = (s.paddr ? s.paddr : s.vaddr) & 0x1FFFFFFF;
        EXPECT_EQ(std::memcmp(Ram() + physical, s.data.data(), s.data.size()), 0)
            << std::hex << physical;
    }
    EXPECT_EQ(Ram()[0x103100], static_cast<std::uint8_t>(0x103100 >> 12))
        << "beyond the file bytes nothing is written";
    EXPECT_EQ(zrMXI_GetElfEp(), 0x80100000u);
    const std::string expected =
        "Loading file: " + file +
        " (elf)\n0x80100000/4608 (XR)\n + 0x102000/832 (R)\n + 0x0/256 (WR)\n";
    EXPECT_EQ(Text().substr(0, expected.size()), expected) << Text();
    EXPECT_NE(Text().find(" + symbol table 0x"), std::string::npos) << Text();
    EXPECT_NE(Text().find("\nEntry address is 80100000\n"), std::string::npos) << Text();
    // The tables lie at the top of the window, the strings above the symbols.
    const std::string top(reinterpret_cast<const char*>(Ram() + kRam - 64), 64);
    EXPECT_NE(top.find("InitTXDeviceParameters"), std::string::npos);

    // -n without the platform check: no tables at all.
    FillRam();
    ASSERT_EQ(Load({"-vn", file}, 1), 0) << Text();
    EXPECT_EQ(Text().find("table"), std::string::npos) << Text();
    EXPECT_EQ(Ram()[kRam - 1], static_cast<std::uint8_t>((kRam - 1) >> 12));
    // -y: only the tables.
    FillRam();
    ASSERT_EQ(Load({"-y", file}), 0) << Text();
    EXPECT_EQ(Ram()[0x100000], static_cast<std::uint8_t>(0x100000 >> 12)) << "no segment with -y";
    EXPECT_EQ(Text().find("Entry address"), std::string::npos);
    // -c compares the RAM with the file.
    ASSERT_EQ(Load({"-vn", file}), 0);
    ASSERT_EQ(Load({"-c", file}), 0) << Text();
    EXPECT_NE(Text().find("\nResult of SDRAM verify: \nok.\n"), std::string::npos) << Text();
    Ram()[0x100010] ^= 0x40;
    EXPECT_EQ(Load({"-c", file}), 16) << Text();
    EXPECT_NE(Text().find("[Offset, Index, expected, found] 0X00100010, 16, "), std::string::npos)
        << Text();
    EXPECT_NE(Text().find(": verify errors\n"), std::string::npos) << Text();
}

// A crafted or broken image: refused with its status and message, nothing in the window changed.
struct Crafted {
    const char* what;
    std::function<std::vector<std::uint8_t>()> make;
    int32_t status;
    const char* message;
};

std::vector<std::uint8_t> WithSegment(ElfSegment extra) {
    ElfImage img = ControllerImage();
    img.segments.push_back(std::move(extra));
    return img.Build();
}

template <class T>
void Patch(std::vector<std::uint8_t>& f, std::size_t at, T v) {
    std::memcpy(f.data() + at, &v, sizeof v);
}

std::vector<Crafted> CraftedImages() {
    namespace elf = zmu::wire::elf;
    return {
        {"segment beyond the window",
         [] {
             return WithSegment({0x80FFFF00, 0, elf::kPfR, Bytes(0x200, 9)});
         },
         13, "\nattempt to load outside of memory "},
        {"physical address beyond the window under a valid virtual one",
         [] {
             return WithSegment({0x80200000, 0x81FFF000, elf::kPfR, Bytes(0x2000, 9)});
         },
         13, "\nattempt to load outside of memory "},
        {"user segment",
         [] {
             return WithSegment({0x00400000, 0, elf::kPfR, Bytes(0x10, 9)});
         },
         13, "\nattempt to load into mappable region "},
        {"segment wrapping the address space",
         [] {
             return WithSegment({0xBFFFFF00, 0, elf::kPfR, Bytes(0x200, 9)});
         },
         13, "\nattempt to load into mappable region "},
        {"huge symbol table",
         [] {
             ElfImage img = ControllerImage();
             auto f = img.Build();
             Patch<std::uint32_t>(f, img.symtab_header + 20, 0x7FFFFFF0u);
             return f;
         },
         14, "\nnot enough memory for symbol table [0x0 - 0x"},
        {"symbol table whose locals pass its end",
         [] {
             ElfImage img = ControllerImage();
             auto f = img.Build();
             Patch<std::uint32_t>(f, img.symtab_header + 28, 0x10000000u);
             return f;
         },
         14, "\ncannot read symbol table"},
        {"truncated file header",
         [] {
             auto f = ControllerImage().Build();
             f.resize(30);
             return f;
         },
         12, ": boot failed\n"},
        {"truncated program headers",
         [] {
             auto f = ControllerImage().Build();
             f.resize(100);
             return f;
         },
         13, "program header"},
        {"truncated segment data",
         [] {
             ElfImage img = ControllerImage();
             img.symbols = false;
             auto f = img.Build();
             f.resize(f.size() - 10);
             return f;
         },
         13, "\nread failed (corrupt object file?)\n246 256 0"},
        {"no program headers",
         [] {
             auto f = ControllerImage().Build();
             Patch<std::uint16_t>(f, 44, 0);
             return f;
         },
         13, "\nmissing program header (not executable)"},
        {"64-bit class",
         [] {
             auto f = ControllerImage().Build();
             f[4] = 2;
             return f;
         },
         13, "\nInvalid ELF: not 32-bit"},
        {"big-endian",
         [] {
             auto f = ControllerImage().Build();
             f[5] = 2;
             return f;
         },
         13, "\nInvalid ELF: incorrect endianess"},
        {"other machine",
         [] {
             ElfImage img = ControllerImage();
             img.machine = 3;
             return img.Build();
         },
         13, "\nInvalid ELF: incorrect machine type"},
        {"no platform symbol",
         [] {
             ElfImage img = ControllerImage();
             img.globals = {"main"};
             return img.Build();
         },
         14, ": invalid platform\n"},
    };
}

TEST_F(Boot, CraftedImagesAreRefusedAndTheWindowStaysAsItWas) {
    std::vector<std::uint8_t> before(kRam);
    for (const Crafted& c : CraftedImages()) {
        const std::string file = Write(c.make());
        FillRam();
        std::memcpy(before.data(), Ram(), kRam);
        EXPECT_EQ(Load({"-vn", file}), c.status) << c.what << "\n" << Text();
        EXPECT_NE(Text().find(c.message), std::string::npos) << c.what << "\n" << Text();
        const auto diff = std::mismatch(before.begin(), before.end(), Ram());
        EXPECT_EQ(diff.first, before.end())
            << c.what << ": the window changed at offset " << (diff.first - before.begin());
        EXPECT_EQ(zrMXI_GetElfEp(), 0u) << c.what;
    }
}

TEST_F(Boot, CommandLinesFileNamesAndPlatform) {
    ElfImage img = ControllerImage();
    const std::string file = Write(img.Build());
    EXPECT_EQ(Load({"-vn", file, file}), 100) << "two file arguments";
    EXPECT_EQ(Load({"-o", "x", file}), 100);
    EXPECT_EQ(Load({"-vq", file}), 100);
    unsetenv("bootfile");
    EXPECT_EQ(Load({"-vn"}), 10);
    EXPECT_EQ(Text(), "\nmissing file name and $bootfile not set");
    setenv("bootfile", file.c_str(), 1);
    EXPECT_EQ(Load({"-vn"}), 0) << Text();
    unsetenv("bootfile");
    EXPECT_EQ(Load({"-vn", std::string(300, 'x')}), 10);
    const std::string missing = (dir_ / "missing.elf").string();
    EXPECT_EQ(Load({"-vn", missing}), 11);
    EXPECT_EQ(Text(), missing);

    // The platform symbol is not sought with skipCheck or for a "pmon.elf" image.
    img.globals = {"main"};
    const std::string other = Write(img.Build(), "other.elf");
    EXPECT_EQ(Load({"-vn", other}), 14);
    EXPECT_EQ(Load({"-vn", other}, 1), 0) << Text();
    const std::string pmon = Write(img.Build(), "upPMON.Elf");
    EXPECT_EQ(Load({"-vn", pmon}), 0) << Text();

    // An entry outside the unmapped segments loads, but gives no entry address.
    ElfImage odd = ControllerImage();
    odd.entry = 0x00400000;
    EXPECT_EQ(Load({"-vn", Write(odd.Build(), "odd.elf")}), 0) << Text();
    EXPECT_EQ(zrMXI_GetElfEp(), 0u);
}

TEST_F(Boot, MessagesStayInsideTheCallersBuffer) {
    ElfImage img = ControllerImage();
    img.bad_names = 3000;  // two messages for each
    const std::string file = Write(img.Build());
    std::memset(text_, 0xEE, sizeof text_);
    std::vector<char*> argv;
    std::string a0 = "PCIBOOT", a1 = "-v";
    std::string a2 = file;
    argv = {a0.data(), a1.data(), a2.data()};
    EXPECT_EQ(zr_ElfFileLoad(0, 3, argv.data(), text_, 0), 0);
    EXPECT_EQ(std::strlen(text_), static_cast<std::size_t>(ZR_LOADER_TEXT_SIZE - 1));
    for (std::size_t i = ZR_LOADER_TEXT_SIZE; i < sizeof text_; ++i)
        ASSERT_EQ(static_cast<unsigned char>(text_[i]), 0xEE)
            << "written beyond the buffer at " << i;
    EXPECT_NE(Text().find("\ncorrupt string pointer (1)"), std::string::npos);
}

// ---- The boot sequence against a card of the test process
// -----------------------------------------

class BootSequence : public Boot {
  protected:
    BootSequence() {
        board_->Silent(false);
        ZmuOsInfo info;
        EXPECT_EQ(zmuinit2(&info), 0);  // the card's mailbox
    }
    std::string ConsoleInput() {
        const zmu::wire::MxiConsole& c = board_->mxi().console;
        return std::string(c.inbuf, static_cast<std::size_t>(std::max(0, c.incount)));
    }
    std::uint32_t Resets() { return vc::word(board_->regs().reset_request).load(); }
};

TEST_F(BootSequence, LoadsResetsAndStartsTheImageThroughTheMonitor) {
    ElfImage img = ControllerImage();
    const std::string file = Write(img.Build());
    const std::uint32_t resets = Resets();
    // The card answers the option probe as unknown (-1): no option functions, so a full boot.
    ASSERT_EQ(zrMXI_BootFile(0, file.c_str(), text_, 0), 0) << Text();
    EXPECT_EQ(Resets(), resets + 1);
    EXPECT_EQ(board_->regs().boot_value, vc::kBootNormal);
    EXPECT_EQ(ConsoleInput(), "g 80100000\r");
    EXPECT_EQ(std::memcmp(Ram() + 0x100000, img.segments[0].data.data(), 0x1200), 0);
    bool probed = false, warned = false;
    for (const Received& r : board_->received()) {
        probed = probed || r.number == 2500;
        warned = warned || (probed && r.number == 1011);
    }
    EXPECT_TRUE(warned) << "the option probe, then 1011 before the reset";

    // BootFile and BootFileNPC: no text; the platform check only for BootFile.
    img.globals = {"main"};
    const std::string other = Write(img.Build(), "other.elf");
    EXPECT_EQ(BootFile(other.c_str()), 14);
    EXPECT_EQ(BootFileNPC(other.c_str()), 0);
    // An entry outside the unmapped segments: loaded, but nothing to start.
    ElfImage odd = ControllerImage();
    odd.entry = 0x00400000;
    EXPECT_EQ(zrMXI_BootFile(0, Write(odd.Build(), "odd.elf").c_str(), text_, 0), 15);
}

// Software that answers the probe boots itself: the reset is the whole boot, which succeeds
// (the boot dialog reports anything but 0 as a failed boot).
TEST_F(BootSequence, SoftwareThatAnswersTheProbeIsOnlyResetAndTheBootSucceeds) {
    board_->On(2500, [](Command& c) { c.ReplyInt(1); });
    const std::string file = Write(ControllerImage().Build());
    const std::uint32_t resets = Resets();
    EXPECT_EQ(zrMXI_BootFile(0, file.c_str(), text_, 0), 0);
    EXPECT_EQ(BootFile(file.c_str()), 0);
    EXPECT_EQ(Resets(), resets + 2) << "reset all the same";
    EXPECT_EQ(ConsoleInput(), "") << "no monitor command";
    EXPECT_EQ(Ram()[0x100000], 0) << "no image loaded";
    for (const Received& r : board_->received()) EXPECT_NE(r.number, 1011);
}

TEST_F(BootSequence, AKernelThatDoesNotAnswerAfterTheStartIsAFailure) {
    const std::string file = Write(ControllerImage().Build());
    board_->Silent(true);
    EXPECT_EQ(zrMXI_BootFile(0, file.c_str(), text_, 0), 32) << Text();
    EXPECT_EQ(ConsoleInput(), "g 80100000\r");
}

// ---- The board flash through the RAM window in flash mode
// ----------------------------------------

class BootFlash : public Boot {
  protected:
    void UseChip(const char* name, std::uint32_t fault = 0) {
        std::memset(board_->regs().flash_chip, 0, sizeof board_->regs().flash_chip);
        std::strncpy(board_->regs().flash_chip, name, sizeof board_->regs().flash_chip - 1);
        vc::word(board_->regs().flash_fault).store(fault);
    }
    // The flash's contents as the board keeps them.
    std::span<std::uint8_t> Contents(std::uint32_t size) {
        if (!card_) card_.emplace(vc::Card::open(cards_[0]));
        return card_->map_flash(size);
    }
    std::optional<vc::Card> card_;
};

TEST_F(BootFlash, FlashModeErasesProgramsAndVerifiesTheImage) {
    UseChip("29LV650");
    zr_LocalCpuSoftReset2(0, 31);
    ASSERT_EQ(vc::word(board_->regs().window_mode).load(), vc::kWindowFlash);
    std::span<std::uint8_t> flash = Contents(16u << 20);
    std::fill(flash.begin(), flash.end(), 0x00);
    char text[ZR_LOADER_TEXT_SIZE];
    ASSERT_EQ(zr_FlashEraseDevice(0, text), 0) << text;
    EXPECT_EQ(std::count(flash.begin(), flash.end(), 0xFF), static_cast<long>(flash.size()));

    ElfImage img = ControllerImage();
    const std::string file = Write(img.Build());
    ASSERT_EQ(Load({"-f", file}), 0) << Text();
    EXPECT_NE(Text().find("\nFlash-Infos:\n    name    = AMD Am29LV650\n    base    = 0x0\n    "
                          "size    = 0x1000000"),
              std::string::npos)
        << Text();
    EXPECT_NE(Text().find("Result of flash_programbytes: 0\n"), std::string::npos) << Text();
    EXPECT_EQ(Text().find("Entry address"), std::string::npos);
    // Read-only segments first from 0x1FC00000 (modulo the flash size), each after the last.
    EXPECT_EQ(std::memcmp(flash.data() + 0xC00000, img.segments[0].data.data(), 0x1200), 0);
    EXPECT_EQ(std::memcmp(flash.data() + 0xC01200, img.segments[1].data.data(), 0x340), 0);
    EXPECT_EQ(std::memcmp(flash.data() + 0xC01540, img.segments[2].data.data(), 0x100), 0);

    ASSERT_EQ(Load({"-fc", file}), 0) << Text();
    EXPECT_NE(Text().find("Result of flash verify: ok.\n"), std::string::npos) << Text();
    flash[0xC00010] &= 0x7F;
    EXPECT_EQ(Load({"-fc", file}), 16) << Text();
    EXPECT_NE(Text().find("[Offset, Index, expected, found] 0X00C00010, 16, "), std::string::npos)
        << Text();

    // Sector 0xC0 of 64 KiB chip sectors: the window sector at 0xC00000 (2 x 64 KiB).
    ASSERT_EQ(zr_FlashEraseSector(0, 0xC0, text), 0) << text;
    EXPECT_EQ(flash[0xC00000], 0xFF);
    EXPECT_EQ(flash[0xC1FFFF], 0xFF);

    // Back to RAM mode: no flash answers in the window.
    zr_LocalCpuSoftReset2(0, 0);
    EXPECT_EQ(zr_FlashEraseDevice(0, text), -1);
    EXPECT_EQ(Load({"-f", file}), 200) << Text();
    EXPECT_NE(Text().find("\nNo flash on this target!"), std::string::npos) << Text();
}

TEST_F(BootFlash, AChipThatNeverReportsReadyEndsWithAnError) {
    for (const char* chip : {"29LV650", "28F016SA"}) {
        UseChip(chip, vc::kFlashNeverReady);
        zr_LocalCpuSoftReset2(0, 31);
        char text[ZR_LOADER_TEXT_SIZE];
        EXPECT_EQ(zr_FlashEraseSector(0, 1, text), -5) << chip << "\n" << text;
        EXPECT_NE(std::string(text).find("TIMEOUT @"), std::string::npos) << text;
    }
}

}  // namespace

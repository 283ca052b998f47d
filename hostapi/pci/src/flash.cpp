/*
 * Drives a pair of identical flash chips that share a 32-bit bus, one in each half of a word: it
 * identifies, erases, programs and reads them. GetFlashCookie has to succeed first, as it fills
 * the single global cookie with the table row and sector map the operations work from. Program
 * keeps writes of up to three bytes in a one-word cache and cuts longer ones into sector jobs,
 * which are checked and merged before they are erased and written with the AMD or Intel type
 * commands. Cookie, cache, debug budget and text target are globals without locking, so one flash
 * is handled at a time.
 */
#include "flash.h"

#include <algorithm>
#include <cstdarg>
#include <new>

#include "zmu/board/regblock.h"

namespace zmu::zmut5::flash {

namespace {

// ---- Tables ------------------------------------------------------------------------------------

constexpr BootBlock U = kUniform, T = kTopBoot, B = kBottomBoot;

// The known chips, in the order they are looked up (the first matching row wins).
constexpr ChipRow kChips[] = {
    {"29F200T", 0x01, 0x57, T, 0x40000, 0x10000, 0x120, 0, 0},
    {"29F200B", 0x01, 0x51, B, 0x40000, 0x10000, 0x120, 0, 0},
    {"29F400T", 0x01, 0x23, T, 0x80000, 0x10000, 0x120, 0, 0},
    {"29F400B", 0x01, 0xAB, B, 0x80000, 0x10000, 0x120, 0, 0},
    {"29F800T", 0x01, 0xD6, T, 0x100000, 0x10000, 0x120, 0, 0},
    {"29F900B", 0x01, 0x58, B, 0x100000, 0x10000, 0x120, 0, 0},
    {"29F400T", 0x20, 0xD5, T, 0x80000, 0x10000, 0x120, 0, 0},
    {"29F400B", 0x20, 0xD6, B, 0x80000, 0x10000, 0x120, 0, 0},
    {"29W640FT", 0x20, 0xED, T, 0x800000, 0x10000, 0x1E0, 0, 0},
    {"58FVT160", 0x98, 0xC2, T, 0x200000, 0x10000, 0x1E0, 0, 0},
    {"58FVB160", 0x98, 0x43, B, 0x200000, 0x10000, 0x1E0, 0, 0},
    {"58FVT641", 0x98, 0x93, T, 0x800000, 0x10000, 0x1E0, 0, 0},
    {"58FVB641", 0x98, 0x94, B, 0x800000, 0x10000, 0x1E0, 0, 0},
    {"58FVM6T2A", 0x98, 0x7E, T, 0x800000, 0x10000, 0x9E0, 0, 0x10},
    {"58FVM6B2A", 0x98, 0x7E, B, 0x800000, 0x10000, 0x9E0, 0, 0x12},
    {"28F200T", 0x89, 0x74, T, 0x40000, 0x20000, 0x8, 0, 0},
    {"28F200B", 0x89, 0x75, B, 0x40000, 0x20000, 0x8, 0, 0},
    {"28F400T", 0x89, 0x70, T, 0x80000, 0x20000, 0x8, 0, 0},
    {"28F400B", 0x89, 0x71, B, 0x80000, 0x20000, 0x8, 0, 0},
    {"28F800T", 0x89, 0x9C, T, 0x100000, 0x20000, 0x8, 0, 0},
    {"28F800B", 0x89, 0x9D, B, 0x100000, 0x20000, 0x8, 0, 0},
    {"28F016SA", 0x89, 0xA0, U, 0x200000, 0x10000, 0x118, 0, 0},
    {"28F160S", 0xB0, 0xD0, U, 0x200000, 0x10000, 0x118, 0, 0},
    {"28F320S", 0xB0, 0xD4, U, 0x400000, 0x10000, 0x118, 0, 0},
    {"28F320J", 0x89, 0x16, U, 0x400000, 0x20000, 0x118, 0, 0},
    {"28F640J", 0x89, 0x17, U, 0x800000, 0x20000, 0x118, 0, 0},
    {"28LF400T", 0x2C, 0x70, T, 0x80000, 0x20000, 0x8, 0, 0},
    {"28LF400B", 0x2C, 0x71, B, 0x80000, 0x20000, 0x8, 0, 0},
    {"28SF400T", 0x2C, 0x78, T, 0x80000, 0x20000, 0x8, 0, 0},
    {"28SF400B", 0x2C, 0x79, B, 0x80000, 0x20000, 0x8, 0, 0},
    {"28F016SU", 0xB0, 0x88, U, 0x200000, 0x10000, 0x208, 0, 0},
    {"28F160T", 0xB0, 0x48, T, 0x200000, 0x10000, 0x88, 0, 0},
    {"28F160B", 0xB0, 0x49, B, 0x200000, 0x10000, 0x88, 0, 0},
    {"28F800B", 0xB0, 0x4B, B, 0x100000, 0x10000, 0x88, 0, 0},
    {"29LV400B", 0x01, 0xBA, B, 0x80000, 0x10000, 0x160, 0, 0},
    {"29LV800B", 0x01, 0x5B, B, 0x100000, 0x10000, 0x160, 0, 0},
    {"29LV800T", 0x01, 0xDA, T, 0x100000, 0x10000, 0x160, 0, 0},
    {"29LV160B", 0x01, 0x49, B, 0x200000, 0x10000, 0x160, 0, 0},
    {"29LV160T", 0x01, 0xC4, T, 0x200000, 0x10000, 0x160, 0, 0},
    {"29LV650", 0x01, 0xD7, U, 0x800000, 0x10000, 0x960, 0, 0x10},
    {"29LV651", 0x01, 0xD7, U, 0x800000, 0x10000, 0x960, 0, 0x00},
    {"29DL161T", 0x01, 0x36, T, 0x200000, 0x10000, 0x1E0, 0x80000, 0},
    {"29DL161B", 0x01, 0x39, B, 0x200000, 0x10000, 0x1E0, 0x80000, 0},
    {"29DL162T", 0x01, 0x2D, T, 0x200000, 0x10000, 0x1E0, 0x40000, 0},
    {"29DL162B", 0x01, 0x2E, B, 0x200000, 0x10000, 0x1E0, 0x40000, 0},
    {"29DL163T", 0x01, 0x28, T, 0x200000, 0x10000, 0x1E0, 0x80000, 0},
    {"29DL163B", 0x01, 0x2B, B, 0x200000, 0x10000, 0x1E0, 0x80000, 0},
    {"29DL164T", 0x01, 0x33, T, 0x200000, 0x10000, 0x1E0, 0x100000, 0},
    {"29DL164B", 0x01, 0x35, B, 0x200000, 0x10000, 0x1E0, 0x100000, 0},
    {"29DL321T", 0x01, 0x5D, T, 0x400000, 0x10000, 0x1E0, 0x80000, 0},
    {"29DL321B", 0x01, 0x5E, B, 0x400000, 0x10000, 0x1E0, 0x80000, 0},
    {"29DL322T", 0x01, 0x55, T, 0x400000, 0x10000, 0x1E0, 0x80000, 0},
    {"29DL322B", 0x01, 0x56, B, 0x400000, 0x10000, 0x1E0, 0x80000, 0},
    {"29DL323T", 0x01, 0x50, T, 0x400000, 0x10000, 0x1E0, 0x100000, 0},
    {"29DL323B", 0x01, 0x53, B, 0x400000, 0x10000, 0x1E0, 0x100000, 0},
    {"29DL324T", 0x01, 0x5C, T, 0x400000, 0x10000, 0x1E0, 0x200000, 0},
    {"29DL324B", 0x01, 0x5F, B, 0x400000, 0x10000, 0x1E0, 0x200000, 0},
};

// The name is a prefix that Info puts directly before the chip name, so "Toshiba TC" and
// "58FVT160" give "Toshiba TC58FVT160".
struct ManufacturerRow {
    std::uint8_t id;
    const char* name;
};
constexpr ManufacturerRow kManufacturers[] = {
    {0x01, "AMD Am"}, {0x04, "Fujitsu"},        {0x1F, "Atmel AT"}, {0x2C, "Micron MT"},
    {0x89, "Intel"},  {0x20, "SGS Thomson ST"}, {0xB0, "Sharp LH"}, {0x98, "Toshiba TC"},
};

constexpr std::uint8_t kAmd = 0x01;
constexpr std::uint8_t kFujitsu = 0x04;

// ---- Commands ----------------------------------------------------------------------------------

constexpr std::uint32_t Both(std::uint32_t v) {
    return v | v << 16;
}  // fromgroup

// The unlock addresses count 32-bit words, and Wr turns them into byte offsets: 0x5555 becomes
// 0x15554.
constexpr std::uint32_t kUnlockWord1 = 0x5555;
constexpr std::uint32_t kUnlockWord2 = 0x2AAA;
constexpr std::uint32_t kReadyBits = Both(0x80);
constexpr std::uint32_t kIntelErrorBits = Both(0x38);
constexpr std::uint32_t kErased = 0xFFFFFFFFu;
// Flags of the cookie while a chip is being identified: unlock before every reset (0x2) and a
// pause after the reset and the identifier command (0x4).
constexpr std::uint32_t kProbeFlags = 0x6;
// These two bits matter only during the probe. GetFlashCookie replaces the flags with those of the
// table row, and no row in kChips has 0x2 or 0x4 set.
constexpr std::uint32_t kUnlockBeforeReset = 0x2;
constexpr std::uint32_t kPauses = 0x4;
constexpr int kDebugBudget = 10000;
constexpr int kDebugFloor = 1000;

// ---- State -------------------------------------------------------------------------------------

struct Cookie {
    board::RegBlock* window = nullptr;
    const ChipRow* device = nullptr;
    const char* manufacturer = nullptr;
    std::uint32_t chip_size = 0;
    std::uint32_t sector_size = 0;
    std::uint32_t flags = 0;
    int bank_shift = 0;
    std::uint32_t total = 0;
    std::vector<Sector> map;
    std::vector<std::uint8_t> protection;  // one byte per sector, read once
    bool protection_read = false;
};

// One word whose new bytes have not been written to the flash yet. The window is kept with it so
// that FlushCache can tell whether the cookie still refers to the same flash.
struct WordCache {
    bool full = false;
    board::RegBlock* window = nullptr;
    std::uint32_t offset = 0;  // aligned
    std::uint32_t value = 0;
    int mode = 0;
};

Cookie g_cookie;
WordCache g_cache;
int g_debug_budget = kDebugBudget;
TextBuffer* g_text = nullptr;

// Debug text stops once less than kDebugFloor of the budget is left, and only ResetDriverState
// refills it. Messages are charged at their untruncated length, even when no text target is set.
// The arguments are evaluated in any case, so a RdAt among them is still a bus cycle.
__attribute__((format(printf, 1, 2))) void Dbg(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n <= 0 || g_debug_budget < kDebugFloor) return;
    if (g_text != nullptr) g_text->append(line);
    g_debug_budget -= n;
}

// ---- Bus cycles --------------------------------------------------------------------------------

std::uint32_t RdAt(std::uint32_t offset) {
    return g_cookie.window->read32(offset);
}
void WrAt(std::uint32_t offset, std::uint32_t v) {
    g_cookie.window->write32(offset, v);
}
std::uint32_t Rd(std::uint32_t word) {
    return RdAt(word * 4);
}
void Wr(std::uint32_t word, std::uint32_t v) {
    WrAt(word * 4, v);
}

void Pause() {
    if ((g_cookie.flags & kPauses) == 0) return;
    // Being volatile keeps the compiler from removing the otherwise empty delay loop.
    volatile int rounds = 0;
    while (rounds < 1'000'000) rounds = rounds + 1;
}

void Unlock() {
    Wr(kUnlockWord1, Both(0xAA));
    Wr(kUnlockWord2, Both(0x55));
}

// The flags decide what is sent here: while probing, the unlock cycles come first and a pause
// follows, but after identification only the 0xF0 write remains.
void ResetToRead() {
    if (g_cookie.flags & kUnlockBeforeReset) Unlock();
    Wr(kUnlockWord1, Both(0xF0));
    Pause();
}

// The identifier mode (step 2 of the identification), the command written at `id_word`.
void EnterIdentifierMode(std::uint32_t id_word) {
    ResetToRead();
    Wr(0, Both(0xFF));
    Wr(0, Both(0x50));
    Unlock();
    Wr(id_word, Both(0x90));
    Pause();
}

// Must follow each EnterIdentifierMode once the ids are read; until then reads return identifier
// data instead of the stored contents.
void LeaveIdentifierMode() {
    ResetToRead();
    Wr(0, Both(0xFF));
    Wr(0, Both(0x50));
}

// Both halves must agree, as they do in 0x00890089. A word such as 0x00890001 means that the two
// chips differ or that no chip pair answered.
bool SameInBothChips(std::uint32_t v) {
    return v == (v & 0xFFFFu) * 0x10001u;
}

// The extended id counts only for rows with kFlagExtendedId. 29LV650 and 29LV651, for example,
// share maker and device id and differ in the extended id, 0x10 against 0x00. Chips that answer
// with kFujitsu are looked up among the kAmd rows. Returns null if no row fits.
const ChipRow* FindRow(std::uint32_t manufacturer, std::uint32_t device, std::uint32_t extended) {
    for (const ChipRow& row : kChips) {
        const bool maker = manufacturer == row.manufacturer ||
                           (manufacturer == kFujitsu && row.manufacturer == kAmd);
        if (!maker || device != row.device) continue;
        if ((row.flags & kFlagExtendedId) && extended != row.extended_id) continue;
        return &row;
    }
    return nullptr;
}

// The base-2 logarithm of the chip size, so 0x80000 gives 19. Sizes that are not a power of two
// from 1 << 16 upwards fall back to 20.
int BankShift(std::uint32_t size) {
    for (int n = 16; n < 32; ++n)
        if ((1u << n) == size) return n;
    return 20;
}

// ---- Sectors and protection --------------------------------------------------------------------

int SectorIndex(std::uint32_t offset) {
    for (std::size_t i = 0; i < g_cookie.map.size(); ++i)
        if (offset >= g_cookie.map[i].offset &&
            offset - g_cookie.map[i].offset < g_cookie.map[i].size)
            return static_cast<int>(i);
    return -1;
}

// Waits until both chips' status shows ready (Intel type); -5 after `limit` reads.
int WaitReady(std::uint32_t offset, std::uint32_t limit, std::uint32_t& status) {
    for (std::uint32_t n = 0; n < limit; ++n) {
        status = RdAt(offset);
        if ((status & kReadyBits) == kReadyBits) return kOk;
    }
    Dbg("TIMEOUT @%x (want %x poll %x)\n", offset, kReadyBits, status);
    // Puts the chips back into array reading, since they would otherwise go on answering reads
    // with their status.
    WrAt(offset, Both(0xFF));
    return kChipError;
}

// Returns 1 for a protected sector and 0 for an unprotected one, or for a chip whose flags offer
// no way to ask. Both methods switch the chips out of array reading and restore it through
// LeaveIdentifierMode, so this must not run in the middle of another command sequence.
std::uint8_t ReadSectorState(const Sector& s) {
    const std::uint32_t word = s.offset / 4;
    if (g_cookie.flags & kFlagProtectWord2) {
        const std::uint32_t id_word =
            (g_cookie.flags & kFlagSmallBoot) ? (word & ~0x7FFFu) + kUnlockWord1 : kUnlockWord1;
        EnterIdentifierMode(id_word);
        const std::uint32_t v = Rd(word + 2);
        LeaveIdentifierMode();
        // Bit 0 of each half belongs to one chip, and one protected chip is enough to make the
        // whole sector protected.
        return (v & 0x00010001u) != 0 ? 1 : 0;
    }
    if (g_cookie.flags & kFlagBlockStatus) {
        for (std::uint32_t c : {0xFFu, 0x97u, 0xD0u, 0x71u}) Wr(0, Both(c));
        std::uint32_t status = 0;
        std::uint8_t state = 1;  // a chip whose status never gets ready counts as protected
        for (std::uint32_t n = 0; n < kProgramPolls; ++n) {
            status = Rd(2);
            if ((status & kReadyBits) == kReadyBits) {
                // Here a set bit means unprotected, so both chips must show 0x40 for the sector to
                // count as writable.
                state = (Rd(word + 1) & Both(0x40)) == Both(0x40) ? 0 : 1;
                break;
            }
        }
        LeaveIdentifierMode();
        return state;
    }
    return 0;
}

// The first query reads the state of all sectors and later ones use the stored bytes until
// GetFlashCookie builds a new cookie. A negative index counts as protected, which keeps callers
// from using it on the map.
bool SectorProtected(int index) {
    if (index < 0) return true;
    if (!g_cookie.protection_read) {
        g_cookie.protection.clear();
        for (const Sector& s : g_cookie.map) g_cookie.protection.push_back(ReadSectorState(s));
        g_cookie.protection_read = true;
    }
    return g_cookie.protection[static_cast<std::size_t>(index)] != 0;
}

// ---- Polling and the chip operations -----------------------------------------------------------

int PollTimeout(std::uint32_t offset, std::uint32_t want, std::uint32_t v) {
    Dbg("TIMEOUT @%x (want %x poll %x)\n", offset, want, v);
    WrAt(offset, Both(0xF0));
    return kChipError;
}

// AMD type: reads the word until each chip's bit 7 equals the wanted one, then checks the value.
int PollAmd(std::uint32_t offset, std::uint32_t want, std::uint32_t limit) {
    bool done[2] = {false, false};
    bool timeout_pending[2] = {false, false};
    std::uint32_t v = 0;
    for (std::uint32_t n = 0; !(done[0] && done[1]); ++n) {
        if (n >= limit) return PollTimeout(offset, want, v);
        v = RdAt(offset);
        for (int c = 0; c < 2; ++c) {
            if (done[c]) continue;
            const std::uint32_t half = v >> (16 * c), wanted = want >> (16 * c);
            if ((half & 0x80) == (wanted & 0x80))
                done[c] = true;
            else if (timeout_pending[c])
                return PollTimeout(offset, want, v);
            else if (half & 0x20)
                timeout_pending[c] = true;
        }
    }
    // Bit 7 alone does not prove that the other bits are right, so the complete word is read again
    // and compared.
    v = RdAt(offset);
    if (v != want) {
        Dbg("POLL ERROR @%x (want %x got %x)\n", offset, want, v);
        return kChipError;
    }
    return kOk;
}

// Intel type: the end of an erase or program at `offset`, then its status and the value there.
int FinishIntel(std::uint32_t offset, std::uint32_t want, std::uint32_t limit) {
    std::uint32_t status = 0;
    if (int r = WaitReady(offset, limit, status)) return r;
    // Array reading has to be restored before the value is compared, because until then the chips
    // answer with status.
    WrAt(offset, Both(0xFF));
    if (status & kIntelErrorBits) {
        // The error bits stay set in the chip until this command clears them, and would otherwise
        // make the next operation look failed as well.
        WrAt(offset, Both(0x50));
        Dbg("PROG ERR @%x (want %x poll %x got %x)\n", offset, want, status, RdAt(offset));
        return kChipError;
    }
    const std::uint32_t v = RdAt(offset);
    if (v != want) {
        Dbg("POLL ERROR @%x (want %x got %x)\n", offset, want, v);
        return kChipError;
    }
    return kOk;
}

// The chip type flag selects the command sequence; a chip with neither flag gives kNotPossible
// without a write. Protection is not tested here, so callers have to ask SectorProtected first.
int EraseAt(const Sector& s) {
    if (g_cookie.flags & kFlagIntel) {
        WrAt(s.offset, Both(0x20));
        WrAt(s.offset, Both(0xD0));
        return FinishIntel(s.offset, kErased, kSectorErasePolls);
    }
    if (g_cookie.flags & kFlagAmd) {
        Unlock();
        Wr(kUnlockWord1, Both(0x80));
        Unlock();
        WrAt(s.offset, Both(0x30));
        return PollAmd(s.offset, kErased, kSectorErasePolls);
    }
    return kNotPossible;
}

// Writes one word, half to each chip, and waits for the result. Programming can only clear bits,
// so the caller must have erased the sector if the value needs a bit that is 0 now.
int ProgramWord(std::uint32_t offset, std::uint32_t value) {
    if (g_cookie.flags & kFlagIntel) {
        WrAt(offset, Both(0x40));
        WrAt(offset, value);
        return FinishIntel(offset, value, kProgramPolls);
    }
    if (g_cookie.flags & kFlagAmd) {
        Unlock();
        Wr(kUnlockWord1, Both(0xA0));
        WrAt(offset, value);
        return PollAmd(offset, value, kProgramPolls);
    }
    return kNotPossible;
}

// Little endian, independent of the host: the bytes 78 56 34 12 give 0x12345678. The last byte is
// cast before the shift to keep it out of the sign bit of an int.
std::uint32_t Load32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// ---- Programming -------------------------------------------------------------------------------

struct SectorJob {
    std::uint32_t sector;  // index in the map
    std::uint32_t offset;
    std::vector<std::uint8_t> data;  // the new bytes of [offset, offset + size)
    bool erase = false;
};

// True if some bit has to go from 0 to 1, which only an erase can do. Going from 0xF0 to 0x30
// needs none, from 0x30 to 0xF0 does. Offset and size must be multiples of 4, as whole words are
// loaded.
bool NeedsErase(std::uint32_t offset, const std::vector<std::uint8_t>& data) {
    for (std::size_t i = 0; i < data.size(); i += 4)
        if (Load32(data.data() + i) & ~RdAt(offset + static_cast<std::uint32_t>(i))) return true;
    return false;
}

// The job of one sector; kOk, or the status that stops the whole program call.
int BuildItem(std::uint32_t index, std::uint32_t offset, const std::uint8_t* data,
              std::uint32_t length, int mode, SectorJob& item) {
    const Sector& s = g_cookie.map[index];
    // Comes before the flash is compared, as the first protection query switches the chips to
    // identifier or status mode and back.
    if (SectorProtected(static_cast<int>(index))) return kProtected;
    item.sector = index;
    item.offset = offset;
    item.data.assign(data, data + length);
    item.erase = NeedsErase(offset, item.data);
    const bool whole = offset == s.offset && length == s.size;
    // A job that covers the whole sector may erase without kModeMayErase, since no neighbouring
    // data would be lost.
    if (whole || !item.erase) return kOk;
    if ((mode & kModeMayErase) == 0) return kNeedsErase;
    std::vector<std::uint8_t> merged;
    try {
        merged.resize(s.size);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    // The erase will wipe the whole sector, so its present contents are fetched first and the new
    // bytes laid over them. For a sector at 0x20000 and data for 0x30000, the copy starts at index
    // 0x10000 of the merged buffer.
    Read(s.offset, merged.data(), s.size);
    std::copy(data, data + length, merged.begin() + (offset - s.offset));
    Dbg("merging 0x%x-0x%x into sector at 0x%x-0x%x\n", offset, offset + length, s.offset,
        s.offset + s.size);
    item.offset = s.offset;
    item.data = std::move(merged);
    item.erase = NeedsErase(item.offset, item.data);
    return kOk;
}

int RunItem(const SectorJob& item) {
    const std::uint32_t end = item.offset + static_cast<std::uint32_t>(item.data.size());
    // Used for the debug text only. Offsets span both chips, hence the extra shift by one; with a
    // chip size of 0x100000 the shift is 21.
    const int bank = static_cast<int>(item.offset >> (g_cookie.bank_shift + 1));
    Dbg("program %06x-%06x (bank %d addr 0x%x emsk 0x%x) ...", item.offset, end, bank, item.offset,
        item.erase ? 1u : 0u);
    int status = kOk;
    if (item.erase) {
        Dbg("erase sector [col %d-%d] at %06x ...\n", 0, 1, g_cookie.map[item.sector].offset);
        status = EraseAt(g_cookie.map[item.sector]);
    }
    // Stops at the first word that fails. Words that already hold their value are skipped, so
    // after an erase those that should be 0xFFFFFFFF cost only a read.
    for (std::size_t i = 0; status == kOk && i < item.data.size(); i += 4) {
        const std::uint32_t at = item.offset + static_cast<std::uint32_t>(i);
        const std::uint32_t value = Load32(item.data.data() + i);
        if (value != RdAt(at)) status = ProgramWord(at, value);
    }
    Dbg("done (%d)\n", status);
    return status;
}

// Programs whole words: one job per sector, all built before anything is written.
int ProgramAligned(std::uint32_t offset, const std::uint8_t* data, std::uint32_t length, int mode) {
    std::vector<SectorJob> items;
    for (std::uint32_t done = 0; done < length;) {
        const int index = SectorIndex(offset + done);
        if (index < 0) return kProtected;
        const Sector& s = g_cookie.map[static_cast<std::size_t>(index)];
        // Cuts the range at the sector's end: with 0x20000-byte sectors, 8 bytes at 0x1FFFC become
        // two jobs of 4 bytes.
        const std::uint32_t n = std::min(length - done, s.offset + s.size - (offset + done));
        SectorJob item;
        if (int r = BuildItem(static_cast<std::uint32_t>(index), offset + done, data + done, n,
                              mode, item))
            return r;
        items.push_back(std::move(item));
        done += n;
    }
    int result = kOk;
    // A failed sector does not hold back the ones after it; the last failure is what gets
    // returned.
    for (const SectorJob& item : items)
        if (int r = RunItem(item)) result = r;
    return result;
}

int FlushCache() {
    if (!g_cache.full) return kOk;
    // Cleared before the write, so a word that cannot be programmed is reported once and not tried
    // again on the next flush.
    g_cache.full = false;
    if (g_cache.window != g_cookie.window) return kOk;  // the flash it belonged to is gone
    Dbg("flush tiny cache to 0x%x\n", g_cache.offset);
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(g_cache.value >> (8 * i));
    return ProgramAligned(g_cache.offset, bytes, 4, g_cache.mode);
}

// Collects small writes so that several of them to one word cost a single program cycle. The word
// reaches the flash when a write to another word or a Program call of four or more bytes flushes
// it. Three bytes at 0x102 put two into the word at 0x100, flush it and put the third into the
// word at 0x104.
int CacheWrite(std::uint32_t offset, const std::uint8_t* data, std::uint32_t length, int mode) {
    while (length > 0) {
        const std::uint32_t aligned = offset & ~3u;
        if (g_cache.full && (g_cache.offset != aligned || g_cache.window != g_cookie.window))
            if (int r = FlushCache()) return r;
        if (!g_cache.full) {
            Dbg("fill tiny cache from 0x%x\n", aligned);
            // The word starts from the flash contents so that bytes nobody writes keep their
            // value. Its mode comes from the write that filled it, and later writes to the same
            // word do not change it.
            g_cache = {true, g_cookie.window, aligned, RdAt(aligned), mode & ~1};
        }
        const std::uint32_t n = std::min<std::uint32_t>(length, 4 - (offset & 3));
        Dbg("write %d bytes to tiny cache offs 0x%x\n", static_cast<int>(n), offset);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t shift = 8 * ((offset & 3) + i);
            g_cache.value =
                (g_cache.value & ~(0xFFu << shift)) | static_cast<std::uint32_t>(data[i]) << shift;
        }
        offset += n;
        data += n;
        length -= n;
    }
    return kOk;
}

// One partial word (head or tail) of an unaligned program call.
int ProgramPartialWord(std::uint32_t aligned, std::uint32_t at, const std::uint8_t* data,
                       std::uint32_t n, int mode) {
    // The sum is formed in 64 bits so that it cannot wrap near the top of the address range.
    if (static_cast<std::uint64_t>(aligned) + 4 > g_cookie.total) return kNotPossible;
    std::uint8_t bytes[4];
    const std::uint32_t v = RdAt(aligned);
    // Unpacks the word in the byte order that Load32 uses, so the bytes around the new ones are
    // written back unchanged.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
    std::copy(data, data + n, bytes + (at - aligned));
    return ProgramAligned(aligned, bytes, 4, mode);
}

}  // namespace

// ---- Tables and maps ---------------------------------------------------------------------------

std::span<const ChipRow> ChipTable() {
    return kChips;
}

const char* ManufacturerName(std::uint8_t id) {
    for (const ManufacturerRow& m : kManufacturers)
        if (m.id == id) return m.name;
    return "??? ";
}

// Builds the sectors of the chip pair in ascending order, without gaps, from offset 0. The sizes
// are worked out for one chip and doubled at the end. A top-boot chip of 0x80000 bytes with
// 0x10000 sectors and the three-piece boot block gets seven full sectors, then 0x8000, 0x2000,
// 0x2000 and 0x4000; in the map the last one is 0x8000 bytes at 0xF8000.
std::vector<Sector> SectorMap(const ChipRow& chip) {
    const std::uint32_t count = chip.size / chip.sector_size;
    std::vector<std::uint32_t> sizes;  // chip bytes, from the start
    if (chip.boot == kUniform) {
        sizes.assign(count, chip.sector_size);
    } else {
        // The boot block's pieces, from the boot end of the chip inwards.
        std::vector<std::uint32_t> pieces;
        if (chip.flags & kFlagSmallBoot)
            pieces.assign(7, 0x2000);
        else
            pieces = {0x4000, 0x2000, 0x2000};
        std::uint32_t used = 0;
        for (std::uint32_t p : pieces) used += p;
        // The boot pieces together replace exactly one normal sector, so the rest of it becomes a
        // piece of its own. Seven pieces of 0x2000 use 0xE000, which leaves another 0x2000 of a
        // 0x10000 sector.
        if (chip.sector_size > used) pieces.push_back(chip.sector_size - used);
        if (chip.boot == kBottomBoot) {
            sizes = pieces;
            sizes.insert(sizes.end(), count - 1, chip.sector_size);
        } else {
            sizes.assign(count - 1, chip.sector_size);
            sizes.insert(sizes.end(), pieces.rbegin(), pieces.rend());
        }
    }
    std::vector<Sector> map;
    std::uint32_t offset = 0;
    for (std::uint32_t s : sizes) {
        map.push_back({offset, 2 * s});
        offset += 2 * s;
    }
    return map;
}

// ---- Identification ----------------------------------------------------------------------------

TextTarget::TextTarget(TextBuffer& text) : previous_(g_text) {
    g_text = &text;
}
TextTarget::~TextTarget() {
    g_text = previous_;
}

// Replaces the global cookie, which also drops the stored protection states. If the chips are not
// recognised the cookie is left empty, so later operations return kNotPossible.
bool GetFlashCookie(board::RegBlock& window, FlashInfo* info) {
    g_cookie = Cookie{};
    // Window and flags have to be set before the first bus cycle, because the helpers take both
    // from the cookie.
    g_cookie.window = &window;
    g_cookie.chip_size = 1u << 20;
    g_cookie.bank_shift = 20;
    g_cookie.flags = kProbeFlags;

    EnterIdentifierMode(kUnlockWord1);
    const std::uint32_t m = Rd(0), d = Rd(1), x = Rd(3);
    Dbg("flash probe offs=%x: manuf@%x=%x devid@%x=%x xid@%x=%x\n", 0u, 0u, m, 4u, d, 12u, x);
    LeaveIdentifierMode();
    // Ordinary memory returns the same words with and without the identifier command. The ids
    // count only if at least one of the two words changes after leaving the mode.
    const bool answered = SameInBothChips(m) && SameInBothChips(d) && !(Rd(0) == m && Rd(1) == d);
    const ChipRow* row = answered ? FindRow(m & 0xFFFFu, d & 0xFFFFu, x & 0xFFFFu) : nullptr;
    if (row == nullptr) {
        g_cookie = Cookie{};
        return false;
    }
    g_cookie.device = row;
    g_cookie.manufacturer = ManufacturerName(static_cast<std::uint8_t>(m));
    g_cookie.flags = row->flags;
    g_cookie.chip_size = row->size;
    g_cookie.sector_size = row->sector_size;
    g_cookie.bank_shift = BankShift(row->size);
    g_cookie.total = 2 * row->size;
    g_cookie.map = SectorMap(*row);
    // Has to come after the map is built, since Info searches it and also triggers the reading of
    // the protection states.
    if (info != nullptr) Info(0, *info);
    return true;
}

// ---- Operations --------------------------------------------------------------------------------

int Info(std::uint32_t offset, FlashInfo& info) {
    info = FlashInfo{};
    if (g_cookie.device == nullptr) return kNotPossible;
    std::snprintf(info.name, sizeof info.name, "%s%s", g_cookie.manufacturer,
                  g_cookie.device->name);
    info.base = 0;
    info.size = g_cookie.total;
    info.mapbase = 0;
    info.unit = 4;
    info.maxssize = 2 * g_cookie.sector_size;
    const int index = SectorIndex(offset);
    if (index >= 0) {
        info.soffs = g_cookie.map[static_cast<std::size_t>(index)].offset;
        info.ssize = g_cookie.map[static_cast<std::size_t>(index)].size;
    }
    info.sprot = SectorProtected(index) ? 1 : 0;
    return kOk;
}

// Available for AMD type chips only. Word 0 is polled on behalf of the whole array, with the
// longer device limit.
int EraseDevice() {
    if (g_cookie.device == nullptr || (g_cookie.flags & kFlagAmd) == 0) return kNotPossible;
    Unlock();
    Wr(kUnlockWord1, Both(0x80));
    Unlock();
    Wr(kUnlockWord1, Both(0x10));
    return PollAmd(0, kErased, kDeviceErasePolls);
}

int EraseSector(std::uint32_t offset) {
    if (g_cookie.device == nullptr) return kNotPossible;
    const int index = SectorIndex(offset);
    // Also catches the index -1, so the map access below has a valid index.
    if (SectorProtected(index)) return kProtected;
    return EraseAt(g_cookie.map[static_cast<std::size_t>(index)]);
}

// Splits a longer range into a partial head word, whole words and a partial tail word, and writes
// the two partial words first. Ten bytes at 0x1001 give three for the word at 0x1000, three for
// the word at 0x1008 and then the full word at 0x1004. An error in one part ends the call, but
// parts already written stay written.
int Program(std::uint32_t offset, const std::uint8_t* data, std::uint32_t length, int mode) {
    if (g_cookie.device == nullptr || static_cast<std::uint64_t>(offset) + length > g_cookie.total)
        return kNotPossible;
    if (length <= 3) return CacheWrite(offset, data, length, mode);
    // Writes the earlier small writes first, so that they cannot overwrite the data of this call
    // later.
    if (int r = FlushCache()) return r;
    const std::uint32_t end = offset + length;
    const std::uint32_t head_end = std::min((offset + 3) & ~3u, end);
    const std::uint32_t tail_start = std::max(end & ~3u, head_end);
    if (head_end > offset) {
        Dbg("put %d bytes at end of line @ 0x%x\n", static_cast<int>(head_end - offset),
            offset & ~3u);
        if (int r = ProgramPartialWord(offset & ~3u, offset, data, head_end - offset, mode & ~1))
            return r;
    }
    if (end > tail_start) {
        Dbg("put %d bytes to start of line @ 0x%x\n", static_cast<int>(end - tail_start),
            tail_start);
        if (int r = ProgramPartialWord(tail_start, tail_start, data + (tail_start - offset),
                                       end - tail_start, mode))
            return r;
    }
    if (tail_start > head_end) {
        Dbg("program %d aligned bytes to @ 0x%x\n", static_cast<int>(tail_start - head_end),
            head_end);
        return ProgramAligned(head_end, data + (head_end - offset), tail_start - head_end, mode);
    }
    return kOk;
}

// Reads whole words and picks out the bytes, so offset and length need no alignment: two bytes at
// 0x103 take the top byte of one word and the bottom byte of the next. Bytes still waiting in the
// word cache are not included.
int Read(std::uint32_t offset, std::uint8_t* buffer, std::uint32_t length) {
    if (g_cookie.device == nullptr || static_cast<std::uint64_t>(offset) + length > g_cookie.total)
        return kNotPossible;
    for (std::uint32_t i = 0; i < length;) {
        const std::uint32_t at = offset + i, aligned = at & ~3u;
        const std::uint32_t v = RdAt(aligned);
        for (std::uint32_t b = at - aligned; b < 4 && i < length; ++b, ++i)
            buffer[i] = static_cast<std::uint8_t>(v >> (8 * b));
    }
    return kOk;
}

// Fills groups of three values, a number, a start and a length; the caller provides room for 24
// entries. Groups 1 and 2 join at 0x68000 and together end at 0x80000, where group 255 begins if
// the flash is larger than 0x800000. Unused entries stay 0.
int Layout(std::int32_t record[24]) {
    std::fill(record, record + 24, 0);
    const std::int32_t total = static_cast<std::int32_t>(g_cookie.total);
    const std::int32_t head[9] = {0, 0, total, 1, 0, 0x68000, 2, 0x68000, 0x18000};
    std::copy(head, head + 9, record);
    if (g_cookie.total > 0x800000) {
        record[12] = 255;
        record[13] = 0x80000;
        record[14] = total - 0x80000;
    }
    return kOk;
}

std::uint32_t TotalSize() {
    return g_cookie.total;
}
std::uint32_t ChipSectorSize() {
    return g_cookie.sector_size;
}

int FlashEraseDevice(board::RegBlock& window, TextBuffer& text) {
    TextTarget target(text);
    if (!GetFlashCookie(window)) return kNotPossible;
    return EraseDevice();
}

int FlashEraseSector(board::RegBlock& window, std::int32_t sector, TextBuffer& text) {
    text.clear();
    TextTarget target(text);
    if (!GetFlashCookie(window)) return kNotPossible;
    // The product is formed in 64 bits so that a negative or very large sector number is still
    // recognised by the range test instead of wrapping into a valid offset.
    const std::int64_t offset = static_cast<std::int64_t>(sector) * g_cookie.sector_size;
    if (offset < 0 || offset >= g_cookie.total) return kProtected;  // outside the flash
    return EraseSector(static_cast<std::uint32_t>(offset));
}

// A word still waiting in the cache is dropped without being written. The cookie and the text
// target stay as they are.
void ResetDriverState() {
    g_cache = WordCache{};
    g_debug_budget = kDebugBudget;
}

}  // namespace zmu::zmut5::flash

/*
 * Loads a 32-bit little-endian MIPS ELF image into the card's RAM window or its flash, or compares
 * it with what is there, and keeps the entry address for PCIBootGetEP. PCIBoot takes the
 * process-wide lock and resets the shared state, BootCommand parses the arguments and opens the
 * file, and a Loader made for that one load does the work. The Loader plans and checks the
 * segments before it writes the first one, then adds the symbol tables above them. Messages
 * collect in the caller's TextBuffer, while the outcome becomes a status code in MapResult.
 */
#include "elfload.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "flash.h"
#include "zmu/wire/elf32.h"
#include "zmu/files/files.h"

namespace zmu::zmut5::boot {

namespace elf = wire::elf;

namespace {

// Option flags.
constexpr std::uint32_t kOptS = 0x1, kOptB = 0x2, kOptE = 0x4, kOptFlash = 0x80,
                        kOptNoSymbols = 0x100, kOptSymbolsOnly = 0x200, kOptCompare = 0x800;
struct OptionRow {
    char letter;
    std::uint32_t flag;
};
constexpr OptionRow kOptions[] = {
    {'s', 0x1},           {'b', 0x2},
    {'e', 0x4},           {'a', 0x8},
    {'t', 0x10},          {'i', 0x20},
    {'v', 0x40},          {'f', kOptFlash},
    {'n', kOptNoSymbols}, {'y', kOptSymbolsOnly},
    {'w', 0x400},         {'c', kOptCompare},
};
constexpr char kOptionWithArgument = 'o';

constexpr std::size_t kNameCapacity = 263;  // characters of the loader's name buffer
// Drops the top three address bits, so the cached and uncached views of one location agree:
// 0x80001000 and 0xA0001000 both become 0x1000.
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFF;
// Physical address of the MIPS reset vector; the first segment that has to be moved into flash is
// placed here.
constexpr std::uint32_t kFlashBoot = 0x1FC00000;
// A RAM load must end at or below this physical address.
constexpr std::uint32_t kPromSpace = 0x1F000000;
constexpr int kMaxMismatches = 100;

// Loader results below the entry address.
enum class Outcome { entry, not_elf, invalid, platform, verify };
// The entry field has a meaning only with Outcome::entry; the failing outcomes leave it 0.
struct LoadResult {
    Outcome outcome;
    std::uint32_t entry = 0;
};

std::uint32_t g_entry = 0;  // entry address of the last load

// The parsed command line.
struct Command {
    std::uint32_t options = 0;
    std::string file;
};

// The usual getopt rules: option groups until "--" or the first argument that is not one.
std::optional<Command> ParseOptions(int argc, char** argv, int& first_operand) {
    Command c;
    int i = 1;
    for (; i < argc && argv[i] != nullptr; ++i) {
        const char* a = argv[i];
        // A lone "-" is an operand, not an empty option group.
        if (a[0] != '-' || a[1] == '\0') break;
        if (std::strcmp(a, "--") == 0) {
            // Steps over the "--" itself so that the operand index points at the file name.
            ++i;
            break;
        }
        // Letters can be grouped: "-fc" sets both the flash and the compare flag. One unknown
        // letter rejects the whole command line.
        for (const char* p = a + 1; *p != '\0'; ++p) {
            if (*p == kOptionWithArgument) return std::nullopt;  // counted as an error
            const auto row = std::find_if(std::begin(kOptions), std::end(kOptions),
                                          [p](const OptionRow& r) { return r.letter == *p; });
            if (row == std::end(kOptions)) return std::nullopt;
            c.options |= row->flag;
        }
    }
    // This runs after the loop so that the order of letters does not matter. Symbol tables go to
    // the RAM window, so a flash load turns them off: "-fe" ends as 0x180, flash plus no symbols.
    if (c.options & kOptFlash) c.options = (c.options & ~(kOptS | kOptB | kOptE)) | kOptNoSymbols;
    first_operand = i;
    return c;
}

std::uint32_t RoundUp(std::uint32_t v, std::uint32_t align) {
    // Alignments 0 and 1 both mean no alignment in ELF; returning early also avoids a division by
    // zero.
    if (align <= 1) return v;
    // The 64-bit sum cannot wrap before the division. For example, 0x1001 rounded to 16 gives
    // 0x1010.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(v) + align - 1) / align * align);
}

// Carries the state of a single load. Counters, plans and address limits build up and are not
// reset, so each load needs a new object and one call of Run. The file is borrowed and stays open;
// the caller closes it.
class Loader {
  public:
    Loader(std::FILE* file, TextBuffer& text, const Memory& memory, std::uint32_t options,
           std::uint32_t load_limit)
        : file_(file),
          text_(text),
          memory_(memory),
          options_(options),
          load_limit_(load_limit),
          table_top_(static_cast<std::uint32_t>(memory.ram.size())) {}

    LoadResult Run(const char* platform_symbol);

  private:
    struct Plan {
        // Points into phdrs_, which must not be resized once planning has begun.
        const elf::ProgramHeader* ph;
        std::uint32_t target;  // physical RAM address or flash offset
    };
    struct Table {
        const char* what;
        std::uint32_t file_offset;
        std::uint32_t size;
        std::uint32_t placed = 0;             // its place in the RAM window
        const std::uint8_t* bytes = nullptr;  // once read: in the window, or in `copy`
        std::vector<std::uint8_t> copy;
    };

    // True when any bit of the given flag is set.
    bool Has(std::uint32_t flag) const { return (options_ & flag) != 0; }
    bool ReadAt(std::uint32_t offset, void* out, std::size_t length);
    bool CheckHeader();
    bool ReadProgramHeaders();
    std::vector<const elf::ProgramHeader*> LoadOrder() const;
    std::optional<Plan> PlanSegment(const elf::ProgramHeader& ph);
    bool CheckLoadAddress(std::uint32_t address, std::uint32_t length, std::uint32_t target);
    bool PlanAll();
    int LoadSegment(const Plan& plan);
    int WriteOrVerify(const Plan& plan, const std::vector<std::uint8_t>& bytes);
    int Verify(std::uint32_t target, const std::uint8_t* memory,
               const std::vector<std::uint8_t>& bytes);
    void Separator();
    bool ReadSections();
    bool LoadSymbolTables(const char* sought, bool to_ram);
    bool LoadTablesOf(const elf::SectionHeader& symtab, const char* sought, bool to_ram,
                      bool& found);
    bool FitTable(Table& t, std::uint32_t& top);
    bool ReadTable(Table& t, bool to_ram);
    bool FindSymbol(const Table& symbols, const Table& strings, const char* sought);

    std::FILE* file_;
    TextBuffer& text_;
    const Memory memory_;
    std::uint32_t options_;
    // Size of the target: the RAM window, or the usable flash with -f, where it is also the
    // modulus that turns a physical address into a flash offset.
    std::uint32_t load_limit_;
    // Lower end of the tables placed so far. It starts at the end of the RAM window and moves down
    // as tables are loaded.
    std::uint32_t table_top_;
    elf::Header header_{};
    std::vector<elf::ProgramHeader> phdrs_;
    std::vector<elf::SectionHeader> shdrs_;
    bool sections_read_ = false;
    std::vector<Plan> plans_;
    int counter_ = 0;     // segments and tables of this load (for the separators)
    int mismatches_ = 0;  // verify differences of this load
    std::uint32_t lowest_ = 0xFFFFFFFF;
    // End of the highest segment as a virtual address; FitTable masks it before comparing it with
    // window offsets.
    std::uint32_t highest_ = 0;
    std::uint32_t highest_target_ = 0;  // end of the highest segment in RAM
    // Flash placement.
    bool placed_first_ = false;
    // The previous segment's end in image addresses, its end in physical flash addresses, and its
    // flags. PlanSegment compares the next segment with them to decide whether it continues the
    // previous one.
    std::uint32_t prev_vend_ = 0, prev_fend_ = 0, prev_flags_ = 0;
};

bool Loader::ReadAt(std::uint32_t offset, void* out, std::size_t length) {
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return false;
    // A short read counts as a failure, so callers do not go on with a partly filled structure.
    return std::fread(out, 1, length, file_) == length;
}

bool Loader::CheckHeader() {
    const std::uint8_t* id = header_.e_ident;
    const char* fault = nullptr;
    // Bytes 4, 5 and 6 of e_ident are class, byte order and version. The first fault found is the
    // one reported.
    if (id[4] != elf::kClass32)
        fault = "not 32-bit";
    else if (id[5] != elf::kDataLittle)
        fault = "incorrect endianess";
    else if (id[6] != elf::kVersionCurrent)
        fault = "version not current";
    else if (header_.e_machine != elf::kMachineMips && header_.e_machine != elf::kMachineMipsRs3Le)
        fault = "incorrect machine type";
    if (fault != nullptr) {
        text_.appendf("\nInvalid ELF: %s", fault);
        return false;
    }
    return true;
}

bool Loader::ReadProgramHeaders() {
    // The entry size must equal the structure exactly, because the table is read as one block
    // straight into the vector.
    if (header_.e_phoff == 0 || header_.e_phnum == 0 ||
        header_.e_phentsize != sizeof(elf::ProgramHeader)) {
        text_.append("\nmissing program header (not executable)");
        return false;
    }
    try {
        phdrs_.resize(header_.e_phnum);
    } catch (const std::bad_alloc&) {
        text_.append("\nnot enough memory to read program headers");
        return false;
    }
    if (!ReadAt(header_.e_phoff, phdrs_.data(), phdrs_.size() * sizeof(elf::ProgramHeader))) {
        text_.append("program header");
        return false;
    }
    return true;
}

// The order segments are loaded in: with -f the read-only segments first, then the others with
// data, in program-header order.
std::vector<const elf::ProgramHeader*> Loader::LoadOrder() const {
    std::vector<const elf::ProgramHeader*> order;
    std::vector<bool> done(phdrs_.size(), false);
    // Read-only segments without file data are kept here, unlike in the second pass: PlanSegment
    // still moves the flash position past their p_memsz. The done marks stop a segment from being
    // listed twice.
    if (Has(kOptFlash)) {
        for (std::size_t i = 0; i < phdrs_.size(); ++i)
            if (phdrs_[i].p_type == elf::kPtLoad && !(phdrs_[i].p_flags & elf::kPfW)) {
                order.push_back(&phdrs_[i]);
                done[i] = true;
            }
    }
    for (std::size_t i = 0; i < phdrs_.size(); ++i)
        if (!done[i] && phdrs_[i].p_type == elf::kPtLoad && phdrs_[i].p_filesz != 0)
            order.push_back(&phdrs_[i]);
    return order;
}

// The checks of a segment's virtual address and length, then of its target in the mapped window
// (the effective load address in RAM, or the place in the flash with -f).
bool Loader::CheckLoadAddress(std::uint32_t address, std::uint32_t length, std::uint32_t target) {
    // Accepts only the unmapped regions from 0x80000000 up to 0xC0000000, which may be the exact
    // end. The 64-bit sum keeps a large length from wrapping back into the range.
    if (address < 0x80000000u || std::uint64_t{address} + length >= 0xC0000001u) {
        text_.append("\nattempt to load into mappable region ");
        return false;
    }
    // The end is measured from the masked address: 0x9EFFF000 with length 0x2000 ends at
    // 0x1F001000, which is past the PROM limit and refused for a RAM load.
    const std::uint64_t physical_end = std::uint64_t{length} + (address & kPhysicalMask);
    if (!Has(kOptFlash) && physical_end > kPromSpace) {
        text_.append("\nattempt to load into PROM space ");
        return false;
    }
    // This only adds a note to the text; the segment is still accepted.
    if (Has(kOptFlash) && physical_end != 0 && (address & kPhysicalMask) <= 0x0FFFFFFF)
        text_.append("memo: ram based monitor data ");
    const std::uint64_t window =
        Has(kOptFlash) ? load_limit_ : std::min<std::uint64_t>(load_limit_, memory_.ram.size());
    // The final bound for the copy: WriteOrVerify uses target and length without checking them
    // again.
    if (std::uint64_t{target} + length > window) {
        text_.append("\nattempt to load outside of memory ");
        return false;
    }
    // The limits grow only after a segment has passed the checks above.
    lowest_ = std::min(lowest_, address);
    highest_ = std::max(highest_, address + length);
    if (!Has(kOptFlash)) highest_target_ = std::max(highest_target_, target + length);
    return true;
}

// Where a segment goes, after the load-address check; none when it is refused.
std::optional<Loader::Plan> Loader::PlanSegment(const elf::ProgramHeader& ph) {
    // A physical address of 0 is taken as not given, and the virtual address stands in for it.
    const std::uint32_t address = ph.p_paddr != 0 ? ph.p_paddr : ph.p_vaddr;
    std::uint32_t physical = address & kPhysicalMask;
    // With -f, a segment linked below the boot address is moved into flash. One linked at or above
    // it keeps its own address.
    if (Has(kOptFlash) && physical < kFlashBoot) {
        // Suppose the first segment covers 0x80000000 to 0x80001234 and lands at 0x1FC00000. A
        // following one at 0x80002000 with alignment 0x1000 and the same writability keeps its gap
        // of 0xDCC and lands at 0x1FC02000. If its writability differs, it goes to the next
        // multiple of 16, 0x1FC01240.
        if (!placed_first_)
            physical = kFlashBoot;
        else if (address == RoundUp(prev_vend_, ph.p_align) &&
                 (ph.p_flags & elf::kPfW) == (prev_flags_ & elf::kPfW))
            physical = prev_fend_ + (address - prev_vend_);
        else
            physical = RoundUp(prev_fend_, 16);
        placed_first_ = true;
    }
    // Uses the size in memory, not in the file, so zero-filled space at the end of a segment is
    // reserved as well.
    prev_vend_ = address + ph.p_memsz;
    prev_fend_ = physical + ph.p_memsz;
    prev_flags_ = ph.p_flags;
    // Done after prev_fend_ is stored, so the chain of placements stays in physical addresses.
    // With 0x400000 bytes of flash, 0x1FC02000 becomes offset 0x2000. The test for 0 prevents a
    // division by zero.
    if (Has(kOptFlash)) physical = load_limit_ != 0 ? physical % load_limit_ : 0;
    // Nothing will be copied for such a segment, so its address needs no check; LoadSegment skips
    // it.
    if (ph.p_filesz == 0) return Plan{&ph, physical};
    // The region and PROM checks look at the virtual address, while the window check looks at the
    // target derived above.
    if (!CheckLoadAddress(ph.p_vaddr, ph.p_filesz, physical)) return std::nullopt;
    return Plan{&ph, physical};
}

// Every segment is placed, checked and found whole in the file before the first is copied.
bool Loader::PlanAll() {
    std::uint64_t file_size = 0;
    // If the size cannot be determined it stays 0, and any segment with file data is then refused
    // as incomplete.
    if (std::fseek(file_, 0, SEEK_END) == 0)
        file_size = static_cast<std::uint64_t>(std::max(0L, std::ftell(file_)));
    for (const elf::ProgramHeader* ph : LoadOrder()) {
        const std::optional<Plan> plan = PlanSegment(*ph);
        if (!plan) return false;
        if (std::uint64_t{ph->p_offset} + ph->p_filesz > file_size) {
            // Number of the segment's bytes that the file does hold, shown beside the expected
            // size in the message.
            const std::uint64_t present = ph->p_offset < file_size ? file_size - ph->p_offset : 0;
            text_.append("\nread failed (corrupt object file?)");
            text_.appendf("\n%i %i %x", static_cast<int>(present), static_cast<int>(ph->p_filesz),
                          ph->p_paddr);
            return false;
        }
        plans_.push_back(*plan);
    }
    return true;
}

void Loader::Separator() {
    // Segments and tables share the counter, so the first item printed has no plus sign in front,
    // whichever kind it is.
    if (counter_++ > 0) text_.append(" + ");
}

// Compares byte by byte and lists each difference; the caller must supply at least as many bytes
// of memory as the segment has. Returns 0 when equal and -2 otherwise, and since -2 ends the load,
// later segments are not compared.
int Loader::Verify(std::uint32_t target, const std::uint8_t* memory,
                   const std::vector<std::uint8_t>& bytes) {
    bool differs = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == memory[i]) continue;
        differs = true;
        text_.appendf("\n[Offset, Index, expected, found] 0X%08X, %i, 0X%02X, 0X%02X\n",
                      static_cast<unsigned>(target + i), static_cast<int>(i), bytes[i], memory[i]);
        // The limit is tested after the line is printed, so the listing stops with the 101st
        // difference.
        if (++mismatches_ > kMaxMismatches) return -2;
    }
    if (differs) return -2;
    text_.append("ok.\n");
    return 0;
}

// Writes or compares one segment in RAM or flash. Returns 0 on success, -1 when the flash fails
// and -2 when a comparison differs; Run depends on telling the last two apart.
int Loader::WriteOrVerify(const Plan& plan, const std::vector<std::uint8_t>& bytes) {
    const std::uint32_t n = static_cast<std::uint32_t>(bytes.size());
    if (!Has(kOptFlash)) {
        // The target was bounded against the RAM window in CheckLoadAddress, so the pointer and
        // the next n bytes lie inside it.
        std::uint8_t* ram = memory_.ram.data() + plan.target;
        if (!Has(kOptCompare)) {
            std::memcpy(ram, bytes.data(), n);
            return 0;
        }
        text_.append("\nResult of SDRAM verify: \n");
        return Verify(plan.target, ram, bytes);
    }
    if (!Has(kOptCompare)) {
        const int r = flash::Program(plan.target, bytes.data(), n, flash::kModeMayErase);
        text_.appendf("Result of flash_programbytes: %i\n", r);
        return r == 0 ? 0 : -1;
    }
    text_.append("Result of flash verify: ");
    // Flash contents are read into a buffer first so that the same byte comparison serves both
    // kinds of target.
    std::vector<std::uint8_t> in_flash(n);
    if (flash::Read(plan.target, in_flash.data(), n) != 0) return -1;
    return Verify(plan.target, in_flash.data(), bytes);
}

// Reads the whole segment into a buffer before touching the target, so a failed read leaves that
// segment's destination as it was.
int Loader::LoadSegment(const Plan& plan) {
    const elf::ProgramHeader& ph = *plan.ph;
    if (ph.p_filesz == 0) return 0;
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(ph.p_filesz);
    } catch (const std::bad_alloc&) {
        text_.append("\nMemory alloc. error in netreadflash()");
        return -1;
    }
    std::size_t got = 0;
    if (std::fseek(file_, static_cast<long>(ph.p_offset), SEEK_SET) == 0)
        got = std::fread(bytes.data(), 1, bytes.size(), file_);
    // PlanAll already compared the segment with the file size, but the read itself can still fail.
    if (got != bytes.size()) {
        text_.append("\nread failed (corrupt object file?)");
        text_.appendf("\n%i %i %x", static_cast<int>(got), static_cast<int>(ph.p_filesz),
                      ph.p_paddr);
        return -1;
    }
    Separator();
    text_.appendf("0x%x/%d ", ph.p_paddr, static_cast<int>(ph.p_filesz));
    text_.appendf("(%s%s%s)\n", (ph.p_flags & elf::kPfX) ? "X" : "",
                  (ph.p_flags & elf::kPfW) ? "W" : "", (ph.p_flags & elf::kPfR) ? "R" : "");
    return WriteOrVerify(plan, bytes);
}

bool Loader::ReadSections() {
    // The platform check and the later table loading both call this; the headers are read from the
    // file only once.
    if (sections_read_) return true;
    // No message is written here, because an image without section headers can still be loaded; it
    // just gets no symbol tables.
    if (header_.e_shoff == 0 || header_.e_shnum == 0 ||
        header_.e_shentsize != sizeof(elf::SectionHeader))
        return false;
    try {
        shdrs_.resize(header_.e_shnum);
    } catch (const std::bad_alloc&) {
        text_.append("\nnot enough memory to read section headers");
        return false;
    }
    if (!ReadAt(header_.e_shoff, shdrs_.data(), shdrs_.size() * sizeof(elf::SectionHeader))) {
        text_.append("\nsection headers");
        // Empties the vector so that LoadSymbolTables cannot walk headers that were only partly
        // read.
        shdrs_.clear();
        return false;
    }
    sections_read_ = true;
    return true;
}

// Places a table just below `top` (rounded down to 8); false (with the message) when it does not
// fit between the loaded segments and the top. Nothing is copied yet.
bool Loader::FitTable(Table& t, std::uint32_t& top) {
    // Both ends count, since a segment's load place can differ from its virtual address. The table
    // must stay above the higher one.
    const std::uint32_t highest = std::max(highest_ & kPhysicalMask, highest_target_);
    // With top 0x1000000 and size 0x1234 the table starts at 0xFFEDC8: the difference 0xFFEDCC
    // rounded down to 8. A table larger than top gets 0 here instead of a wrapped difference, and
    // the next test refuses it.
    const std::uint32_t new_top = t.size <= top ? (top - t.size) & ~7u : 0;
    if (t.size > top || new_top < highest) {
        text_.appendf("\nnot enough memory for %s table [0x%x - 0x%x]", t.what, new_top, highest);
        return false;
    }
    t.placed = new_top;
    top = new_top;
    return true;
}

// Reads a table into its place in the window, or (to look at it only) into a copy of its own.
bool Loader::ReadTable(Table& t, bool to_ram) {
    std::uint8_t* into = memory_.ram.data() + t.placed;
    if (!to_ram) {
        // In this mode the place computed by FitTable is not written to; it only showed that the
        // table would fit.
        t.copy.resize(t.size);
        into = t.copy.data();
    }
    if (!ReadAt(t.file_offset, into, t.size)) {
        text_.appendf("\ncannot read %s table", t.what);
        return false;
    }
    t.bytes = into;
    // A table that is only looked at adds nothing to the progress text and does not advance the
    // separator counter.
    if (!to_ram) return true;
    Separator();
    text_.appendf("%s table 0x%x/%d\n", t.what, t.placed, static_cast<int>(t.size));
    return true;
}

// Walks the symbols for a defined one with the sought name; with a null name it only reports bad
// string offsets. It goes on after a match, so the remaining entries are still checked.
bool Loader::FindSymbol(const Table& symbols, const Table& strings, const char* sought) {
    const char* names = reinterpret_cast<const char*>(strings.bytes);
    bool found = false;
    // An incomplete entry at the end of the table is left out.
    for (std::uint32_t at = 0; at + sizeof(elf::Symbol) <= symbols.size;
         at += sizeof(elf::Symbol)) {
        elf::Symbol s;
        // Copied out because the table's bytes need not be aligned for the structure.
        std::memcpy(&s, symbols.bytes + at, sizeof s);
        // The low four bits are the type and the high four the binding: 0x12 is a global function.
        const std::uint8_t type = s.st_info & 0xF, bind = s.st_info >> 4;
        if (s.st_shndx == elf::kShnUndef || s.st_shndx == elf::kShnCommon ||
            type == elf::kSttSection || type == elf::kSttFile)
            continue;
        // An offset outside the string table is reported and skipped, so no name is read through
        // it.
        if (s.st_name >= strings.size) {
            if (bind == elf::kStbGlobal || type == elf::kSttFunc)
                text_.append("\ncorrupt string pointer (1)");
            if (sought != nullptr) text_.append("\ncorrupt string pointer (2)");
            continue;
        }
        const char* name = names + s.st_name;
        const std::size_t room = strings.size - s.st_name;
        // The NUL must lie inside the string table before strcmp may run; otherwise the comparison
        // could read past the table's end.
        if (sought != nullptr && strnlen(name, room) < room && std::strcmp(name, sought) == 0)
            found = true;
    }
    return found;
}

// The tables of one symbol-table section; false (with the message) when they stop the loading of
// tables. `found` tells whether the sought global symbol is among them.
bool Loader::LoadTablesOf(const elf::SectionHeader& symtab, const char* sought, bool to_ram,
                          bool& found) {
    // sh_info is the index of the first symbol that is not local. Local ones are skipped: with
    // sh_info 10, the first 160 bytes are left out.
    const std::uint64_t locals = std::uint64_t{symtab.sh_info} * sizeof(elf::Symbol);
    if (symtab.sh_link >= shdrs_.size() || locals > symtab.sh_size) {
        text_.append("\ncannot read symbol table");
        return false;
    }
    const elf::SectionHeader& strtab = shdrs_[symtab.sh_link];
    Table symbols{"symbol",
                  static_cast<std::uint32_t>(symtab.sh_offset + locals),
                  static_cast<std::uint32_t>(symtab.sh_size - locals),
                  0,
                  nullptr,
                  {}};
    Table strings{"string", strtab.sh_offset, strtab.sh_size, 0, nullptr, {}};
    // The tables are handled in file order, so the one that comes first in the file gets the
    // higher place in RAM.
    Table* first = symbols.file_offset <= strings.file_offset ? &symbols : &strings;
    Table* second = first == &symbols ? &strings : &symbols;
    std::uint32_t top =
        std::min<std::uint32_t>(table_top_, static_cast<std::uint32_t>(memory_.ram.size()));
    // Both tables must fit before either is read, so a symbol table is not written when its
    // strings have no room. The work is done on a local top, which leaves table_top_ unchanged on
    // failure.
    if (!FitTable(*first, top) || !FitTable(*second, top)) return false;
    if (!ReadTable(*first, to_ram) || !ReadTable(*second, to_ram)) return false;
    // Only a real load claims the space; the platform check leaves the top where it was for the
    // loading that follows.
    if (to_ram) table_top_ = top;
    // Keeps a match from an earlier symbol table section.
    found = FindSymbol(symbols, strings, sought) || found;
    return true;
}

// Loads every symbol table (with its strings) to the top of the RAM window, until one does not
// fit; true when the sought global symbol is among them.
bool Loader::LoadSymbolTables(const char* sought, bool to_ram) {
    bool found = false;
    for (std::size_t i = 0; i < shdrs_.size(); ++i) {
        if (shdrs_[i].sh_type != elf::kShtSymtab) continue;
        // Stops at the first pair that fails but still returns what was found before it.
        if (!LoadTablesOf(shdrs_[i], sought, to_ram, found)) break;
    }
    return found;
}

// Runs the load in a fixed order: header, program headers, plan, platform check, segments, tables.
// The plan has to come before the tables, because it records the end of the segments that FitTable
// keeps clear of.
LoadResult Loader::Run(const char* platform_symbol) {
    // A file too short for a header is treated like one with the wrong magic, so it ends as
    // not_elf without a further message.
    if (!ReadAt(0, &header_, sizeof header_) || std::memcmp(header_.e_ident, elf::kMagic, 4) != 0)
        return {Outcome::not_elf};
    text_.append("(elf)\n");
    if (!CheckHeader() || !ReadProgramHeaders() || !PlanAll()) return {Outcome::invalid};
    // The platform check reads the tables as they would be placed, but into copies of its own: an
    // image refused for its platform leaves the window as it was.
    if (platform_symbol != nullptr && ReadSections() && !LoadSymbolTables(platform_symbol, false))
        return {Outcome::platform};
    // With symbols only, the segments were still planned, so the tables stay clear of the memory
    // those segments occupy.
    if (!Has(kOptSymbolsOnly)) {
        for (const Plan& plan : plans_) {
            const int r = LoadSegment(plan);
            if (r == -2) return {Outcome::verify};
            if (r != 0) return {Outcome::invalid};
        }
    }
    // A table that does not fit leaves its message in the text but does not make the load fail.
    if (!Has(kOptNoSymbols) && ReadSections()) LoadSymbolTables(nullptr, true);
    return {Outcome::entry, header_.e_entry};
}

// ---- The boot command ---------------------------------------------------------------------------

void AppendFlashInfo(TextBuffer& text, const flash::FlashInfo& info) {
    text.append("\nFlash-Infos:");
    text.appendf("\n    name    = %s", info.name);
    text.appendf("\n    base    = 0x%x", info.base);
    text.appendf("\n    size    = 0x%x", info.size);
    text.appendf("\n    mapbase = 0x%x", info.mapbase);
    text.appendf("\n    unit    = 0x%x", info.unit);
    text.appendf("\n    maxssize= 0x%x", info.maxssize);
    text.appendf("\n    soffs   = 0x%x", info.soffs);
    text.appendf("\n    ssize   = 0x%x", info.ssize);
    text.appendf("\n    sprot   = 0x%x", info.sprot);
    text.append("\n");
}

// The flash of a -f load: identified, its size the new load limit; a status on failure.
std::int32_t PrepareFlash(TextBuffer& text, const Memory& memory, std::uint32_t& load_limit) {
    flash::FlashInfo info{};
    if (memory.flash == nullptr || !flash::GetFlashCookie(*memory.flash, &info)) {
        text.append("\nNo flash on this target!");
        return kNoFlash;
    }
    // Takes the smaller of the mapped size and the size the flash code reports, so an offset
    // computed from it is within both.
    load_limit = std::min(memory.flash_size, flash::TotalSize());
    // A zero limit is refused here, before it could serve as the modulus for flash offsets.
    if (load_limit == 0) {
        text.append("\nInvalid flash size!");
        return kBadFlashSize;
    }
    AppendFlashInfo(text, info);
    return kBootOk;
}

std::int32_t MapResult(TextBuffer& text, const LoadResult& r, const std::string& name,
                       std::uint32_t options) {
    // Each failing outcome returns from inside the switch, so g_entry keeps the 0 that PCIBoot
    // stored and changes only after a successful load.
    switch (r.outcome) {
        case Outcome::verify:
            text.appendf("\n%s: verify errors\n", name.c_str());
            return kVerifyErrors;
        case Outcome::platform:
            text.appendf("\n%s: invalid platform\n", name.c_str());
            return kInvalidPlatform;
        case Outcome::invalid:
            text.appendf("\n%s: invalid executable object file", name.c_str());
            return kInvalidElf;
        case Outcome::not_elf:
            text.appendf("%s: boot failed\n", name.c_str());
            return kBootFailed;
        case Outcome::entry:
            break;
    }
    g_entry = r.entry;
    // The address is printed only for a load that placed segments in RAM or compared them there.
    if (!(options & (kOptFlash | kOptSymbolsOnly)))
        text.appendf("\nEntry address is %08x\n", r.entry);
    return kBootOk;
}

std::int32_t BootCommand(int argc, char** argv, TextBuffer& text, const Memory& memory,
                         const char* symbol) {
    int operand = 0;
    const std::optional<Command> command = ParseOptions(argc, argv, operand);
    // At most one operand, the file name, is allowed; a second one is a bad option.
    if (!command || argc - operand > 1) return kBadOption;
    std::string name = operand < argc && argv[operand] != nullptr ? argv[operand] : "";
    if (name.empty()) {
        // The environment variable is consulted only when the command line gives no name or an
        // empty one.
        const char* env = std::getenv("bootfile");
        if (env == nullptr) {
            text.append("\nmissing file name and $bootfile not set");
            return kNoFileName;
        }
        name = env;
    }
    if (name.size() > kNameCapacity) {
        text.append("\nfile name too long");
        return kNoFileName;
    }
    std::FILE* file = zmu::files::OpenRegularStream(name);  // a FIFO or a device is no image
    if (file == nullptr) {
        text.append(name);
        return kNotOpened;
    }
    // The starting limit for a RAM load; PrepareFlash replaces it with the flash size for -f.
    std::uint32_t load_limit = static_cast<std::uint32_t>(memory.ram.size());
    flash::TextTarget debug(text);
    if (command->options & kOptFlash) {
        if (const std::int32_t r = PrepareFlash(text, memory, load_limit)) {
            // The file belongs to this function, so this early return has to close it; the normal
            // path closes it after Run.
            std::fclose(file);
            return r;
        }
    }
    text.appendf("Loading file: %s ", name.c_str());
    Loader loader(file, text, memory, command->options, load_limit);
    const LoadResult result = loader.Run(symbol);
    std::fclose(file);
    return MapResult(text, result, name, command->options);
}

}  // namespace

// The lock is created on first use, which C++ makes safe between threads, so it does not depend on
// the order in which static objects are set up.
std::mutex& LoaderLock() {
    static std::mutex lock;  // one load or flash erase at a time in the process
    return lock;
}

// Holds the lock for the whole load. The old text and entry address are cleared first, so after a
// failed load PCIBootGetEP returns 0 instead of the address of an earlier image.
std::int32_t PCIBoot(int argc, char** argv, TextBuffer& text, const Memory& memory,
                     const char* platform_symbol) {
    std::lock_guard<std::mutex> g(LoaderLock());
    text.clear();
    g_entry = 0;
    return BootCommand(argc, argv, text, memory, platform_symbol);
}

std::uint32_t PCIBootGetEP() {
    const std::uint32_t ep = g_entry;
    // Only addresses in the unmapped regions are handed out, the same range that segments must lie
    // in. An entry such as 0x00001000 is reported as 0, just like no load at all.
    return ep >= 0x80000000u && ep <= 0xBFFFFFFFu ? ep : 0;
}

}  // namespace zmu::zmut5::boot

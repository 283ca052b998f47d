// Small ELF32 controller images for the boot tests: loadable segments, a symbol table with its
// string table, and the places of the records inside the file, so that a test can corrupt them.
//
// File layout: header, program headers, the segments' bytes, the string table, the symbol table
// (a null symbol, a file symbol, then the global function symbols), the section headers (null,
// .symtab, .strtab).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zmu/wire/elf32.h"

namespace zmut5_test {

namespace elf = zmu::wire::elf;

struct ElfSegment {
    std::uint32_t vaddr;
    std::uint32_t paddr;
    std::uint32_t flags;
    std::vector<std::uint8_t> data;
    std::uint32_t memsz = 0;  // 0: the data's size
    std::uint32_t align = 16;
};

struct ElfImage {
    std::uint32_t entry = 0x80100000;
    std::uint16_t machine = elf::kMachineMips;
    std::vector<ElfSegment> segments;
    std::vector<std::string> globals = {"InitTXDeviceParameters", "zrmos_main"};
    bool symbols = true;
    // Global symbols whose names lie outside the string table (a corrupt table).
    int bad_names = 0;

    // Places of the records in the last built file.
    std::uint32_t phoff = 0, shoff = 0, symtab_header = 0, symoff = 0;

    std::vector<std::uint8_t> Build() {
        std::vector<std::uint8_t> f(sizeof(elf::Header));
        phoff = static_cast<std::uint32_t>(f.size());
        f.resize(f.size() + segments.size() * sizeof(elf::ProgramHeader));
        std::vector<elf::ProgramHeader> ph;
        for (const ElfSegment& s : segments) {
            Align(f, 16);
            const std::uint32_t size = static_cast<std::uint32_t>(s.data.size());
            ph.push_back({elf::kPtLoad, static_cast<std::uint32_t>(f.size()), s.vaddr, s.paddr,
                          size, s.memsz ? s.memsz : size, s.flags, s.align});
            f.insert(f.end(), s.data.begin(), s.data.end());
        }
        std::memcpy(f.data() + phoff, ph.data(), ph.size() * sizeof(elf::ProgramHeader));
        std::uint16_t shnum = 0;
        if (symbols) shnum = AddSymbols(f);
        elf::Header h{};
        std::memcpy(h.e_ident, elf::kMagic, 4);
        h.e_ident[4] = elf::kClass32;
        h.e_ident[5] = elf::kDataLittle;
        h.e_ident[6] = elf::kVersionCurrent;
        h.e_type = 2;
        h.e_machine = machine;
        h.e_version = 1;
        h.e_entry = entry;
        h.e_phoff = phoff;
        h.e_shoff = symbols ? shoff : 0;
        h.e_ehsize = sizeof(elf::Header);
        h.e_phentsize = sizeof(elf::ProgramHeader);
        h.e_phnum = static_cast<std::uint16_t>(segments.size());
        h.e_shentsize = sizeof(elf::SectionHeader);
        h.e_shnum = shnum;
        std::memcpy(f.data(), &h, sizeof h);
        return f;
    }

  private:
    static void Align(std::vector<std::uint8_t>& f, std::size_t n) {
        f.resize((f.size() + n - 1) / n * n);
    }

    std::uint16_t AddSymbols(std::vector<std::uint8_t>& f) {
        std::string strings(1, '\0');
        std::vector<elf::Symbol> syms(1);  // the null symbol
        syms.push_back({AddString(strings, "image.c"), 0, 0, elf::kSttFile, 0, 0xFFF1});
        const std::uint32_t locals = static_cast<std::uint32_t>(syms.size());
        const auto global = static_cast<std::uint8_t>(elf::kStbGlobal << 4 | elf::kSttFunc);
        for (const std::string& g : globals)
            syms.push_back({AddString(strings, g), entry, 16, global, 0, 1});
        for (int i = 0; i < bad_names; ++i) syms.push_back({0x7FFFFF00u, entry, 16, global, 0, 1});
        const std::uint32_t stroff = static_cast<std::uint32_t>(f.size());
        f.insert(f.end(), strings.begin(), strings.end());
        Align(f, 4);
        symoff = static_cast<std::uint32_t>(f.size());
        const std::size_t bytes = syms.size() * sizeof(elf::Symbol);
        f.resize(f.size() + bytes);
        std::memcpy(f.data() + symoff, syms.data(), bytes);
        Align(f, 4);
        shoff = static_cast<std::uint32_t>(f.size());
        elf::SectionHeader sh[3] = {};
        sh[1] = {0, elf::kShtSymtab,    0, 0, symoff, static_cast<std::uint32_t>(bytes), 2, locals,
                 4, sizeof(elf::Symbol)};
        sh[2] = {
            0, elf::kShtStrtab, 0, 0, stroff, static_cast<std::uint32_t>(strings.size()), 0, 0, 1,
            0};
        symtab_header = shoff + sizeof(elf::SectionHeader);
        f.resize(f.size() + sizeof sh);
        std::memcpy(f.data() + shoff, sh, sizeof sh);
        return 3;
    }

    static std::uint32_t AddString(std::string& table, const std::string& s) {
        const std::uint32_t at = static_cast<std::uint32_t>(table.size());
        table += s;
        table += '\0';
        return at;
    }
};

inline std::vector<std::uint8_t> Bytes(std::size_t n, int seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 13 + seed);
    return v;
}

// A controller image of three segments: code, read-only data and initialised data with a bss.
inline ElfImage ControllerImage() {
    ElfImage img;
    img.segments = {
        {0x80100000, 0x80100000, elf::kPfR | elf::kPfX, Bytes(0x1200, 1)},
        {0x80102000, 0x00102000, elf::kPfR, Bytes(0x340, 2)},
        {0x80103000, 0, elf::kPfR | elf::kPfW, Bytes(0x100, 3), 0x2000},
    };
    return img;
}

}  // namespace zmut5_test

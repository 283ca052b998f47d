// The ELF32 records of the controller's operating-system image (little-endian, MIPS), as the
// boot loader reads them and as tests write them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zmu::wire::elf {

// Gives the constants and fixed-layout records for walking a 32-bit ELF image. The file header
// leads to two tables by offset, entry size and count: program headers, which say what to load
// where, and section headers, through which symbols and their names are found. Nothing here runs
// or converts: fields hold the file's bytes as they are, so copying a record straight in gives
// right values only on a little-endian host.
inline constexpr std::uint8_t kMagic[4] = {0x7F, 'E', 'L', 'F'};
inline constexpr std::uint8_t kClass32 = 1;
inline constexpr std::uint8_t kDataLittle = 1;
inline constexpr std::uint8_t kVersionCurrent = 1;
inline constexpr std::uint16_t kMachineMips = 8;
inline constexpr std::uint16_t kMachineMipsRs3Le = 10;

inline constexpr std::uint32_t kPtLoad = 1;
// Single bits that combine in p_flags: a readable, executable segment has 0x4 | 0x1 = 5.
inline constexpr std::uint32_t kPfX = 0x1;
inline constexpr std::uint32_t kPfW = 0x2;
inline constexpr std::uint32_t kPfR = 0x4;

inline constexpr std::uint32_t kShtSymtab = 2;
inline constexpr std::uint32_t kShtStrtab = 3;

// Reserved values of st_shndx, not places in the section table: test for them before using the
// field as an index. For a common symbol st_value holds an alignment, not an address.
inline constexpr std::uint16_t kShnUndef = 0;
inline constexpr std::uint16_t kShnCommon = 0xFFF2;
// Types sit in the low four bits of st_info and bindings in the high four: a global function has
// 0x12, where 0x12 & 0xF is 2 and 0x12 >> 4 is 1.
inline constexpr std::uint8_t kSttFunc = 2;
inline constexpr std::uint8_t kSttSection = 3;
inline constexpr std::uint8_t kSttFile = 4;
inline constexpr std::uint8_t kStbGlobal = 1;

// Each field falls on its natural alignment, so no padding arises: 16 + 2 * 2 + 5 * 4 + 6 * 2 = 52
// bytes.
struct Header {
    std::uint8_t e_ident[16];
    std::uint16_t e_type;
    std::uint16_t e_machine;
    std::uint32_t e_version;
    std::uint32_t e_entry;
    std::uint32_t e_phoff;
    std::uint32_t e_shoff;
    std::uint32_t e_flags;
    std::uint16_t e_ehsize;
    std::uint16_t e_phentsize;
    std::uint16_t e_phnum;
    std::uint16_t e_shentsize;
    std::uint16_t e_shnum;
    std::uint16_t e_shstrndx;
};
static_assert(sizeof(Header) == 52);
static_assert(offsetof(Header, e_type) == 16);
static_assert(offsetof(Header, e_machine) == 18);
static_assert(offsetof(Header, e_entry) == 24);
static_assert(offsetof(Header, e_phoff) == 28);
static_assert(offsetof(Header, e_shoff) == 32);
static_assert(offsetof(Header, e_phentsize) == 42);
static_assert(offsetof(Header, e_phnum) == 44);
static_assert(offsetof(Header, e_shentsize) == 46);
static_assert(offsetof(Header, e_shnum) == 48);
static_assert(offsetof(Header, e_shstrndx) == 50);

// When p_memsz exceeds p_filesz, the rest of the segment is zero-filled memory with no bytes in
// the file.
struct ProgramHeader {
    std::uint32_t p_type;
    std::uint32_t p_offset;
    std::uint32_t p_vaddr;
    std::uint32_t p_paddr;
    std::uint32_t p_filesz;
    std::uint32_t p_memsz;
    std::uint32_t p_flags;
    std::uint32_t p_align;
};
static_assert(sizeof(ProgramHeader) == 32);
static_assert(offsetof(ProgramHeader, p_vaddr) == 8);
static_assert(offsetof(ProgramHeader, p_paddr) == 12);
static_assert(offsetof(ProgramHeader, p_filesz) == 16);
static_assert(offsetof(ProgramHeader, p_flags) == 24);
static_assert(offsetof(ProgramHeader, p_align) == 28);

// For a symbol table, sh_link is the index of the section holding its names.
struct SectionHeader {
    std::uint32_t sh_name;
    std::uint32_t sh_type;
    std::uint32_t sh_flags;
    std::uint32_t sh_addr;
    std::uint32_t sh_offset;
    std::uint32_t sh_size;
    std::uint32_t sh_link;
    std::uint32_t sh_info;
    std::uint32_t sh_addralign;
    std::uint32_t sh_entsize;
};
static_assert(sizeof(SectionHeader) == 40);
static_assert(offsetof(SectionHeader, sh_type) == 4);
static_assert(offsetof(SectionHeader, sh_offset) == 16);
static_assert(offsetof(SectionHeader, sh_size) == 20);
static_assert(offsetof(SectionHeader, sh_link) == 24);
static_assert(offsetof(SectionHeader, sh_info) == 28);

// st_name is a byte offset into the linked string table, not an index.
struct Symbol {
    std::uint32_t st_name;
    std::uint32_t st_value;
    std::uint32_t st_size;
    std::uint8_t st_info;  // binding << 4 | type
    std::uint8_t st_other;
    std::uint16_t st_shndx;
};
static_assert(sizeof(Symbol) == 16);
static_assert(offsetof(Symbol, st_info) == 12);
static_assert(offsetof(Symbol, st_shndx) == 14);

}  // namespace zmu::wire::elf

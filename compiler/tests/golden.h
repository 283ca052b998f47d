// The built-in start-up program LLCncBuffer of the controller as a task code file: a reference
// that every reader of task code must take.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "emitter.h"
#include "zmu/sysdata/fileheader.h"

namespace zmu::compiler::golden {

// The 84 code words as (source line:opcode operands) groups.
inline constexpr const char* kLLCncBufferListing =
    "2:10; 5:1 80; 5:8; 6:14 800; 6:24 72; 7:14 1; 7:24 76; 7:23 76; 7:14 30; 8:12 9; 8:2 4; "
    "8:4 1868; 9:13 1; 9:36 70; 10:23 72; 10:34; 11:13 0; 11:36 70; 12:13 1; 12:36 71; "
    "13:23 72; 13:34; 14:13 0; 14:36 71; 16:13 1; 16:36 72; 17:23 72; 17:34; 18:13 0; "
    "18:36 72; 19:23 72; 19:14 200; 19:12 11; 19:2 4; 20:4 1828; 20:23 72; 20:14 50; "
    "20:12 5; 20:24 72; 7:23 76; 8:14 1; 8:12 4; 7:24 76; 8:3 1584; 23:11";

struct ListedInstruction {
    int line;
    int opcode;
    std::vector<std::int32_t> operands;
};

inline std::vector<ListedInstruction> LLCncBufferInstructions() {
    std::vector<ListedInstruction> out;
    std::stringstream all(kLLCncBufferListing);
    std::string group;
    while (std::getline(all, group, ';')) {
        std::stringstream g(group);
        ListedInstruction ins{};
        char colon = 0;
        g >> ins.line >> colon >> ins.opcode;
        std::int32_t v;
        while (g >> v) ins.operands.push_back(v);
        out.push_back(ins);
    }
    return out;
}

// The whole 1872-byte file with its historic header.
inline std::vector<std::uint8_t> LLCncBuffer() {
    std::vector<std::uint8_t> bytes(kCodeStart, 0);
    const sysdata::FileHeader header = sysdata::MakeFileHeader(
        0, "LLSTART.SRC", "LLSTART.CNC", "CNC ZMU-7000 V2.52", "Thu Feb 17 14:36:13 2011\n");
    std::memcpy(bytes.data(), &header, sizeof header);
    auto put = [&bytes](std::uint32_t word) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&word);
        bytes.insert(bytes.end(), p, p + 4);
    };
    for (const ListedInstruction& ins : LLCncBufferInstructions()) {
        put(static_cast<std::uint32_t>(ins.opcode) | (static_cast<std::uint32_t>(ins.line) << 16));
        for (std::int32_t v : ins.operands) put(static_cast<std::uint32_t>(v));
    }
    return bytes;
}

}  // namespace zmu::compiler::golden

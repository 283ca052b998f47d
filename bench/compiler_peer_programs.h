// The generated programs of the whole-process compile benchmarks, each with its twin in the
// peer's language, line for line:
//
// - QPL: straight-line INTEGER and DOUBLE arithmetic in blocks of ten lines, every twelfth block
//   an IF/ELSE, a FOR and a WHILE (four forward references per such block, so a 100,000-line
//   program takes 3,332 of the 4,000 entries of the patch table); the twin is Lua 5.4.
// - DIN 66025: G01 moves with feed words and G02 half circles that end on their circle (so that
//   a G-code interpreter accepts them); the twin is the same blocks as RS274/NGC G-code.
// - A QPL motion program with procedures, functions, motion and output statements (no twin).
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

namespace compiler_bench {

struct TwinLine {
    const char* qpl;
    const char* lua;
};

// Ten lines of straight-line arithmetic are taken from here in turn.
inline constexpr TwinLine kStraightLines[] = {
    {"  i := (i * 3 + n - 7) MOD 1000;", "i = (i * 3 + n - 7) % 1000"},
    {"  d := d * 1.25 + e / 3.5 - 2.0;", "d = d * 1.25 + e / 3.5 - 2.0"},
    {"  n := n + i * 2 - k;", "n = n + i * 2 - k"},
    {"  e := (e + d) * 0.5 + 1.0E-3;", "e = (e + d) * 0.5 + 1.0E-3"},
    {"  k := (k + 1) * (n - i) + 5;", "k = (k + 1) * (n - i) + 5"},
};

// The block of ten lines with a branch and two loops.
inline constexpr TwinLine kControlBlock[10] = {
    {"  IF i > n THEN", "if i > n then"},
    {"    d := d + 1.5;", "  d = d + 1.5"},
    {"  ELSE", "else"},
    {"    d := d - 0.5;", "  d = d - 0.5 end"},
    {"  FOR k := 1 TO 3 DO", "for k = 1, 3 do"},
    {"    n := n + k;", "  n = n + k end"},
    {"  WHILE n > 100 DO", "while n > 100 do"},
    {"    n := n - 7;", "  n = n - 7 end"},
    {"  i := (i + n) MOD 11;", "i = (i + n) % 11"},
    {"  e := d * 0.25 + e / 3.0;", "e = d * 0.25 + e / 3.0"},
};

// Writes the QPL program of `lines` lines to `qplPath` and its Lua twin to `luaPath`.
inline bool WriteQplAndLua(const std::string& qplPath, const std::string& luaPath, int lines) {
    std::FILE* q = std::fopen(qplPath.c_str(), "wb");
    std::FILE* l = std::fopen(luaPath.c_str(), "wb");
    auto put = [&](const char* qpl, const char* lua) {
        std::fputs(qpl, q);
        std::fputc('\n', q);
        std::fputs(lua, l);
        std::fputc('\n', l);
    };
    if (q != nullptr && l != nullptr) {
        put("VAR i, n, k: INTEGER; d, e: DOUBLE;", "local i, n, k = 0, 0, 0");
        put("BEGIN", "local d, e = 0.0, 0.0");
        int line = 3;
        for (int block = 0; line + 10 <= lines; ++block, line += 10) {
            for (int j = 0; j < 10; ++j) {
                const TwinLine& t =
                    block % 12 == 11 ? kControlBlock[j] : kStraightLines[(block * 10 + j) % 5];
                put(t.qpl, t.lua);
            }
        }
        for (; line < lines; ++line) put(kStraightLines[0].qpl, kStraightLines[0].lua);
        put("END.", "return");
    }
    const bool ok = q != nullptr && l != nullptr;
    if (q != nullptr) std::fclose(q);
    if (l != nullptr) std::fclose(l);
    return ok;
}

// Writes the DIN 66025 part program of `blocks` moves to `dinPath` and, unless `ngcPath` is
// empty, its G-code twin (G21 for G71, M2 for M30) to `ngcPath`.
inline bool WriteDinAndGcode(const std::string& dinPath, const std::string& ngcPath, int blocks) {
    std::FILE* d = std::fopen(dinPath.c_str(), "wb");
    std::FILE* g = ngcPath.empty() ? nullptr : std::fopen(ngcPath.c_str(), "wb");
    const bool ok = d != nullptr && (ngcPath.empty() || g != nullptr);
    char text[96];
    auto put = [&](const char* din, const char* ngc) {
        if (d != nullptr) std::fputs(din, d);
        if (g != nullptr) std::fputs(ngc, g);
    };
    if (ok) {
        put("%1\nN0 G90 G71\n", "%\nN0 G90 G21\n");
        for (int i = 1; i <= blocks; ++i) {
            // Groups of three straight moves and a clockwise half circle of radius 1.25.
            const int group = (i - 1) / 4;
            const double x = (group % 1000) * 0.5, y = (group % 700) * 0.25;
            if (i % 4 == 0)
                std::snprintf(text, sizeof text, "N%d G02 X%.3f Y%.3f I1.250 J0\n", i, x + 3.0, y);
            else
                std::snprintf(text, sizeof text, "N%d G01 X%.3f Y%.3f F%d\n", i,
                              x + (i % 4 - 1) * 0.25, y, 100 + i % 900);
            put(text, text);
        }
        std::snprintf(text, sizeof text, "N%d M30\n%%\n", blocks + 1);
        char end[32];
        std::snprintf(end, sizeof end, "N%d M2\n%%\n", blocks + 1);
        put(text, end);
    }
    if (d != nullptr) std::fclose(d);
    if (g != nullptr) std::fclose(g);
    return ok;
}

// A motion program as users write them: assignments with mixed types, calls, motion and output
// statements, loops and branches, `lines` lines. Branches and loops take forward patches, of
// which a program may have 4000, so they appear every 60th line. Returns `path`.
inline std::string WriteMotionProgram(const std::string& path, int lines) {
    std::ofstream out(path, std::ios::binary);
    out << "MODULE bench;\n"
           "VAR i, n, k: INTEGER; d, e: DOUBLE; b: BOOLEAN; t: TIMER;\n"
           "PROCEDURE Step(v: INTEGER; w: DOUBLE);\n"
           "VAR loc: DOUBLE;\n"
           "BEGIN\n  loc := w * 2.5 + v;\n  X.rp := loc;\nEND;\n"
           "FUNCTION Twice(v: INTEGER): INTEGER;\n"
           "BEGIN\n  Twice := v * 2;\nEND;\n"
           "BEGIN\n";
    int line = 13;
    for (int i = 0; line < lines - 1; ++i, ++line) {
        if (i % 60 == 59) {
            out << (i % 120 == 59
                        ? "  IF (i <> 5) AND (d >= 2.0) THEN n := n + 1; ELSE n := n - 1;\n"
                        : "  FOR k := 1 TO 3 DO e := e + k;\n");
            continue;
        }
        switch (i % 8) {
            case 0:
                out << "  d := d * 1.5e-3 + SQRT(X.rp) - e / 3; { scale }\n";
                break;
            case 1:
                out << "  i := (i + 7) MOD 13 + Twice(n);\n";
                break;
            case 2:
                out << "  MLA(X := 10.5, Y := -2.0, Z := d); // move\n";
                break;
            case 3:
                out << "  WRITELN('line ', i, ' of ', d);\n";
                break;
            case 4:
                out << "  Step(i, d);\n";
                break;
            case 5:
                out << "  CI[i MOD 100] := CI5 + k;\n";
                break;
            case 6:
                out << "  b := (CLOCK > t) OR NOT b;\n";
                break;
            default:
                out << "  REPEAT k := k + 1; UNTIL k > 3;\n";
                break;
        }
    }
    out << "END.\n";
    return path;
}

}  // namespace compiler_bench

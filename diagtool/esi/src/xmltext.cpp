/*
 * Decodes UTF-8 and appends it to a string as XML text, in ISO-8859-1 or UTF-8. NextCodePoint
 * yields code points and XmlChar filters them. EachEscaped drives both, writes the markup escapes
 * and hands the remaining characters to the caller's encoder. IsXmlText applies the same filter
 * without output, and AppendNameText chooses between CDATA and escapes. No state is kept between
 * calls.
 */
#include "zmu/diagtool/esi/xmltext.h"

#include <cstdint>
#include <cstdio>

namespace zmu::diagtool::esi {

namespace {

// The next code point of `s` at `i` (advanced), or -1 for a malformed sequence (one byte
// skipped).
long NextCodePoint(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) return b0;
    int n = b0 >= 0xF0 && b0 < 0xF5 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 && b0 < 0xE0 ? 1 : -1;
    if (n < 0 || b0 >= 0xF5) return -1;
    // The shifted mask keeps the lead byte's payload: 0x1F for one following byte, 0x0F for two,
    // 0x07 for three.
    long cp = b0 & (0x3F >> n);
    if (i + static_cast<std::size_t>(n) > s.size()) return -1;
    for (int k = 0; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Only here are the continuation bytes consumed; the failures above leave them to be read
    // again, each as a malformed sequence of its own.
    i += static_cast<std::size_t>(n);
    static constexpr long kMin[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms fail here: E0 80 AF decodes to 0x2F, below the 0x800 that three bytes must
    // reach. So do surrogates.
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return cp;
}

bool XmlChar(long cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The escape of a markup character, or null.
const char* Escape(long cp, bool attribute) {
    switch (cp) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return attribute ? "&quot;" : nullptr;
        case '\n':
            return attribute ? "&#10;" : nullptr;
        // A parser turns a raw carriage return into a line feed, so it is escaped in element text
        // too; raw tabs and line feeds change only inside attributes.
        case '\r':
            return "&#13;";
        case '\t':
            return attribute ? "&#9;" : nullptr;
        default:
            return nullptr;
    }
}

void AppendUtf8(std::string& out, long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

template <typename Put>
void EachEscaped(std::string& out, std::string_view text, bool attribute, Put put) {
    for (std::size_t i = 0; i < text.size();) {
        const long cp = NextCodePoint(text, i);
        if (cp < 0 || !XmlChar(cp)) {
            // One question mark per skipped byte, so a sequence cut after E6 97 gives two.
            out += '?';
        } else if (const char* e = Escape(cp, attribute)) {
            out += e;
        } else {
            put(cp);
        }
    }
}

}  // namespace

void AppendLatin1Escaped(std::string& out, std::string_view text, bool attribute) {
    EachEscaped(out, text, attribute, [&](long cp) {
        if (cp <= 0xFF) {
            out += static_cast<char>(cp);
        } else {
            char ref[24];
            // ISO-8859-1 has no byte for these, so U+65E5 becomes &#x65E5; in the output.
            std::snprintf(ref, sizeof ref, "&#x%lX;", cp);
            out += ref;
        }
    });
}

void AppendUtf8Escaped(std::string& out, std::string_view text, bool attribute) {
    EachEscaped(out, text, attribute, [&](long cp) { AppendUtf8(out, cp); });
}

bool IsXmlText(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (!XmlChar(NextCodePoint(text, i))) return false;
    return true;
}

void AppendNameText(std::string& out, std::string_view text) {
    bool cdata = text.find("]]>") == std::string_view::npos;
    for (std::size_t i = 0; cdata && i < text.size();) {
        const long cp = NextCodePoint(text, i);
        // References are not resolved inside CDATA, so one character that would need one sends the
        // whole name to the escaped form.
        cdata = cp >= 0 && cp <= 0xFF && XmlChar(cp) && cp != '\r';
    }
    if (!cdata) {
        AppendLatin1Escaped(out, text, false);
        return;
    }
    out += "<![CDATA[";
    // The cast loses nothing, since the loop above proved each code point to be at most 0xFF.
    for (std::size_t i = 0; i < text.size();) out += static_cast<char>(NextCodePoint(text, i));
    out += "]]>";
}

}  // namespace zmu::diagtool::esi

// The key of a name: what the keyword table and the symbol tables look a name up by.
//
// A name's characters are taken eight at a time as little-endian words, the last one zero
// padded; the key mixes them with the case bit of every character cleared (0xDF), so names
// that differ only in case have one key. For the characters of names (letters, digits, '_')
// clearing that bit maps two characters to one only when they are one letter in two cases.
//
// The scanner makes the key of every name it reads while the name's characters are at hand
// (two word loads for a name of up to 16 characters); the look-ups take it from there instead
// of going over the characters again.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zmu::compiler {

static_assert(std::endian::native == std::endian::little,
              "a name's words are loaded from memory as little-endian numbers");

struct NameKey {
    static constexpr std::size_t kWordChars = 16;  // characters kept in `word`

    // The name's first 16 characters, as they are written, zero padded.
    std::uint64_t word[2] = {};
    // The mixed key of the whole name without regard to case.
    std::uint64_t key = 0;
    std::size_t length = 0;

    // The symbol tables' hash of the name.
    constexpr std::uint32_t Hash() const { return static_cast<std::uint32_t>(key); }
};

namespace name_key {

inline constexpr std::uint64_t kCaseFold = 0xDFDFDFDFDFDFDFDFu;
// Every byte of these has its high bit set and the characters of names have it clear, so the
// words of a name never cancel them: neither factor below is 0 for such a name.
inline constexpr std::uint64_t kSeed0 = 0xA0761D6478BD642Fu;
inline constexpr std::uint64_t kSeed1 = 0xE7037ED1A0B428DBu;

// The full 128-bit product folded to 64 bits: every bit of either factor reaches every bit of
// the result.
constexpr std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// The key of 16 characters (`w0`, `w1`) with `carry` (0 for the first 16 of a name).
constexpr std::uint64_t MixWords(std::uint64_t carry, std::uint64_t w0, std::uint64_t w1,
                                 std::size_t length) {
    return Mix(carry ^ (w0 & kCaseFold) ^ kSeed0, (w1 & kCaseFold) ^ kSeed1 ^ length);
}

// The little-endian word of up to eight characters from `text` at `from`, zero padded.
constexpr std::uint64_t WordAt(std::string_view text, std::size_t from) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < 8 && from + i < text.size(); ++i)
        w |= std::uint64_t{static_cast<unsigned char>(text[from + i])} << (8 * i);
    return w;
}

}  // namespace name_key

// The key of `name`; the same for every spelling of it in either case.
constexpr NameKey MakeNameKey(std::string_view name) {
    NameKey k;
    k.length = name.size();
    k.word[0] = name_key::WordAt(name, 0);
    k.word[1] = name_key::WordAt(name, 8);
    k.key = name_key::MixWords(0, k.word[0], k.word[1], k.length);
    for (std::size_t from = NameKey::kWordChars; from < name.size(); from += 16)
        k.key = name_key::MixWords(k.key, name_key::WordAt(name, from),
                                   name_key::WordAt(name, from + 8), k.length);
    return k;
}

// The words of a name of 1 to 16 characters at `chars`, whose memory may be read up to 16
// characters from its start (what lies after the name is masked off).
inline void LoadShortName(const char* chars, std::size_t length, std::uint64_t& w0,
                          std::uint64_t& w1) {
    // The masks of the first and the second word by length (0 to 16).
    struct Masks {
        std::uint64_t mask[2][17] = {};
        constexpr Masks() {
            for (std::size_t n = 0; n <= 16; ++n)
                for (std::size_t c = 0; c < n; ++c)
                    mask[c / 8][n] |= std::uint64_t{0xFF} << (8 * (c % 8));
        }
    };
    static constexpr Masks kMasks;
    __builtin_memcpy(&w0, chars, 8);
    __builtin_memcpy(&w1, chars + 8, 8);
    w0 &= kMasks.mask[0][length];
    w1 &= kMasks.mask[1][length];
}

// The key of such a name.
inline NameKey MakeShortNameKey(const char* chars, std::size_t length) {
    NameKey k;
    LoadShortName(chars, length, k.word[0], k.word[1]);
    k.length = length;
    k.key = name_key::MixWords(0, k.word[0], k.word[1], length);
    return k;
}

}  // namespace zmu::compiler

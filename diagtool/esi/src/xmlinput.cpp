/*
 * Reads XML bytes into a pugixml document and turns element text into numbers and image bytes.
 * Both loaders choose the encoding the same way: a byte order mark or UTF-16 pattern first, then
 * the name in the XML declaration, with UTF-8 as the default and iconv for names other than UTF-8
 * and Latin-1. They differ in ownership: LoadXmlFile gives its buffer to the document or frees it,
 * while LoadXml parses inside the caller's string. The number parsers return 0 for text they
 * cannot read.
 */
#include "zmu/diagtool/esi/xmlinput.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "zmu/files/files.h"

namespace zmu::diagtool::esi {

namespace {

// Folds only ASCII letters, so the result does not depend on the locale.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool IsUtf8Name(std::string_view e) {
    return EqualNoCase(e, "UTF-8") || EqualNoCase(e, "UTF8");
}
bool IsLatin1Name(std::string_view e) {
    return EqualNoCase(e, "ISO-8859-1") || EqualNoCase(e, "latin1");
}

bool HasMarkOrUtf16(std::string_view b) {
    // Past the end this gives 0x100, which no byte equals, so short input needs no length checks.
    auto at = [&](std::size_t i) {
        return i < b.size() ? static_cast<unsigned char>(b[i]) : 0x100u;
    };
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return true;
    if ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF)) return true;
    // UTF-16 without a mark: the first character is a less-than sign with a zero byte before or
    // after it.
    return (at(0) == 0 && at(1) == '<') || (at(0) == '<' && at(1) == 0);
}

// The declared encoding converted to UTF-8 with iconv; none when it cannot be converted.
std::optional<std::string> ConvertToUtf8(const std::string& bytes, const std::string& from) {
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Three output bytes for each input byte plus 16, so 100 bytes get 316. If that is not enough
    // iconv fails, and the result is none rather than cut text.
    std::string out(bytes.size() * 3 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* dst = out.data();
    std::size_t out_left = out.size();
    const std::size_t r = iconv(cd, &in, &in_left, &dst, &out_left);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || in_left != 0) return std::nullopt;
    out.resize(out.size() - out_left);
    return out;
}

// Parses in place: the parser rewrites bytes and the document can point into them, so they must
// outlive doc and stay unchanged. A document without a root element counts as a failure.
bool ParseDocument(std::string& bytes, pugi::xml_encoding encoding, pugi::xml_document& doc) {
    // Default options: CDATA kept, predefined entities and character references decoded, the
    // document type skipped (its entity declarations are never used).
    const pugi::xml_parse_result r =
        doc.load_buffer_inplace(bytes.data(), bytes.size(), pugi::parse_default, encoding);
    return r && doc.document_element();
}

std::optional<std::uint64_t> ScanDigits(std::string_view t, int base) {
    if (t.empty()) return std::nullopt;
    std::uint64_t v = 0;
    // from_chars takes no plus sign, and no minus for an unsigned type. The check of the end
    // pointer refuses trailing characters: 12x gives none, not 12.
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
    if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
    return v;
}

std::string_view Trim(std::string_view t) {
    while (!t.empty() &&
           (t.front() == ' ' || t.front() == '\t' || t.front() == '\r' || t.front() == '\n'))
        t.remove_prefix(1);
    while (!t.empty() &&
           (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
        t.remove_suffix(1);
    return t;
}

// A C integer literal with optional sign, as a 32-bit pattern; none when it does not scan or
// leaves [-2^31, 2^32 - 1].
std::optional<std::uint32_t> ScanCLiteral(std::string_view t) {
    bool negative = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+'))
        negative = t.front() == '-', t.remove_prefix(1);
    std::optional<std::uint64_t> v;
    // The prefix picks the base as in C: 0x10 is 16, 010 is 8 and 10 is ten. A lone 0 is read as
    // decimal, and 08 does not scan.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        v = ScanDigits(t.substr(2), 16);
    else if (t.size() > 1 && t[0] == '0')
        v = ScanDigits(t.substr(1), 8);
    else
        v = ScanDigits(t, 10);
    if (!v) return std::nullopt;
    if (negative) {
        if (*v > 0x80000000u) return std::nullopt;
        // Unsigned negation wraps, so -1 becomes 0xFFFFFFFF; the check above lets -2147483648
        // through as the lowest value.
        return static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(*v));
    }
    if (*v > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool IsReadableRegularFile(const std::string& path, std::uint64_t max_size) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::uint64_t>(st.st_size) <= max_size;
}

namespace {

// The bytes of a regular file of at most `max_size` bytes in a buffer from malloc (pugixml frees
// it); null for anything else, with the reason in `status`. The file is opened by the system's
// reader (zmu/files), which refuses a FIFO, a device or a folder before it opens anything.
char* ReadRegularFileRaw(const std::string& path, std::uint64_t max_size, std::size_t& size,
                         LoadStatus& status) {
    size = 0;
    int fd = -1;
    std::uint64_t file_size = 0;
    // Kept below SIZE_MAX so that want + 1 cannot wrap to 0.
    const std::size_t bound =
        max_size > SIZE_MAX - 1 ? SIZE_MAX - 1 : static_cast<std::size_t>(max_size);
    switch (files::OpenRegularFileAt(AT_FDCWD, path, bound, {}, fd, file_size)) {
        case files::ReadStatus::Ok:
            break;
        case files::ReadStatus::NotRegular:
            status = LoadStatus::NotRegular;
            return nullptr;
        case files::ReadStatus::TooLarge:
            status = LoadStatus::TooLarge;
            return nullptr;
        case files::ReadStatus::Missing:
        case files::ReadStatus::ReadFailed:
            status = LoadStatus::Unreadable;
            return nullptr;
    }
    const auto want = static_cast<std::size_t>(file_size);
    // The extra byte keeps the request above zero for an empty file, so null means only that
    // memory ran out.
    char* data = static_cast<char*>(std::malloc(want + 1));
    status = data != nullptr ? LoadStatus::Loaded : LoadStatus::OutOfMemory;
    // read may return less than asked, so the loop goes on until want bytes are in. An interrupted
    // call is repeated, and size ends as the number of bytes really read.
    while (data != nullptr && size < want) {
        const ssize_t n = ::read(fd, data + size, want - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::free(data);
            data = nullptr;
            status = LoadStatus::Unreadable;
        }
        if (n <= 0) break;  // a file that shrank meanwhile is parsed as far as it goes
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return data;
}

// Running out of memory is told apart from bad XML; a document with no root element is Malformed.
LoadStatus ParseStatus(const pugi::xml_parse_result& r, const pugi::xml_document& doc) {
    if (r.status == pugi::status_out_of_memory) return LoadStatus::OutOfMemory;
    return r && doc.document_element() ? LoadStatus::Loaded : LoadStatus::Malformed;
}

}  // namespace

std::optional<std::string> ReadRegularFile(const std::string& path) {
    std::size_t size = 0;
    LoadStatus status = LoadStatus::Loaded;
    char* data = ReadRegularFileRaw(path, kMaxXmlFileSize, size, status);
    if (data == nullptr) return std::nullopt;
    std::string text(data, size);
    std::free(data);
    return text;
}

LoadStatus LoadXmlFile(const std::string& path, pugi::xml_document& doc, std::uint64_t max_size) {
    std::size_t size = 0;
    LoadStatus status = LoadStatus::Loaded;
    char* data = ReadRegularFileRaw(path, max_size, size, status);
    if (data == nullptr) return status;
    // Frees the buffer on each return until release hands it to pugixml.
    std::unique_ptr<char, void (*)(void*)> owned(data, std::free);
    const std::string_view bytes(data, size);
    pugi::xml_encoding encoding = pugi::encoding_utf8;
    if (HasMarkOrUtf16(bytes)) {
        encoding = pugi::encoding_auto;
    } else if (const std::string enc = DeclaredEncoding(bytes); IsLatin1Name(enc)) {
        encoding = pugi::encoding_latin1;
    } else if (!enc.empty() && !IsUtf8Name(enc)) {
        const std::optional<std::string> utf8 = ConvertToUtf8(std::string(bytes), enc);
        // bytes points into this buffer and must not be used from here on. load_buffer copies its
        // input, so the converted string may end with this function.
        owned.reset();
        if (!utf8) return LoadStatus::Malformed;
        return ParseStatus(
            doc.load_buffer(utf8->data(), utf8->size(), pugi::parse_default, pugi::encoding_utf8),
            doc);
    }
    // pugixml owns the buffer from here and frees it with the document (or at once on failure).
    return ParseStatus(
        doc.load_buffer_inplace_own(owned.release(), size, pugi::parse_default, encoding), doc);
}

// Looks only inside the declaration and returns the quoted name with its case kept, or an empty
// string when there is none. Blanks around the equals sign are allowed, so encoding = 'latin1'
// gives latin1.
std::string DeclaredEncoding(std::string_view b) {
    if (b.substr(0, 5) != "<?xml") return {};
    const std::size_t end = b.find("?>");
    if (end == std::string_view::npos) return {};
    std::string_view decl = b.substr(0, end);
    const std::size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return {};
    std::string_view rest = decl.substr(at + 8);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r' ||
                             rest.front() == '\n'))
        rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '=') return {};
    rest = Trim(rest.substr(1));
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return {};
    const char quote = rest.front();
    const std::size_t close = rest.find(quote, 1);
    if (close == std::string_view::npos) return {};
    return std::string(rest.substr(1, close - 1));
}

bool LoadXml(std::string& bytes, pugi::xml_document& doc) {
    if (HasMarkOrUtf16(bytes)) return ParseDocument(bytes, pugi::encoding_auto, doc);
    const std::string enc = DeclaredEncoding(bytes);
    if (enc.empty() || IsUtf8Name(enc)) return ParseDocument(bytes, pugi::encoding_utf8, doc);
    if (IsLatin1Name(enc)) return ParseDocument(bytes, pugi::encoding_latin1, doc);
    std::optional<std::string> utf8 = ConvertToUtf8(bytes, enc);
    if (!utf8) return false;
    // The parse works in place, so the converted text has to live in the caller's string and not
    // in this local one.
    bytes.swap(*utf8);
    return ParseDocument(bytes, pugi::encoding_utf8, doc);
}

std::uint32_t ParseNumber(std::string_view text) {
    const std::string_view t = Trim(text);
    if (!t.empty() && t.front() == '#') {
        // The XML form: #x1C32 gives 7218. It needs at least one digit after the x and takes no
        // sign.
        if (t.size() < 3 || (t[1] != 'x' && t[1] != 'X')) return 0;
        const auto v = ScanDigits(t.substr(2), 16);
        return v && *v <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(*v) : 0;
    }
    return ScanCLiteral(t).value_or(0);
}

// Takes no # form, so #x10 gives 0. Values above 2^31 - 1 wrap: 4294967295 gives -1.
std::int32_t ParseInteger(std::string_view text) {
    return static_cast<std::int32_t>(ScanCLiteral(Trim(text)).value_or(0));
}

int DecodeImageData(std::string_view hex, std::uint8_t* out, int capacity) {
    hex = Trim(hex);
    // Two digits make one byte, so FF0A needs a capacity of 2 and gives 255 and 10. An odd length
    // or too much text is refused whole; 0 is also the result for empty text.
    if (hex.size() % 2 != 0 || hex.size() > 2 * static_cast<std::size_t>(capacity)) return 0;
    for (char c : hex)
        if (HexDigit(c) < 0) return 0;  // checked before anything is written
    const int n = static_cast<int>(hex.size() / 2);
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1]));
    return n;
}

}  // namespace zmu::diagtool::esi

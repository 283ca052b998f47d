// Reading a description file or the cache: regular files only, up to a size bound, never
// blocking on a FIFO; the encoding front end in front of pugixml; checked numbers; image data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace zmu::diagtool::esi {

// Description files larger than this are not read.
inline constexpr std::uint64_t kMaxXmlFileSize = 32u << 20;
// The cache holds the summary of every description file of a folder: it is read up to this size.
inline constexpr std::uint64_t kMaxCacheFileSize = 256u << 20;

// What reading and parsing a file gave: a document, or why none (TooManyRecords is the
// database's own reason, after the document was parsed).
enum class LoadStatus {
    Loaded,
    Unreadable,
    NotRegular,
    TooLarge,
    Malformed,
    OutOfMemory,
    TooManyRecords
};

// The whole content of a regular file of at most kMaxXmlFileSize bytes; none for anything else
// (missing, unreadable, FIFO, device, directory, too large). Opening never blocks.
std::optional<std::string> ReadRegularFile(const std::string& path);
// Whether `path` names (or links to) a regular file of at most `max_size` bytes.
bool IsReadableRegularFile(const std::string& path, std::uint64_t max_size = kMaxXmlFileSize);

// Parses `bytes` into `doc`: a byte-order mark or a UTF-16 pattern goes to pugixml's own
// detection; no declaration or UTF-8 as it is; ISO-8859-1 and latin1 in pugixml's Latin-1
// mode; any other declared encoding through iconv to UTF-8. False when the encoding cannot be
// converted, the document is not well-formed or has no root element. Entities other than the
// predefined ones and character references are never expanded; nothing is fetched.
// Reads a regular file of at most `max_size` bytes (as ReadRegularFile) and parses it as LoadXml
// does, without a copy: Loaded, or why there is no document.
LoadStatus LoadXmlFile(const std::string& path, pugi::xml_document& doc,
                       std::uint64_t max_size = kMaxXmlFileSize);
// The document is parsed in place: `bytes` must outlive `doc`.
bool LoadXml(std::string& bytes, pugi::xml_document& doc);
// The encoding named by the XML declaration at the start of `bytes`; empty without one.
std::string DeclaredEncoding(std::string_view bytes);

// Numbers of the description files: "#x" followed by hexadecimal digits, or a C integer literal
// (decimal, "0x" hexadecimal, leading-zero octal, optional sign). Text that does not scan or
// does not fit 32 bits reads 0.
std::uint32_t ParseNumber(std::string_view text);
// A C integer literal without the "#x" form, same rules.
std::int32_t ParseInteger(std::string_view text);

// Hexadecimal image data into `out` (capacity bytes); the byte count, or 0 (no image, nothing
// written) when the text is longer than the field, has odd length or a character that is not a
// hex digit.
int DecodeImageData(std::string_view hex, std::uint8_t* out, int capacity);

}  // namespace zmu::diagtool::esi

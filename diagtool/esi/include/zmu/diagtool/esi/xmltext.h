// Writing XML text: escaping for element text and attribute values, in UTF-8 or in ISO-8859-1
// with character references for everything outside it.
#pragma once

#include <string>
#include <string_view>

namespace zmu::diagtool::esi {

// Appends UTF-8 `text` escaped ("&", "<", ">" and, in attributes, '"') as ISO-8859-1 bytes;
// code points above 0xFF become character references, characters XML cannot carry and
// malformed sequences become "?".
void AppendLatin1Escaped(std::string& out, std::string_view text, bool attribute);
// Appends a device name: a CDATA section when the name holds no "]]>" and only ISO-8859-1
// characters, else escaped text.
void AppendNameText(std::string& out, std::string_view text);
// Whether `text` is well-formed UTF-8 of characters XML can carry, so that the escaped text reads
// back as the same bytes.
bool IsXmlText(std::string_view text);
// Appends UTF-8 `text` escaped, staying UTF-8 (for UTF-8 documents).
void AppendUtf8Escaped(std::string& out, std::string_view text, bool attribute);

}  // namespace zmu::diagtool::esi

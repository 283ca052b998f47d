// The serializers of the types whose wire forms are not the engine's own (declared `extern` in the
// service header): the SOAP-encoded arrays (typed "SOAP-ENC:Array", with "SOAP-ENC:arrayType"),
// the byte array (one base64 text typed "xsd:unsignedByte"), and the directory list, whose entries
// nest one level per entry and are read and written with a stack on the heap, not by recursion.
//
// Everything a reader builds lives in the call context's memory. A message cannot make the reader
// allocate more than its bounds: an array's announced size must fit the message, no array holds
// more than kMaxMessageBytes of items, and an array grows only as far as the items the message
// carries reach (an announced size is a bound, never allocated ahead). What an array's items,
// an independent element or a directory entry take is asked of the context's taker first.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "soapH.h"
#include "wire_forms.h"

namespace zmu::zmut5x {

namespace {

std::optional<std::int64_t> ParseNumber(std::string_view text) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<ArrayType> ParseArrayType(std::string_view text) {
    const std::size_t open = text.rfind('[');
    if (open == std::string_view::npos || text.empty() || text.back() != ']') return std::nullopt;
    ArrayType t{std::string(text.substr(0, open)), std::nullopt};
    std::string_view dims = text.substr(open + 1, text.size() - open - 2);
    if (dims.empty()) return t;
    std::int64_t product = 1;
    while (true) {
        const std::size_t comma = dims.find(',');
        const auto n = ParseNumber(dims.substr(0, comma));
        if (!n || *n < 0) return std::nullopt;
        product *= *n;
        if (product > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
        if (comma == std::string_view::npos) break;
        dims.remove_prefix(comma + 1);
    }
    t.size = product;
    return t;
}

std::optional<std::int64_t> ParseArrayOffset(std::string_view text) {
    if (text.empty()) return 0;
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
    const auto n = ParseNumber(text.substr(1, text.size() - 2));
    if (!n || *n < 0 || *n > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return n;
}

namespace {

constexpr char kDecodeTakerId[] = "zmu-decode-taker";

void DeleteTaker(struct soap*, struct soap_plugin* p) {
    delete static_cast<DecodeTaker*>(p->data);
}

int CreateTaker(struct soap*, struct soap_plugin* p, void* taker) {
    p->id = kDecodeTakerId;
    p->data = new (std::nothrow) DecodeTaker(*static_cast<DecodeTaker*>(taker));
    p->fcopy = nullptr;  // copies of the context share the taker; the original deletes it
    p->fdelete = DeleteTaker;
    return p->data != nullptr ? SOAP_OK : SOAP_EOM;
}

}  // namespace

bool SetDecodeTaker(struct soap* soap, DecodeTaker taker) {
    if (auto* set = static_cast<DecodeTaker*>(soap_lookup_plugin(soap, kDecodeTakerId))) {
        *set = taker;
        return true;
    }
    return soap_register_plugin_arg(soap, CreateTaker, &taker) == SOAP_OK;
}

bool TakeDecoded(struct soap* soap, std::size_t bytes) {
    const auto* taker = static_cast<const DecodeTaker*>(soap_lookup_plugin(soap, kDecodeTakerId));
    if (taker == nullptr || *taker == nullptr || (*taker)(soap, bytes)) return true;
    soap->error = SOAP_EOM;
    return false;
}

namespace {

// The bytes the message can hold at most: its announced length, else the library's bound.
std::size_t MessageBound(const struct soap* soap) {
    return soap->length > 0 && soap->length < kMaxMessageBytes
               ? static_cast<std::size_t>(soap->length)
               : kMaxMessageBytes;
}

// An announced item count fits the message (each item takes at least one byte of it) and the
// array bound.
bool SizeFits(const struct soap* soap, std::int64_t n, std::size_t item_size) {
    return n <= static_cast<std::int64_t>(MessageBound(soap)) &&
           static_cast<std::uint64_t>(n) <= kMaxMessageBytes / item_size;
}

// The item type of an array element matches the expected one, "xsd:anyType" or "xsd:ur-type".
bool ItemTypeMatches(struct soap* soap, const std::string& item, const char* expected) {
    return soap_match_tag(soap, item.c_str(), expected) == SOAP_OK ||
           soap_match_tag(soap, item.c_str(), "xsd:anyType") == SOAP_OK ||
           soap_match_tag(soap, item.c_str(), "xsd:ur-type") == SOAP_OK;
}

// The element's "SOAP-ENC:arrayType" whole: the engine keeps the item type and the sizes apart.
std::string DeclaredArrayType(const struct soap* soap) {
    std::string t = soap->arrayType;
    if (t.find('[') != std::string::npos) return t;
    const std::string sizes = soap->arraySize;
    return t + (sizes.empty() || sizes.front() != '[' ? "[" + sizes + "]" : sizes);
}

// A member given by reference ("href", an empty element): the value is copied in when the element
// with that id is read, after the response element or before it; an id that never comes fails
// the call when the response ends.
template <class Value>
Value* ForwardReference(struct soap* soap, const char* tag, Value* a, int type_id) {
    static_assert(sizeof(Value) >= sizeof(void*),
                  "the engine chains forward copies through the value");
    a = static_cast<Value*>(soap_id_forward(soap, soap->href, a, 0, type_id, type_id, sizeof(Value),
                                            0, nullptr, nullptr));
    if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
    return a;
}

// Writes one SOAP-encoded array: "SOAP-ENC:Array" as xsi:type, item type and count as
// "SOAP-ENC:arrayType", the items as "item" elements in index order. A null item pointer writes
// nothing.
template <class T, class Out>
int WriteItemArray(struct soap* soap, const char* tag, int id, const T* items, int count,
                   const char* item_type, Out out_item) {
    if (items == nullptr) return SOAP_OK;
    const std::string array_type = std::string(item_type) + "[" + std::to_string(count) + "]";
    if (soap_element(soap, tag, id, "SOAP-ENC:Array") ||
        soap_attribute(soap, "SOAP-ENC:arrayType", array_type.c_str()) ||
        soap_element_start_end_out(soap, nullptr))
        return soap->error;
    for (int i = 0; i < count; ++i)
        if (out_item(soap, "item", -1, &items[i], item_type)) return soap->error;
    return soap_element_end_out(soap, tag);
}

// The index of the item just peeked: its "SOAP-ENC:position" (minus the offset) or `next`.
// -1 when the position lies outside [0, count).
std::int64_t ItemIndex(struct soap* soap, std::int64_t next, std::int64_t offset,
                       std::int64_t count) {
    if (soap->position <= 0) return next;
    std::int64_t index = soap->positions[0];
    if (soap->position > 1) return -1;  // one-dimensional arrays only
    index -= offset;
    return index >= 0 && index < count ? index : -1;
}

// An array's items as they are read, in the call memory: grown (doubling, at most to `limit`) as
// far as the highest index read so far reaches, each growth asked of the context's taker first.
// Forward references into items that move follow them.
template <class T, class Default>
class GrowingItems {
  public:
    GrowingItems(struct soap* soap, std::int64_t limit, Default default_item)
        : soap_(soap), limit_(limit), default_(default_item) {}
    // The item at `index` (< limit), the block grown to hold it; null when memory or the taker
    // refused (soap->error set).
    T* At(std::int64_t index) {
        if (index >= capacity_ && !Grow(index + 1)) return nullptr;
        count_ = std::max(count_, index + 1);
        return &items_[index];
    }
    T* items() const { return count_ > 0 ? items_ : nullptr; }
    std::int64_t count() const { return count_; }

  private:
    bool Grow(std::int64_t needed) {
        const std::int64_t wanted =
            std::max(needed, std::min(std::max<std::int64_t>(2 * capacity_, 8), limit_));
        const std::size_t bytes = sizeof(T) * static_cast<std::size_t>(wanted);
        if (!TakeDecoded(soap_, sizeof(T) * static_cast<std::size_t>(wanted - capacity_)))
            return false;
        T* grown = static_cast<T*>(soap_malloc(soap_, bytes));
        if (grown == nullptr) return false;
        if (capacity_ > 0) {
            const std::size_t old = sizeof(T) * static_cast<std::size_t>(capacity_);
            std::memcpy(static_cast<void*>(grown), items_, old);
            soap_update_pointers(soap_, reinterpret_cast<const char*>(grown),
                                 reinterpret_cast<const char*>(items_), old);
            soap_dealloc(soap_, items_);
        }
        for (std::int64_t i = capacity_; i < wanted; ++i) default_(soap_, &grown[i]);
        items_ = grown;
        capacity_ = wanted;
        return true;
    }

    struct soap* soap_;
    std::int64_t limit_;
    Default default_;
    T* items_ = nullptr;
    std::int64_t capacity_ = 0;
    std::int64_t count_ = 0;
};

// Reads the items of an array element already opened, up to the end tag: at most the announced
// size (minus the offset), items placed by their positions, or at most kMaxMessageBytes of items
// when no size was announced. The array holds the items as far as the last one read reaches.
template <class T, class In, class Default>
T* ReadItems(struct soap* soap, std::optional<std::int64_t> size, std::int64_t offset,
             const char* item_type, int* count_out, In in_item, Default default_item) {
    std::int64_t limit = static_cast<std::int64_t>(kMaxMessageBytes / sizeof(T));
    if (size) {
        limit = *size - offset;
        if (limit < 0) {
            soap->error = SOAP_IOB;
            return nullptr;
        }
        // An announced size that the message cannot hold is refused before anything is read.
        if (!SizeFits(soap, limit, sizeof(T))) {
            soap->error = SOAP_EOM;
            return nullptr;
        }
    }
    GrowingItems<T, Default> items(soap, limit, default_item);
    std::int64_t next = 0;
    while (soap_peek_element(soap) == SOAP_OK) {
        // Content after the last item the array has room for.
        if (next >= limit) {
            soap->error = size ? SOAP_SYNTAX_ERROR : SOAP_EOM;
            return nullptr;
        }
        const std::int64_t index = size ? ItemIndex(soap, next, offset, limit) : next;
        if (index < 0) {
            soap->error = SOAP_IOB;
            return nullptr;
        }
        T* item = items.At(index);
        if (item == nullptr || !in_item(soap, nullptr, item, item_type)) return nullptr;
        next = index + 1;
    }
    if (soap->error != SOAP_NO_TAG && soap->error != SOAP_OK) return nullptr;
    soap->error = SOAP_OK;
    *count_out = static_cast<int>(items.count());
    return items.items();
}

// Reads one array element into `a` (or a new array in the call memory).
template <class Array, class T, class In, class Default>
Array* ReadItemArray(struct soap* soap, const char* tag, Array* a, int type_id,
                     const char* item_type, T* Array::*items, int Array::*count, In in_item,
                     Default default_item) {
    if (soap_element_begin_in(soap, tag, 1, nullptr)) return nullptr;
    std::optional<ArrayType> declared;
    if (*soap->arrayType) {
        declared = ParseArrayType(DeclaredArrayType(soap));
        if (!declared || !ItemTypeMatches(soap, declared->item_type, item_type)) {
            soap->error = SOAP_TYPE;
            return nullptr;
        }
    }
    const auto offset = ParseArrayOffset(soap->arrayOffset);
    if (!offset) {
        soap->error = SOAP_IOB;
        return nullptr;
    }
    a = static_cast<Array*>(soap_id_enter(soap, soap->id, a, type_id, sizeof(Array), nullptr,
                                          nullptr, nullptr, nullptr));
    if (a == nullptr) return nullptr;
    a->*items = nullptr;
    a->*count = 0;
    if (!soap->null && declared && declared->size &&
        !SizeFits(soap, *declared->size - *offset, sizeof(T))) {
        soap->error = SOAP_EOM;
        return nullptr;
    }
    // A reference is an empty element: it is taken before the test for an empty array.
    if (*soap->href == '#') return ForwardReference(soap, tag, a, type_id);
    if (soap->null || !soap->body) {
        if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
        return a;
    }
    int n = 0;
    T* read = ReadItems<T>(soap, declared ? declared->size : std::nullopt, *offset, item_type, &n,
                           in_item, default_item);
    if (soap->error) return nullptr;
    a->*items = read;
    a->*count = n;
    if (soap_element_end_in(soap, tag)) return nullptr;
    return a;
}

void DefaultInt(struct soap*, int* p) {
    *p = 0;
}
void DefaultDouble(struct soap*, double* p) {
    *p = 0.0;
}

}  // namespace

}  // namespace zmu::zmut5x

using zmu::zmut5x::ReadItemArray;
using zmu::zmut5x::WriteItemArray;

// ----- IntegerArray: items of "xsd:int" -----

void soap_default_IntegerArray(struct soap*, struct IntegerArray_* a) {
    a->items = nullptr;
    a->count = 0;
}

void soap_serialize_IntegerArray(struct soap*, const struct IntegerArray_*) {}

int soap_out_IntegerArray(struct soap* soap, const char* tag, int id, const struct IntegerArray_* a,
                          const char*) {
    return WriteItemArray(soap, tag, id, a->items, a->count, "xsd:int", soap_out_int);
}

struct IntegerArray_* soap_in_IntegerArray(struct soap* soap, const char* tag,
                                           struct IntegerArray_* a, const char*) {
    return ReadItemArray(soap, tag, a, SOAP_TYPE_IntegerArray, "xsd:int", &IntegerArray_::items,
                         &IntegerArray_::count, soap_in_int, zmu::zmut5x::DefaultInt);
}

// ----- DoubleArray: items of "xsd:double" -----

void soap_default_DoubleArray(struct soap*, struct DoubleArray_* a) {
    a->items = nullptr;
    a->count = 0;
}

void soap_serialize_DoubleArray(struct soap*, const struct DoubleArray_*) {}

int soap_out_DoubleArray(struct soap* soap, const char* tag, int id, const struct DoubleArray_* a,
                         const char*) {
    return WriteItemArray(soap, tag, id, a->items, a->count, "xsd:double", soap_out_double);
}

struct DoubleArray_* soap_in_DoubleArray(struct soap* soap, const char* tag, struct DoubleArray_* a,
                                         const char*) {
    return ReadItemArray(soap, tag, a, SOAP_TYPE_DoubleArray, "xsd:double", &DoubleArray_::items,
                         &DoubleArray_::count, soap_in_double, zmu::zmut5x::DefaultDouble);
}

// ----- ResultTsrpArray: items of "zmut5api:TSRPX" -----

void soap_default_ResultTsrpArray(struct soap*, struct ResultTsrpArray_* a) {
    a->items = nullptr;
    a->count = 0;
}

void soap_serialize_ResultTsrpArray(struct soap*, const struct ResultTsrpArray_*) {}

int soap_out_ResultTsrpArray(struct soap* soap, const char* tag, int id,
                             const struct ResultTsrpArray_* a, const char*) {
    return WriteItemArray(soap, tag, id, a->items, a->count, "zmut5api:TSRPX",
                          soap_out_zmut5api__TSRPX);
}

struct ResultTsrpArray_* soap_in_ResultTsrpArray(struct soap* soap, const char* tag,
                                                 struct ResultTsrpArray_* a, const char*) {
    return ReadItemArray(soap, tag, a, SOAP_TYPE_ResultTsrpArray, "zmut5api:TSRPX",
                         &ResultTsrpArray_::items, &ResultTsrpArray_::count,
                         soap_in_zmut5api__TSRPX, soap_default_zmut5api__TSRPX);
}

// ----- ByteArray: one base64 text typed "xsd:unsignedByte" -----

void soap_default_ByteArray(struct soap*, struct ByteArray_* a) {
    a->bytes = nullptr;
    a->length = 0;
}

void soap_serialize_ByteArray(struct soap*, const struct ByteArray_*) {}

int soap_out_ByteArray(struct soap* soap, const char* tag, int id, const struct ByteArray_* a,
                       const char*) {
    if (a->bytes == nullptr) return SOAP_OK;
    if (soap_element_begin_out(soap, tag, id, "xsd:unsignedByte") ||
        soap_putbase64(soap, a->bytes, a->length > 0 ? a->length : 0))
        return soap->error;
    return soap_element_end_out(soap, tag);
}

struct ByteArray_* soap_in_ByteArray(struct soap* soap, const char* tag, struct ByteArray_* a,
                                     const char*) {
    if (soap_element_begin_in(soap, tag, 1, nullptr)) return nullptr;
    if (*soap->arrayType) {
        const auto declared = zmu::zmut5x::ParseArrayType(zmu::zmut5x::DeclaredArrayType(soap));
        const std::string item = declared ? declared->item_type : std::string(soap->arrayType);
        if (!zmu::zmut5x::ItemTypeMatches(soap, item, "xsd:unsignedByte")) {
            soap->error = SOAP_TYPE;
            return nullptr;
        }
    }
    a = static_cast<ByteArray_*>(soap_id_enter(soap, soap->id, a, SOAP_TYPE_ByteArray,
                                               sizeof(ByteArray_), nullptr, nullptr, nullptr,
                                               nullptr));
    if (a == nullptr) return nullptr;
    soap_default_ByteArray(soap, a);
    if (*soap->href == '#') return zmu::zmut5x::ForwardReference(soap, tag, a, SOAP_TYPE_ByteArray);
    if (soap->null || !soap->body) {
        if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
        return a;
    }
    int n = 0;
    a->bytes = soap_getbase64(soap, &n, 0);
    if (a->bytes == nullptr && soap->error) return nullptr;
    a->length = n;
    if (soap_element_end_in(soap, tag)) return nullptr;
    return a;
}

// ----- The directory list -----

void soap_default_zmut5api__DirNode(struct soap*, struct zmut5api__DirNode_* a) {
    a->FileName = nullptr;
    a->EntryDetails = nullptr;
    a->next = nullptr;
}

void soap_serialize_zmut5api__DirNode(struct soap*, const struct zmut5api__DirNode_*) {}

// Writes the entries from `a` on, each nested in the previous one's "next"; the end tags follow
// the last entry.
int soap_out_zmut5api__DirNode(struct soap* soap, const char* tag, int id,
                               const struct zmut5api__DirNode_* a, const char* type) {
    std::size_t open = 0;
    const char* name = tag;
    for (const zmut5api__DirNode_* n = a; n != nullptr; n = n->next) {
        if (soap_element_begin_out(soap, name, open == 0 ? id : -1,
                                   open == 0 ? type : "zmut5api:DirNode"))
            return soap->error;
        ++open;
        if (n->FileName && soap_out_string(soap, "FileName", -1, &n->FileName, "xsd:string"))
            return soap->error;
        if (n->EntryDetails &&
            soap_out_zmut5api__DirEntryDetails(soap, "EntryDetails", -1, n->EntryDetails,
                                               "zmut5api:DirEntryDetails"))
            return soap->error;
        name = "next";
    }
    for (; open > 0; --open)
        if (soap_element_end_out(soap, open == 1 ? tag : "next")) return soap->error;
    return SOAP_OK;
}

namespace zmu::zmut5x {
namespace {

// One entry being read: its node and the members already taken.
struct OpenEntry {
    zmut5api__DirNode_* node;
    const char* tag;
    bool file_name = false;
    bool details = false;
    bool next = false;
};

// Opens the entry element `tag` into `*link`. True when an entry was opened (its members follow);
// false with soap->error 0 when the element was nil, empty or a reference; false with the error
// otherwise.
bool OpenEntryElement(struct soap* soap, const char* tag, zmut5api__DirNode_** link) {
    if (soap_element_begin_in(soap, tag, 1, "zmut5api:DirNode")) return false;
    // The entry, its details and its level on the reader's stack.
    if (!TakeDecoded(soap, sizeof(zmut5api__DirNode_) + sizeof(zmut5api__DirEntryDetails) +
                               sizeof(OpenEntry)))
        return false;
    if (soap->null) {
        *link = nullptr;
        if (soap->body) soap_element_end_in(soap, tag);
        return false;
    }
    if (*soap->href == '#') {
        soap_id_lookup(soap, soap->href, reinterpret_cast<void**>(link),
                       SOAP_TYPE_zmut5api__DirNode, sizeof(zmut5api__DirNode_), 0, nullptr);
        if (soap->body) soap_element_end_in(soap, tag);
        return false;
    }
    auto* node = static_cast<zmut5api__DirNode_*>(
        soap_id_enter(soap, soap->id, nullptr, SOAP_TYPE_zmut5api__DirNode,
                      sizeof(zmut5api__DirNode_), nullptr, nullptr, nullptr, nullptr));
    if (node == nullptr) return false;
    soap_default_zmut5api__DirNode(soap, node);
    *link = node;
    if (!soap->body) return false;  // an empty entry: nothing more to read
    return true;
}

// Reads the members of the open entries until every entry is closed; "next" opens the following
// entry on the stack instead of recursing. The nesting allowance grows by one level per entry.
bool ReadEntries(struct soap* soap, std::vector<OpenEntry>& stack) {
    const unsigned int max_level = soap->maxlevel;
    while (!stack.empty()) {
        OpenEntry& e = stack.back();
        soap->error = SOAP_TAG_MISMATCH;
        if (!e.file_name && soap_in_string(soap, "FileName", &e.node->FileName, "xsd:string")) {
            e.file_name = true;
            continue;
        }
        if (!e.details && soap->error == SOAP_TAG_MISMATCH) {
            e.node->EntryDetails = soap_in_zmut5api__DirEntryDetails(soap, "EntryDetails", nullptr,
                                                                     "zmut5api:DirEntryDetails");
            if (e.node->EntryDetails != nullptr) {
                e.details = true;
                continue;
            }
        }
        if (!e.next && soap->error == SOAP_TAG_MISMATCH) {
            soap->maxlevel = max_level + static_cast<unsigned int>(stack.size());
            soap->error = SOAP_OK;
            zmut5api__DirNode_* node = e.node;
            e.next = true;
            if (OpenEntryElement(soap, "next", &node->next)) {
                stack.push_back(OpenEntry{node->next, "next"});
                continue;
            }
            if (soap->error == SOAP_OK) continue;
            if (soap->error == SOAP_TAG_MISMATCH) e.next = false;
        }
        if (soap->error == SOAP_TAG_MISMATCH) soap->error = soap_ignore_element(soap);
        if (soap->error == SOAP_NO_TAG) {
            soap->error = SOAP_OK;
            if (soap_element_end_in(soap, stack.back().tag)) break;
            stack.pop_back();
            continue;
        }
        if (soap->error) break;
    }
    soap->maxlevel = max_level;
    return soap->error == SOAP_OK;
}

}  // namespace
}  // namespace zmu::zmut5x

struct zmut5api__DirNode_* soap_in_zmut5api__DirNode(struct soap* soap, const char* tag,
                                                     struct zmut5api__DirNode_* a, const char*) {
    zmut5api__DirNode_* first = nullptr;
    if (!zmu::zmut5x::OpenEntryElement(soap, tag, &first)) return soap->error ? nullptr : first;
    std::vector<zmu::zmut5x::OpenEntry> stack{{first, tag}};
    if (!zmu::zmut5x::ReadEntries(soap, stack)) return nullptr;
    if (a != nullptr) {
        *a = *first;
        return a;
    }
    return first;
}

// ----- ResultDirectoryList: "error" without a type attribute, then the first entry -----

void soap_default_ResultDirectoryList(struct soap*, struct ResultDirectoryList_* a) {
    a->error = 0;
    a->dirnode = nullptr;
}

void soap_serialize_ResultDirectoryList(struct soap*, const struct ResultDirectoryList_*) {}

int soap_out_ResultDirectoryList(struct soap* soap, const char* tag, int id,
                                 const struct ResultDirectoryList_* a, const char*) {
    if (soap_element_begin_out(soap, tag, id, nullptr) ||
        soap_element_begin_out(soap, "error", -1, nullptr) ||
        soap_send(soap, soap_int2s(soap, a->error)) || soap_element_end_out(soap, "error"))
        return soap->error;
    if (a->dirnode &&
        soap_out_zmut5api__DirNode(soap, "dirnode", -1, a->dirnode, "zmut5api:DirNode"))
        return soap->error;
    return soap_element_end_out(soap, tag);
}

// Read without a type check: any xsi:type on the element is accepted.
struct ResultDirectoryList_* soap_in_ResultDirectoryList(struct soap* soap, const char* tag,
                                                         struct ResultDirectoryList_* a,
                                                         const char*) {
    if (soap_element_begin_in(soap, tag, 1, nullptr)) return nullptr;
    a = static_cast<ResultDirectoryList_*>(
        soap_id_enter(soap, soap->id, a, SOAP_TYPE_ResultDirectoryList,
                      sizeof(ResultDirectoryList_), nullptr, nullptr, nullptr, nullptr));
    if (a == nullptr) return nullptr;
    soap_default_ResultDirectoryList(soap, a);
    if (*soap->href == '#')
        return zmu::zmut5x::ForwardReference(soap, tag, a, SOAP_TYPE_ResultDirectoryList);
    if (soap->null || !soap->body) {
        if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
        return a;
    }
    bool error = false, dirnode = false;
    for (;;) {
        soap->error = SOAP_TAG_MISMATCH;
        if (!error && soap_in_int(soap, "error", &a->error, nullptr)) {
            error = true;
            continue;
        }
        if (!dirnode && soap->error == SOAP_TAG_MISMATCH) {
            soap->error = SOAP_OK;
            zmut5api__DirNode_* first = nullptr;
            if (zmu::zmut5x::OpenEntryElement(soap, "dirnode", &first)) {
                std::vector<zmu::zmut5x::OpenEntry> stack{{first, "dirnode"}};
                if (!zmu::zmut5x::ReadEntries(soap, stack)) return nullptr;
            }
            if (soap->error == SOAP_OK) {
                a->dirnode = first;
                dirnode = true;
                continue;
            }
        }
        if (soap->error == SOAP_TAG_MISMATCH) soap->error = soap_ignore_element(soap);
        if (soap->error == SOAP_NO_TAG) break;
        if (soap->error) return nullptr;
    }
    soap->error = SOAP_OK;
    if (soap_element_end_in(soap, tag)) return nullptr;
    return a;
}

// ----- The type dispatch's wire types -----

namespace zmu::zmut5x {
namespace {

// A type of the schema that an independent element names only by its wire form.
struct WireTypedRow {
    const char* name;  // the item type of a SOAP-encoded array, or the element's xsi:type
    int type_id;
    void* (*read)(struct soap*, const char* tag);
};

template <class Value, Value* (*In)(struct soap*, const char*, Value*, const char*)>
void* ReadAs(struct soap* soap, const char* tag) {
    return In(soap, tag, nullptr, nullptr);
}

// SOAP-encoded arrays by their "SOAP-ENC:arrayType" item type.
const WireTypedRow kEncodedArrays[] = {
    {"zmut5api:TSRPX", SOAP_TYPE_ResultTsrpArray,
     ReadAs<ResultTsrpArray_, soap_in_ResultTsrpArray>},
    {"xsd:int", SOAP_TYPE_IntegerArray, ReadAs<IntegerArray_, soap_in_IntegerArray>},
    {"xsd:double", SOAP_TYPE_DoubleArray, ReadAs<DoubleArray_, soap_in_DoubleArray>},
    {"xsd:unsignedByte", SOAP_TYPE_ByteArray, ReadAs<ByteArray_, soap_in_ByteArray>},
};

// The byte array by its xsi:type: ours, and the base64 types that other SOAP peers write.
const WireTypedRow kByteTypes[] = {
    {"xsd:unsignedByte", SOAP_TYPE_ByteArray, ReadAs<ByteArray_, soap_in_ByteArray>},
    {"SOAP-ENC:base64", SOAP_TYPE_ByteArray, ReadAs<ByteArray_, soap_in_ByteArray>},
    {"xsd:base64Binary", SOAP_TYPE_ByteArray, ReadAs<ByteArray_, soap_in_ByteArray>},
};

const WireTypedRow* WireTypedRowOf(struct soap* soap) {
    if (*soap->arrayType) {
        const auto declared = ParseArrayType(DeclaredArrayType(soap));
        const std::string item = declared ? declared->item_type : std::string(soap->arrayType);
        for (const auto& row : kEncodedArrays)
            if (soap_match_tag(soap, item.c_str(), row.name) == SOAP_OK) return &row;
        return nullptr;
    }
    for (const auto& row : kByteTypes)
        if (*soap->type && soap_match_tag(soap, soap->type, row.name) == SOAP_OK) return &row;
    return nullptr;
}

}  // namespace
}  // namespace zmu::zmut5x

// Called by the generated type dispatch for an independent element whose id no href announced
// (each asked of the context's taker at kIndependentElementCost): the element read (and kept under
// its id) when its wire type names one of the arrays or the byte array, with `*type` set; null
// with `*type` 0 when it names none of them; null with `*type` set when reading it failed (also
// when the taker refused).
extern "C" void* zmut5x_GetWireTypedElement(struct soap* soap, const char* tag, int* type) {
    *type = 0;
    if (!zmu::zmut5x::TakeDecoded(soap, zmu::zmut5x::kIndependentElementCost)) {
        *type = SOAP_TYPE_byte;  // with soap->error set: reading it failed
        return nullptr;
    }
    const auto* row = zmu::zmut5x::WireTypedRowOf(soap);
    if (row == nullptr) return nullptr;
    *type = row->type_id;
    return row->read(soap, tag);
}

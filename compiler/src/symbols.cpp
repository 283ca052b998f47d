/*
 * Keeps the compiler's symbols and finds them by name. A List owns its entries in nodes_ and
 * reaches them through a hash index; SymbolTables searches the predefined list first, then scope 1
 * while a procedure is open, then scope 0. Insert turns away names already taken, except for the
 * definition of a forward procedure. Variables may enter untyped and wait in untyped_ until an
 * Assign method gives them kind, type and address. Found names are remembered together with a
 * change count, so whatever alters a search's answer has to advance that count.
 */
#include "symbols.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "zmu/compiler/errors.h"
#include "scanner.h"

namespace zmu::compiler {

namespace {

// Only a to z are folded, whatever the locale; other bytes must match exactly.
constexpr unsigned char Upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

}  // namespace

// Searches compare hashes before names, even when case is ignored, so names that differ only in
// case must hash alike.
std::uint32_t NameHash(std::string_view name) {
    return MakeNameKey(name).Hash();
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(static_cast<unsigned char>(a[i])) != Upper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Codes not listed count as Integer, so AssignBusVars accepts them for Integer variables only.
ValueType FieldBusValueType(std::int32_t dataType) {
    switch (dataType) {
        case 4:
            return ValueType::Double;
        case 5:
            return ValueType::Single;
        case 7:
            return ValueType::Boolean;
        case 9:
            return ValueType::Int64;
        default:
            return ValueType::Integer;
    }
}

// ---------------------------------------------------------------------------------------------

IdentName::IdentName(std::string_view name, SymbolKind kind, ValueType type)
    : kind(kind), type(type), name_(name) {}

std::unique_ptr<CConst> CConst::Integer(std::string_view name, std::int32_t value) {
    std::unique_ptr<CConst> c(new CConst(name, ValueType::Integer));
    c->intValue = value;
    return c;
}

// The value is kept in intValue as 1 or 0; doubleValue is not used for it.
std::unique_ptr<CConst> CConst::Boolean(std::string_view name, bool value) {
    std::unique_ptr<CConst> c(new CConst(name, ValueType::Boolean));
    c->intValue = value ? 1 : 0;
    return c;
}

std::unique_ptr<CConst> CConst::Double(std::string_view name, double value) {
    std::unique_ptr<CConst> c(new CConst(name, ValueType::Double));
    c->doubleValue = value;
    return c;
}

// codeAddress carries the opcode here, whereas Insert stores a code position in it for a forward
// procedure; `builtin` tells which meaning holds.
std::unique_ptr<CProcedure> CProcedure::Builtin(std::string_view name, std::int32_t paramCount,
                                                std::int32_t opcode, CallForm form,
                                                ValueType param0, ValueType param1) {
    auto p = std::make_unique<CProcedure>(name, ValueType::None, static_cast<std::uint8_t>(form),
                                          DeclarationState::Declaring);
    p->paramCount = paramCount;
    p->builtin = true;
    p->codeAddress = opcode;
    p->builtinParams[0] = param0;
    p->builtinParams[1] = param1;
    return p;
}

// A full list is left unchanged and answers false.
bool ParamTypeList::Push(ValueType type) {
    if (count_ >= kMaxParameters) return false;
    types_[count_++] = type;
    return true;
}

// Positions count from 0; one outside the list gives false, just like a wrong type.
bool ParamTypeList::Check(ValueType type, int position) const {
    return position >= 0 && position < count_ && types_[position] == type;
}

// ---------------------------------------------------------------------------------------------
// List with its open-addressing index. Names are unique per list except for entries that
// differ only in case, so a probe sequence meets at most a handful of candidates; the newest
// matching one wins, as in a walk from the head of a list kept newest first.

List::List() = default;
List::~List() = default;
List::List(List&&) noexcept = default;
List& List::operator=(List&&) noexcept = default;

// The change count goes up instead of back to 0, so that answers remembered from the old contents
// cannot match again. The numbered families go too and have to be added anew.
void List::Clear() {
    ++changes_;
    nodes_.clear();
    slots_.clear();
    untyped_.clear();
    numbered_.clear();
    sequence_ = 0;
    flags = 0;
    nextAddress = 0;
}

// Without the memory the list stays as it is and grows entry by entry, where a failure is
// reported.
void List::Reserve(std::size_t symbols) {
    // The index is kept at least twice as large as the number of symbols: 100 symbols on an empty
    // list take it from 64 through 128 to 256.
    std::size_t size = slots_.empty() ? 64 : slots_.size();
    while (size < 2 * symbols) size *= 2;
    try {
        if (size > slots_.size()) Rehash(size);
        nodes_.reserve(symbols);
    } catch (const std::bad_alloc&) {
    }
}

// `size` is a power of two.
void List::Rehash(std::size_t size) {
    // The stored hashes place the entries without looking at names. Their order in a probe
    // sequence may change, which is harmless because searches choose by sequence_. The new size
    // must leave free slots, or the probing would not end.
    std::vector<Slot> fresh(size, Slot{0, nullptr});
    const std::size_t mask = size - 1;
    for (const Slot& s : slots_) {
        if (s.symbol == nullptr) continue;
        std::size_t i = s.hash & mask;
        while (fresh[i].symbol != nullptr) i = (i + 1) & mask;
        fresh[i] = s;
    }
    slots_ = std::move(fresh);
}

// The hash must be that of the symbol's name. When memory fails, kAllocationFailed is set, null is
// returned and the symbol is destroyed.
IdentName* List::Prepend(std::unique_ptr<IdentName> symbol, std::uint32_t hash) {
    // Room is made before anything changes, so that a failed allocation leaves the list as
    // it was.
    auto makeRoom = [](auto& v) {
        if (v.size() == v.capacity()) v.reserve(v.empty() ? 16 : v.size() * 2);
    };
    try {
        // At most half the slots are used, so every probe meets an empty one and stops: 64 slots
        // take 32 symbols, and the 33rd makes the index grow.
        if ((nodes_.size() + 1) * 2 > slots_.size()) Grow();
        makeRoom(nodes_);
        if (symbol->kind == SymbolKind::Untyped) makeRoom(untyped_);
    } catch (const std::bad_alloc&) {
        flags |= kAllocationFailed;
        return nullptr;
    }
    ++changes_;
    IdentName* node = symbol.get();
    node->sequence_ = ++sequence_;
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].symbol != nullptr) i = (i + 1) & mask;
    slots_[i] = Slot{hash, node};
    nodes_.push_back(std::move(symbol));
    // The untyped variables are kept in order of declaration, on which both Assign and
    // AssignParams rely.
    if (node->kind == SymbolKind::Untyped)
        if (CVars* v = node->AsVars()) untyped_.push_back(v);
    return node;
}

// No entries are made here; FindNumbered makes each one when its name is first looked up.
void List::AddNumbered(std::string_view prefix, std::int32_t count, SymbolKind kind,
                       ValueType type) {
    if (count > 0) numbered_.push_back(Numbered{prefix, count, kind, type});
}

namespace {

// The number that `digits` spells in plain decimal (no sign, no leading zero), or -1.
std::int32_t PlainNumber(std::string_view digits) {
    // Nine digits always fit in 32 bits. Refusing leading zeros leaves one spelling per number:
    // "0" gives 0, "07" gives -1.
    if (digits.empty() || digits.size() > 9 || (digits[0] == '0' && digits.size() > 1)) return -1;
    std::int32_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

// With prefix AX and count 8, ax3 makes an entry named AX3 with number 3, while AX8, AX03 and AX
// alone find nothing. The hash of the name asked for also serves the new entry, since the two
// differ only in case. The caller must have searched the existing entries first, or the entry
// would be made twice.
IdentName* List::FindNumbered(std::string_view name, std::uint32_t hash) {
    for (const Numbered& family : numbered_) {
        if (name.size() <= family.prefix.size() ||
            !EqualsNoCase(name.substr(0, family.prefix.size()), family.prefix))
            continue;
        const std::int32_t n = PlainNumber(name.substr(family.prefix.size()));
        if (n < 0 || n >= family.count) continue;
        std::string canonical(family.prefix);
        canonical += name.substr(family.prefix.size());
        // The entry stood for the name all along: making it changes no search's answer.
        const std::uint64_t changes = changes_;
        IdentName* node =
            Prepend(std::make_unique<CVars>(canonical, family.kind, family.type, n), hash);
        changes_ = changes;
        return node;
    }
    return nullptr;
}

// The whole probe sequence is walked, as the first match need not be the newest; the highest
// sequence_ decides.
IdentName* List::FindHashed(std::string_view name, std::uint32_t hash, bool exact) const {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    IdentName* best = nullptr;
    for (std::size_t i = hash & mask; slots_[i].symbol != nullptr; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.hash != hash) continue;
        const std::string_view candidate = s.symbol->Name();
        const bool match = exact ? candidate == name : EqualsNoCase(candidate, name);
        if (match && (best == nullptr || s.symbol->sequence_ > best->sequence_)) best = s.symbol;
    }
    return best;
}

// The outcome is also left in kSearchFailed. Numbered families are not consulted, so a name of
// theirs is found only once its entry exists.
IdentName* List::Find(std::string_view name, bool exact) {
    IdentName* found = FindHashed(name, NameHash(name), exact);
    if (found == nullptr)
        flags |= kSearchFailed;
    else
        flags &= ~kSearchFailed;
    return found;
}

IdentName* List::FindKind(std::string_view name, SymbolKind kind) {
    return FindKind(name, NameHash(name), kind);
}

// Most searches (is the name at a statement's start a label?) find no entry of the kind: that
// is told by a first pass over the probe sequence that compares no names, without a call.
IdentName* List::FindKind(std::string_view name, std::uint32_t hash, SymbolKind kind) {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask; slots_[i].symbol != nullptr; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.hash == hash && s.symbol->kind == kind) return FindKindByName(name, hash, kind);
    }
    return nullptr;
}

// Matches the exact case. FindKind calls this after it has met an entry, so slots_ is not empty;
// without slots the mask would wrap round.
[[gnu::noinline]] IdentName* List::FindKindByName(std::string_view name, std::uint32_t hash,
                                                  SymbolKind kind) const {
    const std::size_t mask = slots_.size() - 1;
    IdentName* best = nullptr;
    for (std::size_t i = hash & mask; slots_[i].symbol != nullptr; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.hash == hash && s.symbol->kind == kind && s.symbol->Name() == name &&
            (best == nullptr || s.symbol->sequence_ > best->sequence_))
            best = s.symbol;
    }
    return best;
}

// ---------------------------------------------------------------------------------------------

SymbolTables::SymbolTables(ErrorRecorder& errors, Scanner& scanner, const CodePosition& code)
    : errors_(errors), scanner_(scanner), code_(code) {}

void SymbolTables::Reset() {
    predefined_.Clear();
    scopes_[0].Clear();
    scopes_[1].Clear();
    level_ = 0;
}

// Clearing destroys the entries of scope 1, so pointers to a previous procedure's symbols must not
// be used after this.
void SymbolTables::OpenProcedureScope() {
    scopes_[1].Clear();
    level_ = 1;
}

void SymbolTables::CloseProcedureScope() {
    scopes_[1].Clear();
    level_ = 0;
}

// A result that is not null need not be the new symbol, so callers check kDuplicate: it is set
// when the name was taken, and clear for a new entry or the definition of a forward procedure.
// When an existing entry is returned, the symbol passed in is destroyed. Null means that memory
// failed.
IdentName* SymbolTables::Insert(List& list, std::unique_ptr<IdentName> symbol) {
    list.flags &= ~List::kDuplicate;

    // A predefined name can never be declared again, in any case.
    const std::uint32_t hash = NameHash(symbol->Name());
    if (IdentName* pre = FindPredefined(symbol->Name(), hash)) {
        list.flags |= List::kDuplicate;
        return pre;
    }

    // For the predefined list itself the search above has already covered every entry.
    IdentName* hit = &list == &predefined_ ? nullptr : list.FindHashed(symbol->Name(), hash, true);
    if (hit != nullptr) {
        // The same name with another kind or count is an error of its own; labels are compared by
        // kind only.
        if (hit->kind != symbol->kind ||
            (hit->kind != SymbolKind::Label && hit->CountByte() != symbol->CountByte())) {
            errors_.Report(kErrDifferentParameters);
            list.flags |= List::kDuplicate;
            return hit;
        }
        CProcedure* proc = hit->AsProcedure();
        // The state stays Forward here. It is the nonzero codeAddress that makes a second
        // definition end as a duplicate below.
        if (proc != nullptr && proc->state == DeclarationState::Forward && proc->codeAddress == 0) {
            // The definition of a procedure declared FORWARD.
            proc->codeAddress = static_cast<std::int32_t>(code_.CodeAddress());
            return hit;
        }
        list.flags |= List::kDuplicate;
        return hit;
    }

    return list.Prepend(std::move(symbol), hash);
}

// Must be called while the scanner stands right behind the name, because a following '(' can
// change which symbol is meant.
IdentName* SymbolTables::Lookup(std::string_view name) {
    return Lookup(name, static_cast<char>(scanner_.Peek()));
}

IdentName* SymbolTables::Lookup(std::string_view name, char nextCharacter) {
    return Lookup(name, MakeNameKey(name), nextCharacter);
}

// A function's result variable in scope 1 is passed over before '(' by a mark that changes
// while the function is compiled, so that search is never remembered; neither are names that
// are found nowhere or are longer than a key's words.
IdentName* SymbolTables::SearchAndRemember(std::string_view name, const NameKey& key,
                                           char nextCharacter) {
    const std::uint32_t hash = key.Hash();
    if ((level_ == 1 && nextCharacter == '(') || key.length > NameKey::kWordChars)
        return Search(name, hash, nextCharacter);
    // Taken before the search. A numbered entry made during it restores the predefined list's
    // count, so the value still fits afterwards.
    const std::uint64_t changes = Changes();
    IdentName* found = Search(name, hash, nextCharacter);
    if (found != nullptr) {
        // The mask needs a table size that is a power of two. A name that falls on the same place
        // replaces the one before it, which costs only a new search.
        Remembered& r = remembered_[hash & (remembered_.size() - 1)];
        r.word[0] = key.word[0];
        r.word[1] = key.word[1];
        r.length = key.length;
        r.changes = changes;
        r.level = level_;
        r.symbol = found;
    }
    return found;
}

// Existing entries come first, so a numbered name gets its entry once and is found in the index
// from then on.
IdentName* SymbolTables::FindPredefined(std::string_view name, std::uint32_t hash) {
    if (IdentName* pre = predefined_.FindHashed(name, hash, false)) return pre;
    return predefined_.FindNumbered(name, hash);
}

// Predefined names match in any case and hide declared ones; declared names must match exactly,
// and the procedure's own hide those of scope 0.
IdentName* SymbolTables::Search(std::string_view name, std::uint32_t hash, char nextCharacter) {
    if (IdentName* pre = FindPredefined(name, hash)) return pre;
    for (int level = level_; level >= 0; --level) {
        IdentName* found = scopes_[level].FindHashed(name, hash, true);
        if (found == nullptr) continue;
        if (level == 1 && nextCharacter == '(') {
            // Before '(' a marked variable is skipped and the search goes on in scope 0, where a
            // function of the same name can be found.
            if (CVars* v = found->AsVars(); v != nullptr && v->resultMark != 0) continue;
        }
        return found;
    }
    return nullptr;
}

// Addresses are given from the newest variable back: a, b and c of a 4-byte type, starting at 0,
// get 8, 4 and 0. The result is the number of variables typed.
int SymbolTables::Assign(List& list, SymbolKind kind, ValueType type) {
    int typed = 0;
    for (auto it = list.untyped_.rbegin(); it != list.untyped_.rend(); ++it) {
        CVars* v = *it;
        v->kind = kind;
        v->type = type;
        v->address = list.nextAddress;
        v->level = level_;
        list.nextAddress += StackSize(type) == 8 ? 8 : 4;
        ++typed;
    }
    list.untyped_.clear();
    return typed;
}

// Types only the newest `count` variables, and in order of declaration, unlike Assign: a, b and c
// of a 4-byte type, starting at 0, get 0, 4 and 8. A count below 0 or above the number waiting is
// reported and changes nothing.
bool SymbolTables::AssignParams(List& list, SymbolKind kind, ValueType type, int count) {
    if (count < 0 || static_cast<std::size_t>(count) > list.untyped_.size()) {
        errors_.Report(kErrParameterInit);
        return false;
    }
    // With 5 waiting and a count of 2, entries 3 and 4 are typed and the first three go on
    // waiting.
    const std::size_t first = list.untyped_.size() - static_cast<std::size_t>(count);
    for (std::size_t i = first; i < list.untyped_.size(); ++i) {
        CVars* v = list.untyped_[i];
        v->kind = kind;
        v->type = type;
        v->address = list.nextAddress;
        v->level = level_;
        list.nextAddress += StackSize(type) == 8 ? 8 : 4;
    }
    list.untyped_.resize(first);
    return true;
}

// The type is checked before anything is changed, so after a mismatch the variables are still
// untyped.
bool SymbolTables::AssignBusVars(List& list, SymbolKind kind, ValueType type,
                                 const FieldBusDescriptor& descriptor,
                                 std::uint32_t descriptorAddress) {
    if (FieldBusValueType(descriptor.dataType) != type) {
        errors_.Report(kErrInvalidDataTypeCombination);
        return false;
    }
    for (CVars* v : list.untyped_) {
        v->kind = kind;
        v->type = type;
        // All variables of the declaration share the descriptor's address, and nextAddress does
        // not move.
        v->address = static_cast<std::int32_t>(descriptorAddress);
        v->level = level_;
    }
    list.untyped_.clear();
    return true;
}

// An argument beyond the last parameter fails the check too and is reported as a wrong type.
bool SymbolTables::CheckParamType(const CProcedure& procedure, ValueType type, int position) {
    if (procedure.params.Check(type, position)) return true;
    errors_.Report(kErrWrongParameterType);
    return false;
}

}  // namespace zmu::compiler

/*
 * Turns a parsed XML document into records in the database. WalkElement tracks the current path as
 * a packed integer key, looks it up in one table of rules, and runs the handlers found there,
 * which add a record or fill the current one. The current record of each kind is an index in the
 * shared parse state, so handlers find their target there. Results depend on document order: a
 * Vendor comes before the groups and devices that copy its id, and an Sm before the PDOs that name
 * it.
 */
#include "walker.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "zmu/diagtool/esi/xmlinput.h"

namespace zmu::diagtool::esi {

namespace {

// Element ids must stay within 1 to 63, since Extend gives each one six bits, and 0 is kept for
// names that are not in the table.
struct Name {
    std::string_view name;
    int id;
};
// Sorted by name for the binary search.
// PathBytes and Skipped are the cache's own: a path that XML text cannot carry as it is, and why
// the file's records are missing.
constexpr std::array<Name, 38> kElements = {{
    {"BitLen", 32},
    {"DataType", 33},
    {"Dc", 27},
    {"Descriptions", 5},
    {"Device", 10},
    {"Devices", 7},
    {"EBusCurrent", 35},
    {"Eeprom", 28},
    {"Electrical", 34},
    {"Entry", 29},
    {"File", 1},
    {"Fmmu", 22},
    {"Group", 9},
    {"GroupType", 17},
    {"Groups", 6},
    {"HideType", 15},
    {"Id", 11},
    {"Image16x14", 20},
    {"ImageData16x14", 16},
    {"Index", 30},
    {"Info", 18},
    {"Label", 37},
    {"Mailbox", 26},
    {"Modified", 3},
    {"Name", 12},
    {"Path", 2},
    {"PathBytes", 38},
    {"Port", 36},
    {"Profile", 19},
    {"ProfileNo", 21},
    {"RxPdo", 24},
    {"Skipped", 39},
    {"Sm", 23},
    {"SubIndex", 31},
    {"TxPdo", 25},
    {"Type", 14},
    {"URL", 13},
    {"Vendor", 4},
}};
// Also in byte order for the search. The id is the subscript into Rule::attrs, so a new one above
// 14 needs a larger array there.
constexpr std::array<Name, 14> kAttributes = {{
    {"ControlByte", 9},
    {"DefaultSize", 8},
    {"Enable", 11},
    {"Fixed", 13},
    {"Invisible", 7},
    {"LcId", 5},
    {"Physics", 6},
    {"ProductCode", 1},
    {"ProductRevision", 3},
    {"RevisionNo", 2},
    {"Sm", 12},
    {"SortOrder", 14},
    {"StartAddress", 10},
    {"TcSmClass", 4},
}};

template <std::size_t N>
int Lookup(const std::array<Name, N>& table, std::string_view name) {
    // This gives the first name not less than the one sought, which may be another name or the
    // end, so the return checks both.
    auto it = std::lower_bound(table.begin(), table.end(), name,
                               [](const Name& n, std::string_view s) { return n.name < s; });
    return it != table.end() && it->name == name ? it->id : 0;
}

// Paths of up to six levels below the root: six bits per level, the depth in the top bits.
constexpr int kMaxRuleDepth = 6;
using Key = std::uint64_t;
// Appends one id to a packed path. The old depth bits are masked off, the id goes in at bit 6 *
// (depth - 1) and the new depth at bit 60. For Vendor/Id, ids 4 and 11 give 4 + 11 * 64 = 708 with
// depth 2 on top.
Key Extend(Key parent, int depth, int id) {
    // Zero means that no rule can match. It passes down from the parent, so an unknown element
    // also rules out everything below it.
    if (depth > kMaxRuleDepth || id == 0 || (depth > 1 && parent == 0)) return 0;
    const Key ids = (parent & ((Key{1} << 60) - 1)) | (static_cast<Key>(id) << (6 * (depth - 1)));
    return ids | (static_cast<Key>(depth) << 60);
}
// Uses the same Extend as the walk, so both sides agree on keys. A name missing from kElements
// makes the key 0, which WalkElement does not look up, so that rule would never run.
Key KeyOf(std::string_view path) {
    Key k = 0;
    int depth = 0;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        k = Extend(k, ++depth, ElementId(path.substr(0, slash)));
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return k;
}

using TextFn = void (*)(Walker&, std::string_view);
using OpenFn = void (*)(Walker&);
// A null pointer means nothing to do. The handlers are plain function pointers, so lambdas used
// here cannot capture and must reach all state through the Walker.
struct Rule {
    OpenFn open = nullptr;
    OpenFn close = nullptr;
    TextFn text = nullptr;
    TextFn cdata = nullptr;
    std::array<TextFn, 15> attrs{};
};

// ---- Record creation ---------------------------------------------------------------------------

// File records come from the cache only; a file without a Vendor element has no vendor, so its
// devices never take the one of the file before it.
void OpenFile(Walker& w) {
    if (!w.st.cache) return;
    w.files().emplace_back();  // value-initialised: zero
    w.st.file = static_cast<int>(w.files().size()) - 1;
    w.st.vendor = -1;
}
ec_filename_t* CacheFile(Walker& w) {
    return w.st.cache && w.st.file >= 0 && w.st.file < static_cast<int>(w.files().size())
               ? &w.files()[w.st.file]
               : nullptr;
}
void OpenVendor(Walker& w) {
    w.vendors().emplace_back();
    w.st.vendor = static_cast<int>(w.vendors().size()) - 1;
}
// Groups and devices copy this when they open, so a Vendor/Id read later does not reach them.
// Without a vendor the id is 0.
std::int32_t CurVendorId(Walker& w) {
    return w.CurVendor() ? w.CurVendor()->id : 0;
}
void OpenDevice(Walker& w) {
    if (w.st.details) return;
    ec_slave_t& d = w.devices().emplace_back();
    const int index = static_cast<int>(w.devices().size()) - 1;
    d.master.position = static_cast<std::uint16_t>(index);
    d.master.vendor_id = static_cast<std::uint32_t>(CurVendorId(w));
    d.file = w.st.file;
    w.st.device = index;
    // The counters are raised before use, so -1 makes the first Sm, Entry and Port of a device
    // number 0.
    w.st.sync_counter = w.st.entry_counter = w.st.port_counter = -1;
}
void OpenGroup(Walker& w) {
    ec_group_t& g = w.groups().emplace_back();
    g.vendor_id = CurVendorId(w);
    g.file = w.st.file;
    w.st.group = static_cast<int>(w.groups().size()) - 1;
}
// A new PDO has no sync manager: sync is -1 and sync_index 0xFFFFFFFF until PdoSm sets them, and
// OpenEntry tests the latter. Entry positions start again at 0 for each PDO.
void OpenPdo(Walker& w) {
    if (w.st.summary) return;
    ec_slave_sync_pdo_t& p = w.pdos().emplace_back();
    p.sync = -1;
    p.device = w.st.device;
    p.master.slave_position = static_cast<std::uint16_t>(w.st.device);
    p.master.sync_index = 0xFFFFFFFFu;
    w.st.pdo = static_cast<int>(w.pdos().size()) - 1;
    w.st.entry_counter = -1;
}
// Numbers the sync managers of a device in document order. On the third Sm the counter goes from 1
// to 2, so sync_index is 2 and sync_count becomes 3.
void OpenSync(Walker& w) {
    if (w.st.summary) return;
    ec_slave_sync_t& s = w.syncs().emplace_back();
    ++w.st.sync_counter;
    s.slave = w.st.device;
    s.master.slave_position = static_cast<std::uint16_t>(w.st.device);
    s.master.sync_index = static_cast<std::uint32_t>(w.st.sync_counter);
    if (ec_slave_t* d = w.CurDevice())
        d->master.sync_count = static_cast<std::uint8_t>(w.st.sync_counter + 1);
    w.st.sync = static_cast<int>(w.syncs().size()) - 1;
}
void OpenHide(Walker& w) {
    if (w.st.details) return;
    ec_slave_hidetype_t& h = w.hides().emplace_back();
    h.device = w.st.device;
    w.st.hide = static_cast<int>(w.hides().size()) - 1;
}
void OpenEntry(Walker& w) {
    if (w.st.summary) return;
    const ec_slave_sync_pdo_t* p = w.CurPdo();
    ++w.st.entry_counter;
    ec_slave_sync_pdo_entry_t& e = w.entries().emplace_back();
    e.device = w.st.device;
    e.pdo = w.st.pdo;
    e.master.slave_position = static_cast<std::uint16_t>(w.st.device);
    e.master.entry_pos = static_cast<std::uint32_t>(w.st.entry_counter);
    if (p != nullptr) {
        const bool named = p->master.sync_index != 0xFFFFFFFFu;
        e.master.sync_index = named ? p->master.sync_index : 0;
        const ec_slave_sync_t* s =
            named ? w.db.DeviceSync(w.st.device, p->master.sync_index) : nullptr;
        // PdoSm has already counted this PDO, because attributes run before child elements, so its
        // position is the count less one. For the second PDO on a sync manager pdo_count is 2 and
        // the position 1.
        e.master.pdo_pos = s != nullptr && s->master.pdo_count > 0 ? s->master.pdo_count - 1u : 0u;
        // A copy made now, so the PDO's Index has to come before its Entry elements.
        e.pdo_index = p->master.index;
    }
    w.st.entry = static_cast<int>(w.entries().size()) - 1;
}
// The entry's type from its bit length when the description names none.
void CloseEntry(Walker& w) {
    // Done on close because BitLen and DataType are child elements. A 16-bit entry without a type
    // becomes UINT; a width outside the table, such as 12, leaves the type empty.
    ec_slave_sync_pdo_entry_t* e = w.CurEntry();
    if (e == nullptr || e->data_type[0] != 0) return;
    struct Row {
        int bits;
        const char* type;
    };
    static constexpr Row kTypes[] = {
        {1, "BOOL"}, {8, "USINT"}, {16, "UINT"}, {32, "UDINT"}, {64, "ULINT"}};
    for (const Row& r : kTypes)
        if (r.bits == e->master.bit_length) SetText(e->data_type, r.type);
}
// Only moves the counter: port data lives in fixed arrays of the device, which the Port/Type and
// Port/Label rules index with it.
void OpenPort(Walker& w) {
    ++w.st.port_counter;
}

// ---- Attributes --------------------------------------------------------------------------------

template <typename T, typename F>
void With(T* record, F f) {
    // Lets a handler run when no record of its kind is current; the value is then dropped.
    if (record != nullptr) f(*record);
}
// Keeps the language for the text of the same Name element, which is handled after its attributes.
// Only English names are stored.
void NameLanguage(Walker& w, std::string_view v, std::int32_t& record_language) {
    w.st.name_language = ParseInteger(v);
    if (w.st.name_language == kLanguageEnglish) record_language = kLanguageEnglish;
}
// Ties the current PDO to the sync manager of the same device with this number. pdo_pos takes the
// count before it is raised, so the first PDO gets 0 and the next 1. Without a match sync stays
// -1.
void PdoSm(Walker& w, std::string_view v) {
    ec_slave_sync_pdo_t* p = w.CurPdo();
    if (p == nullptr) return;
    p->master.sync_index = static_cast<std::uint32_t>(ParseInteger(v));
    // Searches only what has been read so far, so Sm elements must come before the PDOs.
    for (std::size_t i = 0; i < w.syncs().size(); ++i) {
        ec_slave_sync_t& s = w.syncs()[i];
        if (s.slave != w.st.device || s.master.sync_index != p->master.sync_index) continue;
        p->master.pdo_pos = s.master.pdo_count;
        ++s.master.pdo_count;
        p->sync = static_cast<std::int32_t>(i);
        return;
    }
}

// ---- Texts -------------------------------------------------------------------------------------

void DeviceName(Walker& w, std::string_view t) {
    if (w.st.name_language != kLanguageEnglish) return;
    With(w.CurDevice(), [&](ec_slave_t& d) {
        SetText(d.master.name, t);
        SetText(d.device_name, t);
    });
}
// Gives a device the picture of its group where it has none of its own yet. An ImageData16x14 or
// Image16x14 read later still overwrites it.
void GroupImageRule(Walker& w, ec_slave_t& d) {
    const ec_group_t* g =
        w.db.Group(static_cast<std::int32_t>(d.master.vendor_id), Text(d.master.group));
    if (g == nullptr) return;
    // Copies the full size of the device's field, so the group's image_name must be at least as
    // large.
    if (d.image_name[0] == 0) std::memcpy(d.image_name, g->image_name, sizeof d.image_name);
    if (d.image_size == 0 && g->image_size > 0 && g->image_size <= kImageSize) {
        std::memcpy(d.image_data, g->image_data, static_cast<std::size_t>(g->image_size));
        d.image_size = g->image_size;
    }
}
// Image data that does not decode is ignored: the record keeps what it had (nothing, or the
// group's picture), never a truncated one.
template <std::size_t N>
void Image(std::uint8_t (&data)[N], std::int32_t& size, std::string_view t) {
    const int n = DecodeImageData(t, data, static_cast<int>(N));  // writes nothing when invalid
    if (n > 0) size = n;
}

std::unordered_map<Key, Rule> BuildRules() {
    std::unordered_map<Key, Rule> r;
    const std::string dev = "Descriptions/Devices/Device";
    const std::string grp = "Descriptions/Groups/Group";
    // The subscript adds an empty rule on first use, so several lines for one path fill the same
    // rule.
    auto at = [&](const std::string& path) -> Rule& { return r[KeyOf(path)]; };
    at("File").open = OpenFile;
    at("Vendor").open = OpenVendor;
    at(dev).open = OpenDevice;
    at(grp).open = OpenGroup;
    at(dev + "/Sm").open = OpenSync;
    at(dev + "/HideType").open = OpenHide;
    at(dev + "/Info/Port").open = OpenPort;
    for (const char* kind : {"/RxPdo", "/TxPdo"}) {
        const std::string pdo = dev + kind;
        at(pdo).open = OpenPdo;
        // The subscripts of attrs are ids from kAttributes: 12 is Sm and 13 is Fixed.
        at(pdo).attrs[12] = PdoSm;
        at(pdo).attrs[13] = [](Walker& w, std::string_view v) {
            With(w.CurPdo(),
                 [&](auto& p) { p.fixed = static_cast<std::uint8_t>(ParseInteger(v)); });
        };
        at(pdo + "/Index").text = [](Walker& w, std::string_view t) {
            With(w.CurPdo(),
                 [&](auto& p) { p.master.index = static_cast<std::uint16_t>(ParseNumber(t)); });
        };
        at(pdo + "/Name").attrs[5] = [](Walker& w, std::string_view v) {
            w.st.pdo_language = ParseInteger(v);
        };
        at(pdo + "/Name").text = [](Walker& w, std::string_view t) {
            if (w.st.pdo_language == kLanguageEnglish)
                With(w.CurPdo(), [&](auto& p) { SetText(p.master.name, t); });
        };
        const std::string entry = pdo + "/Entry";
        at(entry).open = OpenEntry;
        at(entry).close = CloseEntry;
        at(entry + "/Index").text = [](Walker& w, std::string_view t) {
            With(w.CurEntry(),
                 [&](auto& e) { e.master.index = static_cast<std::uint16_t>(ParseNumber(t)); });
            // The position counter plus one is the count so far: 3 while the third entry is read.
            // An entry without Index text does not raise it by itself.
            With(w.CurPdo(), [&](auto& p) {
                p.master.entry_count = static_cast<std::uint8_t>(w.st.entry_counter + 1);
            });
        };
        at(entry + "/SubIndex").text = [](Walker& w, std::string_view t) {
            With(w.CurEntry(),
                 [&](auto& e) { e.master.subindex = static_cast<std::uint8_t>(ParseNumber(t)); });
        };
        at(entry + "/BitLen").text = [](Walker& w, std::string_view t) {
            With(w.CurEntry(), [&](auto& e) {
                e.master.bit_length = static_cast<std::uint8_t>(ParseInteger(t));
            });
        };
        at(entry + "/DataType").text = [](Walker& w, std::string_view t) {
            With(w.CurEntry(), [&](auto& e) { SetText(e.data_type, t); });
        };
        at(entry + "/Name").attrs[5] = [](Walker& w, std::string_view v) {
            w.st.entry_language = ParseInteger(v);
        };
        at(entry + "/Name").text = [](Walker& w, std::string_view t) {
            if (w.st.entry_language == kLanguageEnglish)
                With(w.CurEntry(), [&](auto& e) { SetText(e.master.name, t); });
        };
    }
    // File and vendor.
    at("File/Path").text = [](Walker& w, std::string_view t) {
        With(CacheFile(w), [&](auto& f) { SetText(f.path, t); });
    };
    // Two hex digits make one byte, so 2F61 becomes the path /a. Blanks around the text make the
    // buffer larger than the result, hence the cut to n; text that does not decode gives an empty
    // path.
    at("File/PathBytes").text = [](Walker& w, std::string_view t) {
        std::string bytes(t.size() / 2, '\0');
        const int n = DecodeImageData(t, reinterpret_cast<std::uint8_t*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
        With(CacheFile(w), [&](auto& f) {
            SetText(f.path, std::string_view(bytes).substr(0, static_cast<std::size_t>(n)));
        });
    };
    at("File/Modified").text = [](Walker& w, std::string_view t) {
        With(CacheFile(w), [&](auto& f) { SetText(f.modified, t); });
    };
    at("File/Skipped").text = [](Walker& w, std::string_view t) {
        if (CacheFile(w) != nullptr) w.file_skips()[w.st.file] = std::string(t);
    };
    at("Vendor/Id").text = [](Walker& w, std::string_view t) {
        const auto id = static_cast<std::int32_t>(ParseNumber(t));
        With(w.CurVendor(), [&](auto& v) { v.id = id; });
        // Tested on st.file alone and not through CacheFile, so the file record gets its vendor id
        // outside a cache parse too.
        if (w.st.file >= 0 && w.st.file < static_cast<int>(w.files().size()))
            w.files()[w.st.file].vendor_id = id;
    };
    at("Vendor/Name").text = [](Walker& w, std::string_view t) {
        With(w.CurVendor(), [&](auto& v) { SetText(v.name, t); });
    };
    at("Vendor/ImageData16x14").text = [](Walker& w, std::string_view t) {
        With(w.CurVendor(), [&](auto& v) { Image(v.image_data, v.image_size, t); });
    };
    at("Vendor/Image16x14").text = [](Walker& w, std::string_view t) {
        With(w.CurVendor(), [&](auto& v) { SetText(v.image_name, t); });
    };
    // Groups.
    at(grp).attrs[14] = [](Walker& w, std::string_view v) {
        With(w.CurGroup(), [&](auto& g) { g.sort_order = ParseInteger(v); });
    };
    at(grp + "/Name").attrs[5] = [](Walker& w, std::string_view v) {
        With(w.CurGroup(), [&](auto& g) { NameLanguage(w, v, g.name_language); });
    };
    at(grp + "/Name").text = [](Walker& w, std::string_view t) {
        if (w.st.name_language == kLanguageEnglish)
            With(w.CurGroup(), [&](auto& g) { SetText(g.name, t); });
    };
    at(grp + "/Type").text = [](Walker& w, std::string_view t) {
        With(w.CurGroup(), [&](auto& g) { SetText(g.type, t); });
    };
    at(grp + "/ImageData16x14").text = [](Walker& w, std::string_view t) {
        With(w.CurGroup(), [&](auto& g) { Image(g.image_data, g.image_size, t); });
    };
    at(grp + "/Image16x14").text = [](Walker& w, std::string_view t) {
        With(w.CurGroup(), [&](auto& g) { SetText(g.image_name, t); });
    };
    // Devices.
    at(dev).attrs[6] = [](Walker& w, std::string_view v) {
        With(w.CurDevice(), [&](auto& d) { SetText(d.physics, v); });
    };
    at(dev + "/Name").attrs[5] = [](Walker& w, std::string_view v) {
        With(w.CurDevice(), [&](auto& d) { NameLanguage(w, v, d.name_language); });
    };
    at(dev + "/Name").text = DeviceName;
    // The only path with a CDATA handler. CDATA runs before plain text, so if a Name has both, the
    // plain text is kept.
    at(dev + "/Name").cdata = DeviceName;
    at(dev + "/Type").attrs[1] = [](Walker& w, std::string_view v) {
        With(w.CurDevice(), [&](auto& d) { d.master.product_code = ParseNumber(v); });
    };
    at(dev + "/Type").attrs[2] = [](Walker& w, std::string_view v) {
        With(w.CurDevice(), [&](auto& d) { d.master.revision_number = ParseNumber(v); });
    };
    at(dev + "/Type").attrs[4] = [](Walker& w, std::string_view v) {
        With(w.CurDevice(), [&](auto& d) { SetText(d.class_name, v); });
    };
    at(dev + "/Type").text = [](Walker& w, std::string_view t) {
        With(w.CurDevice(), [&](auto& d) { SetText(d.type, t); });
    };
    at(dev + "/HideType").attrs[1] = [](Walker& w, std::string_view v) {
        With(w.CurHide(),
             [&](auto& h) { h.product_code = static_cast<std::int32_t>(ParseNumber(v)); });
    };
    at(dev + "/HideType").attrs[2] = [](Walker& w, std::string_view v) {
        With(w.CurHide(), [&](auto& h) { h.revision = static_cast<std::int32_t>(ParseNumber(v)); });
    };
    at(dev + "/HideType").attrs[3] = [](Walker& w, std::string_view v) {
        With(w.CurHide(), [&](auto& h) { SetText(h.product_revision, v); });
    };
    at(dev + "/HideType").text = [](Walker& w, std::string_view t) {
        With(w.CurHide(), [&](auto& h) { SetText(h.text, t); });
    };
    at(dev + "/ImageData16x14").text = [](Walker& w, std::string_view t) {
        With(w.CurDevice(), [&](auto& d) { Image(d.image_data, d.image_size, t); });
    };
    at(dev + "/Image16x14").text = [](Walker& w, std::string_view t) {
        With(w.CurDevice(), [&](auto& d) { SetText(d.image_name, t); });
    };
    at(dev + "/GroupType").text = [](Walker& w, std::string_view t) {
        With(w.CurDevice(), [&](auto& d) {
            SetText(d.master.group, t);
            // The group name must be set first, because GroupImageRule looks the group up by it. A
            // details parse leaves the picture alone.
            if (!w.st.details) GroupImageRule(w, d);
        });
    };
    at(dev + "/Profile/ProfileNo").text = [](Walker& w, std::string_view t) {
        With(w.CurDevice(), [&](auto& d) { SetText(d.profile, t); });
    };
    at(dev + "/Info/Electrical/EBusCurrent").text = [](Walker& w, std::string_view t) {
        With(w.CurDevice(), [&](auto& d) { d.ebus_current = ParseInteger(t); });
    };
    at(dev + "/Info/Port/Type").text = [](Walker& w, std::string_view t) {
        const int p = w.st.port_counter;
        // Ports past the end of the fixed arrays are counted but not stored.
        if (p >= 0 && p < kPortCount)
            With(w.CurDevice(), [&](auto& d) { SetText(d.port_types[p], t); });
    };
    at(dev + "/Info/Port/Label").text = [](Walker& w, std::string_view t) {
        const int p = w.st.port_counter;
        if (p >= 0 && p < kPortCount)
            With(w.CurDevice(), [&](auto& d) { SetText(d.port_labels[p], t); });
    };
    // Sync managers.
    const std::string sm = dev + "/Sm";
    at(sm).attrs[8] = [](Walker& w, std::string_view v) {
        With(w.CurSync(),
             [&](auto& s) { s.master.default_size = static_cast<std::uint16_t>(ParseNumber(v)); });
    };
    at(sm).attrs[9] = [](Walker& w, std::string_view v) {
        With(w.CurSync(), [&](auto& s) {
            s.master.control_register = static_cast<std::uint8_t>(ParseNumber(v));
        });
    };
    at(sm).attrs[10] = [](Walker& w, std::string_view v) {
        With(w.CurSync(), [&](auto& s) {
            s.master.physical_start_address = static_cast<std::uint16_t>(ParseNumber(v));
        });
    };
    at(sm).attrs[11] = [](Walker& w, std::string_view v) {
        With(w.CurSync(),
             [&](auto& s) { s.master.enable = static_cast<std::uint8_t>(ParseNumber(v)); });
    };
    at(sm).text = [](Walker& w, std::string_view t) {
        With(w.CurSync(), [&](auto& s) { SetText(s.text, t); });
    };
    return r;
}

const std::unordered_map<Key, Rule>& Rules() {
    // Built once on first use and only read afterwards; other threads wait while the first one
    // builds it.
    static const std::unordered_map<Key, Rule> rules = BuildRules();
    return rules;
}

// The concatenated text children of an element; whether it has any.
bool TextOf(const pugi::xml_node& node, std::string& buffer, std::string_view& text) {
    int count = 0;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_pcdata) continue;
        if (count++ == 0) {
            text = c.value();
        } else {
            // A single text node is returned as a view without a copy; the second one makes a copy
            // necessary. For ab, a child element and then cd, the result is abcd.
            if (count == 2) buffer.assign(text);
            buffer += c.value();
            // Set again after each append, since growing the buffer can move its storage.
            text = buffer;
        }
    }
    return count > 0;
}

}  // namespace

int ElementId(std::string_view name) {
    return Lookup(kElements, name);
}
int AttributeId(std::string_view name) {
    return Lookup(kAttributes, name);
}

// Gives a pointer into the vector, or null for an index outside it. The next emplace_back on that
// vector may move its elements, so the state keeps indices and handlers ask for the pointer
// afresh.
template <typename T>
T* At(std::vector<T>& v, int i) {
    return i >= 0 && i < static_cast<int>(v.size()) ? &v[static_cast<std::size_t>(i)] : nullptr;
}
ec_vendor_t* Walker::CurVendor() {
    return At(db.vendors_, st.vendor);
}
ec_slave_t* Walker::CurDevice() {
    return At(db.devices_, st.device);
}
ec_group_t* Walker::CurGroup() {
    return At(db.groups_, st.group);
}
ec_slave_sync_pdo_t* Walker::CurPdo() {
    return At(db.pdos_, st.pdo);
}
ec_slave_sync_pdo_entry_t* Walker::CurEntry() {
    return At(db.entries_, st.entry);
}
ec_slave_hidetype_t* Walker::CurHide() {
    return At(db.hides_, st.hide);
}
ec_slave_sync_t* Walker::CurSync() {
    return At(db.syncs_, st.sync);
}

// Rebuilds the path and its keys as if the parents had been walked. With ids 5, 7, 10 the next
// WalkElement matches rules below Descriptions/Devices/Device. ids counts from 0 and path from 1.
// The caller must keep depth within kMaxDepth.
void Walker::SetPath(const int* ids, int depth) {
    st.depth = depth;
    for (int d = 1; d <= depth; ++d) {
        st.path[d] = ids[d - 1];
        keys[d] = Extend(keys[d - 1], d, ids[d - 1]);
    }
}

void Walker::WalkChildren(const pugi::xml_node& node) {
    // This also keeps WalkElement's increment inside keys, which has kMaxDepth + 1 slots. A direct
    // call to WalkElement needs the same room.
    if (st.depth >= EcXmlDatabase::ParseState::kMaxDepth) return;  // deeper elements are skipped
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element) WalkElement(child);
}

// Works in a fixed order: open, attributes, CDATA, text, children, close. Open is first because
// attributes and text write to the record it adds, and close is last because it needs what the
// children filled in.
void Walker::WalkElement(const pugi::xml_node& child) {
    const int id = ElementId(child.name());
    ++st.depth;
    st.path[st.depth] = id;
    keys[st.depth] = Extend(keys[st.depth - 1], st.depth, id);
    // Reset for each element, so an LcId applies only to the element that carries it and a Name
    // without one counts as English.
    st.name_language = st.pdo_language = st.entry_language = kLanguageEnglish;
    const auto it = keys[st.depth] != 0 ? Rules().find(keys[st.depth]) : Rules().end();
    const Rule* rule = it != Rules().end() ? &it->second : nullptr;
    if (rule != nullptr) {
        if (rule->open) rule->open(*this);
        for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute()) {
            const auto aid = static_cast<std::size_t>(AttributeId(a.name()));
            if (aid > 0 && rule->attrs[aid]) rule->attrs[aid](*this, a.value());
        }
        if (rule->cdata)
            for (pugi::xml_node c = child.first_child(); c; c = c.next_sibling())
                if (c.type() == pugi::node_cdata) rule->cdata(*this, c.value());
        // This view may point into text_buffer, which later elements reuse, so a handler has to
        // copy what it keeps.
        std::string_view text;
        if (rule->text && TextOf(child, text_buffer, text)) rule->text(*this, text);
    }
    // Children are walked even without a rule here: Descriptions and Devices have none, yet lead
    // to Device.
    WalkChildren(child);
    if (rule != nullptr && rule->close) rule->close(*this);
    --st.depth;
}

}  // namespace zmu::diagtool::esi

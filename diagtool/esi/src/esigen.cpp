/*
 * Turns the device catalogue into EtherCATInfo XML documents, either one per vendor or a numbered
 * one for a made-up vendor, and writes such documents to a folder. CatalogueFiles and BulkFile
 * both build lists of DeviceSpec and pass them to Document, which writes the vendor, then the
 * groups in use, then each device through WriteDevice. One Writer is handed down by reference and
 * only appended to, so the order of the calls is the order of the elements. Constant tables supply
 * makers, groups, ports and currents, chosen by vendor id, kind, entry widths or name prefix.
 * Documents stay in memory until WriteFiles is called.
 */
#include "zmu/diagtool/esi/esigen.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>

#include "zmu/diagtool/esi/xmltext.h"
#include "zmu/files/files.h"
#include "zmu/ethercat/catalogue.h"

namespace zmu::diagtool::esi {

namespace {

using zmu::ethercat::Device;
using zmu::ethercat::DeviceKind;
using zmu::ethercat::Pdo;
using zmu::ethercat::SyncManager;

struct Maker {
    std::uint32_t id;
    const char* file;
    const char* name;
};
// The file column serves as file name before .xml and as suffix of the group names, so it must be
// usable in a path. The name column may hold characters such as & or <, because Document escapes
// it.
constexpr Maker kMakers[] = {
    {0x2, "Beckhoff", "Beckhoff Automation GmbH & Co. KG"},
    {0x16, "LTi", "LTi DRiVES GmbH"},
    {0x24, "Rexroth", "Bosch Rexroth AG"},
    {0x6A, "Kollmorgen", "Kollmorgen"},
    {0x83, "Omron", "OMRON Corporation"},
    {0xAB, "Copley", "Copley Controls"},
    {0x1DD, "Delta", "Delta Electronics, Inc."},
    {0x286, "Trinamic", "Trinamic Motion Control GmbH & Co. KG"},
    {0x66F, "Panasonic", "Panasonic Corporation"},
    {0xA1E, "Mitsubishi", "Mitsubishi Electric Corporation"},
    {0x5A52, "Veltrona", "Veltrona"},
    {0xAAAA, "Hiwin", "HIWIN Technologies Corp."},
    {0x51D4A0C3, "QL", "QL <I/O> Systems"},
};

// Further revisions of a device: those the controller's device table lists as rows of their own,
// and one that only its row for any revision takes (the EL5001 0x00120000 of the demo's bus); the
// oldest is hidden by the newest.
struct RevisionRows {
    std::uint32_t vendor, product;
    std::vector<std::uint32_t> revisions;
};
const std::vector<RevisionRows>& ExtraRevisions() {
    static const std::vector<RevisionRows> rows = {
        {0x2, 0x13893052, {0x00010000, 0x00120000, 0x03FC0000}}};
    return rows;
}

struct GroupRow {
    const char* type;
    const char* name_en;
    const char* name_de;
    // 0 stands for no order: Document then leaves out the SortOrder attribute.
    int sort_order;
    const char* image_name;
};
// GroupOf picks rows by position (0 couplers, 1 digital, 2 analog, 3 drives), so reordering or
// inserting rows means changing its indices too.
constexpr GroupRow kGroups[] = {
    {"SystemBk", "System Couplers", "Systemkoppler", 1, "TERM_SYS"},
    {"DigIO", "Digital I/O Terminals", "Digitale Ein-/Ausgangsklemmen", 2, "TERM_CUST"},
    {"AnaIO", "Analog and Encoder Terminals", "Analoge und Geberklemmen", 3, "TERM_AI"},
    {"Drive", "Servo Drives", "Servoantriebe", 0, "DRIVE"},
};
// Returns a reference into kGroups, never a copy, because Document finds the groups in use by
// comparing row addresses.
const GroupRow& GroupOf(const Device& d) {
    if (d.kind == DeviceKind::Coupler) return kGroups[0];
    if (d.kind == DeviceKind::Drive) return kGroups[3];
    // One mapped entry wider than one bit makes the device analog. Index 0 is padding and does not
    // count: eight 1-bit channels followed by an 8-bit gap remain digital, while a single 16-bit
    // value gives AnaIO. A device without any entries ends up digital as well.
    for (const SyncManager& s : d.syncs)
        for (const Pdo& p : s.pdos)
            for (const auto& e : p.entries)
                if (e.index != 0 && e.bits > 1) return kGroups[2];
    return kGroups[1];
}

struct PortRow {
    const char* type;
    const char* label;
};
struct PhysicsRow {
    const char* prefix;
    const char* physics;
    int ebus_current;  // mA, negative: supplies the E-Bus
    std::vector<PortRow> ports;
};
// First row whose prefix begins the short name.
const std::vector<PhysicsRow>& PhysicsRows() {
    // The first match wins, so longer prefixes must stand before shorter ones: EL3xxx gets 130 mA
    // only because "EL3" comes before "EL". The empty prefix matches every name and must stay
    // last.
    static const std::vector<PhysicsRow> rows = {
        {"EK1100", "YKY", -2000, {{"MII", "X1 IN"}, {"EBUS", "E-Bus"}, {"MII", "X2 OUT"}}},
        {"EK1122", "KKYY", 220, {{"EBUS", ""}, {"EBUS", ""}, {"MII", "X1"}, {"MII", "X2"}}},
        {"EK1814", "YKY", -1000, {{"MII", "X1 IN"}, {"EBUS", "E-Bus"}, {"MII", "X2 OUT"}}},
        {"EL7", "KK", 120, {}},
        {"EL3", "KK", 130, {}},
        {"EL4", "KK", 150, {}},
        {"EL5", "KK", 130, {}},
        {"EL", "KK", 90, {}},
        {"", "YY", 0, {}},
    };
    return rows;
}
const PhysicsRow& PhysicsOf(const Device& d) {
    for (const PhysicsRow& r : PhysicsRows())
        if (d.name.rfind(r.prefix, 0) == 0) return r;
    return PhysicsRows().back();
}

// Names and types of the standard objects come from the catalogue, as the devices carry them.
const zmu::ethercat::ObjectText* FindObject(std::uint16_t index) {
    return zmu::ethercat::FindObjectText(index);
}
// Fallback for entries whose object has no catalogue text. Null for other widths, such as 12 bits,
// makes WriteEntry omit the data type.
const char* TypeOfBits(int bits) {
    switch (bits) {
        case 1:
            return "BOOL";
        case 8:
            return "USINT";
        case 16:
            return "UINT";
        case 32:
            return "UDINT";
        case 64:
            return "ULINT";
        default:
            return nullptr;
    }
}

// The digits are a minimum width, filled with zeros: 0x2 with 8 digits gives #x00000002. The
// longest result takes 10 characters and the terminator, which fits the buffer.
std::string Hex(std::uint32_t v, int digits) {
    char b[16];
    std::snprintf(b, sizeof b, "#x%0*x", digits, v);
    return b;
}
std::string HexData(const std::vector<std::uint8_t>& data) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t b : data) s += kDigits[b >> 4], s += kDigits[b & 15];
    return s;
}
std::string Esc(std::string_view text, bool attribute = false) {
    std::string s;
    AppendUtf8Escaped(s, text, attribute);
    return s;
}

class Writer {
  public:
    std::string out;
    // Two spaces per level. Callers pass fixed levels that match the nesting in Document, where a
    // device sits at level 3, so moving an element means adjusting the levels of its children.
    void Line(int indent, const std::string& text) {
        out.append(static_cast<std::size_t>(indent) * 2, ' ');
        out += text;
        out += '\n';
    }
};

void WriteEntry(Writer& w, const zmu::ethercat::PdoEntry& e, bool output) {
    w.Line(6, "<Entry>");
    w.Line(7, "<Index>" + Hex(e.index, 4) + "</Index>");
    // Padding has no object behind it, so an entry with index 0 carries only its index and bit
    // length.
    if (e.index != 0) w.Line(7, "<SubIndex>" + std::to_string(e.subindex) + "</SubIndex>");
    w.Line(7, "<BitLen>" + std::to_string(e.bits) + "</BitLen>");
    if (e.index != 0) {
        const zmu::ethercat::ObjectText* o = FindObject(e.index);
        char name[48];
        std::snprintf(name, sizeof name, "%s %04X:%02X", output ? "Output" : "Input", e.index,
                      e.subindex);
        w.Line(7, "<Name>" + Esc(o != nullptr ? o->name : name) + "</Name>");
        // The catalogue's type takes precedence over the one derived from the width, since a width
        // alone cannot tell signed from unsigned.
        const char* type = o != nullptr ? o->type : TypeOfBits(e.bits);
        if (type != nullptr) w.Line(7, "<DataType>" + std::string(type) + "</DataType>");
    }
    w.Line(6, "</Entry>");
}

// Writes all sync managers first, then all output PDOs, then all input PDOs. The direction is 0
// for mailbox, 1 for outputs and 2 for inputs; it indexes kSmText, so no other value may occur.
void WriteSyncsAndPdos(Writer& w, const Device& d) {
    static constexpr const char* kSmText[] = {"MbxOut", "Outputs", "Inputs"};
    for (std::size_t i = 0; i < d.syncs.size(); ++i) {
        const SyncManager& s = d.syncs[i];
        // Both mailbox directions are stored as 0, so position decides: the first sync manager is
        // MbxOut, a later one MbxIn. Directions 0, 0, 1, 2 give MbxOut, MbxIn, Outputs, Inputs.
        const char* text = s.dir == 0 ? (i == 0 ? "MbxOut" : "MbxIn") : kSmText[s.dir];
        w.Line(4, "<Sm DefaultSize=\"" + std::to_string(s.size) + "\" StartAddress=\"" +
                      Hex(s.start, 4) + "\" ControlByte=\"" + Hex(s.control, 2) +
                      "\" Enable=\"1\">" + text + "</Sm>");
    }
    // Two passes put every RxPdo before the first TxPdo whatever the order of the sync managers.
    // The Sm attribute still holds the position in d.syncs, which is the number of the Sm element
    // written above.
    for (int pass = 1; pass <= 2; ++pass)
        for (std::size_t i = 0; i < d.syncs.size(); ++i) {
            const SyncManager& s = d.syncs[i];
            if (s.dir != pass) continue;
            const char* element = pass == 1 ? "RxPdo" : "TxPdo";
            for (const Pdo& p : s.pdos) {
                w.Line(4, std::string("<") + element + " Sm=\"" + std::to_string(i) + "\"" +
                              (d.pdo_config ? "" : " Fixed=\"1\"") + ">");
                w.Line(5, "<Index>" + Hex(p.index, 4) + "</Index>");
                char name[32];
                std::snprintf(name, sizeof name, "%s %04X", pass == 1 ? "RxPDO-Map" : "TxPDO-Map",
                              p.index);
                w.Line(5, std::string("<Name>") + name + "</Name>");
                for (const auto& e : p.entries) WriteEntry(w, e, pass == 1);
                w.Line(4, std::string("</") + element + ">");
            }
        }
}

// What one Device element is made from. The product and revision written come from here and not
// from the device, so one catalogue entry can serve several revisions or invented products. The
// pointer refers into the catalogue, which must outlive the spec.
struct DeviceSpec {
    const Device* device;
    std::uint32_t product;
    std::uint32_t revision;
    std::vector<std::uint32_t> hides;  // revisions of the same product hidden by this one
    // When set, WriteDevice embeds a picture for this device in addition to the one its group
    // carries.
    bool own_image;
};

void WriteInfo(Writer& w, const PhysicsRow& phys) {
    // The catch-all physics row has neither current nor ports, and an empty Info element is
    // avoided for it.
    if (phys.ebus_current == 0 && phys.ports.empty()) return;
    w.Line(4, "<Info>");
    if (phys.ebus_current != 0)
        w.Line(5, "<Electrical><EBusCurrent>" + std::to_string(phys.ebus_current) +
                      "</EBusCurrent></Electrical>");
    for (const PortRow& p : phys.ports)
        w.Line(5, std::string("<Port><Type>") + p.type + "</Type><Label>" + Esc(p.label) +
                      "</Label></Port>");
    w.Line(4, "</Info>");
}

void WriteDevice(Writer& w, const DeviceSpec& s) {
    const Device& d = *s.device;
    const PhysicsRow& phys = PhysicsOf(d);
    w.Line(3, std::string("<Device Physics=\"") + phys.physics + "\">");
    w.Line(4, "<Type ProductCode=\"" + Hex(s.product, 8) + "\" RevisionNo=\"" + Hex(s.revision, 8) +
                  "\">" + Esc(d.name) + "</Type>");
    for (std::uint32_t hidden : s.hides)
        w.Line(4, "<HideType ProductCode=\"" + Hex(s.product, 8) + "\" RevisionNo=\"" +
                      Hex(hidden, 8) + "\">" + Esc(d.name) + "</HideType>");
    // CDATA takes the name as it is; escaping it here too would make the escapes part of the name.
    // The German name below is plain text and does need them.
    w.Line(4, "<Name LcId=\"1033\"><![CDATA[" + d.long_name + "]]></Name>");
    w.Line(4, "<Name LcId=\"1031\">" + Esc(d.long_name) + "</Name>");
    WriteInfo(w, phys);
    w.Line(4, std::string("<GroupType>") + GroupOf(d).type + "</GroupType>");
    if (d.kind == DeviceKind::Drive) w.Line(4, "<Profile><ProfileNo>402</ProfileNo></Profile>");
    WriteSyncsAndPdos(w, d);
    if (d.coe) w.Line(4, "<Mailbox><CoE SdoInfo=\"true\" PdoAssign=\"true\"/></Mailbox>");
    if (d.dc)
        w.Line(4,
               "<Dc><OpMode><Name>DC</Name><Desc>DC-Synchron</Desc><AssignActivate>#x0300</"
               "AssignActivate></OpMode></Dc>");
    // Mixing the revision into the seed lets revisions of one product have different pictures.
    if (s.own_image)
        w.Line(4, "<ImageData16x14>" + HexData(Bitmap16x14(s.product ^ s.revision)) +
                      "</ImageData16x14>");
    w.Line(3, "</Device>");
}

// Group names carry the maker's short name: groups of equal names are merged across files.
std::string Document(std::uint32_t vendor, const std::string& vendor_name,
                     const std::string& short_name, const std::vector<DeviceSpec>& devices) {
    Writer w;
    w.out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    w.Line(0, "<EtherCATInfo Version=\"1.2\">");
    w.Line(1, "<Vendor>");
    w.Line(2, "<Id>" + Hex(vendor, 8) + "</Id>");
    w.Line(2, "<Name>" + Esc(vendor_name) + "</Name>");
    w.Line(2, "<ImageData16x14>" + HexData(Bitmap16x14(vendor)) + "</ImageData16x14>");
    w.Line(1, "</Vendor>");
    w.Line(1, "<Descriptions>");
    w.Line(2, "<Groups>");
    for (const GroupRow& g : kGroups) {
        // Only groups that some device refers to are written. The test compares addresses, so g
        // has to be a reference to the table row; a copy would never match.
        const bool used = std::any_of(devices.begin(), devices.end(), [&](const DeviceSpec& s) {
            return &GroupOf(*s.device) == &g;
        });
        if (!used) continue;
        w.Line(3, g.sort_order != 0 ? "<Group SortOrder=\"" + std::to_string(g.sort_order) + "\">"
                                    : "<Group>");
        w.Line(4, std::string("<Type>") + g.type + "</Type>");
        w.Line(4, "<Name LcId=\"1031\">" + Esc(std::string(g.name_de) + " (" + short_name + ")") +
                      "</Name>");
        w.Line(4, "<Name LcId=\"1033\">" + Esc(std::string(g.name_en) + " (" + short_name + ")") +
                      "</Name>");
        w.Line(4, std::string("<Image16x14>") + g.image_name + "</Image16x14>");
        // The seed depends on the sort order alone, so a group has the same picture in every
        // maker's file: SystemBk uses 7919 + 13 = 7932, Drive uses 13.
        w.Line(4, "<ImageData16x14>" +
                      HexData(Bitmap16x14(static_cast<std::uint32_t>(g.sort_order) * 7919u + 13u)) +
                      "</ImageData16x14>");
        w.Line(3, "</Group>");
    }
    w.Line(2, "</Groups>");
    w.Line(2, "<Devices>");
    for (const DeviceSpec& s : devices) WriteDevice(w, s);
    w.Line(2, "</Devices>");
    w.Line(1, "</Descriptions>");
    w.Line(0, "</EtherCATInfo>");
    return w.out;
}

const Maker* FindMaker(std::uint32_t id) {
    for (const Maker& m : kMakers)
        if (m.id == id) return &m;
    return nullptr;
}

}  // namespace

// Builds a complete uncompressed 24-bit BMP in memory from the seed alone, so equal seeds give
// identical bytes. Header fields not set below rely on the zero fill.
std::vector<std::uint8_t> Bitmap16x14(std::uint32_t seed) {
    // A row is 16 * 3 = 48 bytes, already the multiple of 4 that BMP demands, so no padding is
    // added; another width might need it. The total is 54 + 48 * 14 = 726 bytes.
    constexpr int kW = 16, kH = 14, kRow = kW * 3, kPixels = kRow * kH, kOffset = 54;
    std::vector<std::uint8_t> b(kOffset + kPixels, 0);
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, kOffset + kPixels);
    put32(10, kOffset);
    put32(14, 40);
    put32(18, kW);
    put32(22, kH);
    b[26] = 1, b[28] = 24;
    put32(34, kPixels);
    put32(38, 2835), put32(42, 2835);
    // Unsigned arithmetic wraps, which is intended for this hash. Each channel takes 7 bits plus
    // 64 and so lies in 64 to 191, lighter than the 32 used for edge and mark. Seed 0 gives red
    // 121, green 185, blue 119.
    std::uint32_t h = seed * 2654435761u + 0x9E3779B9u;
    const std::uint8_t r = static_cast<std::uint8_t>(64 + (h & 127)),
                       g = static_cast<std::uint8_t>(64 + ((h >> 8) & 127)),
                       bl = static_cast<std::uint8_t>(64 + ((h >> 16) & 127));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool frame = x >= 2 && x <= 13 && y >= 1 && y <= 12;
            const bool edge = frame && (x == 2 || x == 13 || y == 1 || y == 12);
            // Pixels with equal x + y share one hash bit, so the mark consists of diagonal
            // stripes. Inside the mark x + y runs from 9 to 19.
            const bool mark =
                frame && ((h >> ((x + y) % 24)) & 1) && x > 4 && x < 11 && y > 3 && y < 10;
            std::uint8_t pr = 255, pg = 0, pb = 255;  // magenta: transparent
            if (frame) pr = r, pg = g, pb = bl;
            if (edge || mark) pr = pg = pb = 32;
            const auto at = static_cast<std::size_t>(kOffset + y * kRow + x * 3);
            // BMP stores blue, green, red, and a positive height means that row y = 0 is the
            // bottom one.
            b[at] = pb, b[at + 1] = pg, b[at + 2] = pr;
        }
    return b;
}

// Gives the device's own revision and its extra rows, ascending and without duplicates. The result
// is never empty, and its first element is the oldest, which CatalogueFiles relies on.
std::vector<std::uint32_t> CatalogueRevisions(const Device& device) {
    std::vector<std::uint32_t> revisions = {device.revision};
    for (const RevisionRows& row : ExtraRevisions())
        if (row.vendor == device.vendor && row.product == device.product)
            revisions.insert(revisions.end(), row.revisions.begin(), row.revisions.end());
    // Sorting must come first, as std::unique drops only neighbouring duplicates. An own revision
    // that is also listed in the table thus appears once.
    std::sort(revisions.begin(), revisions.end());
    revisions.erase(std::unique(revisions.begin(), revisions.end()), revisions.end());
    return revisions;
}

std::vector<GeneratedFile> CatalogueFiles() {
    std::map<std::uint32_t, std::vector<DeviceSpec>> by_vendor;
    std::vector<std::uint32_t> order;
    for (const Device& d : zmu::ethercat::Catalogue()) {
        // The map sorts by vendor id, so the order of first appearance in the catalogue is kept
        // separately. The check has to run before by_vendor[d.vendor] below creates the key.
        if (by_vendor.find(d.vendor) == by_vendor.end()) order.push_back(d.vendor);
        const std::vector<std::uint32_t> revisions = CatalogueRevisions(d);
        for (std::uint32_t rev : revisions) {
            DeviceSpec s{&d, d.product, rev, {}, d.kind == DeviceKind::Drive};
            // The device's own revision hides the oldest row of the table (when it has several).
            if (rev == d.revision && revisions.size() > 1) s.hides.push_back(revisions.front());
            by_vendor[d.vendor].push_back(std::move(s));
        }
    }
    std::vector<GeneratedFile> files;
    for (std::uint32_t vendor : order) {
        const Maker* m = FindMaker(vendor);
        char fallback[32];
        // Vendors without a row in kMakers use this text as file name, vendor name and group
        // suffix alike; id 0x1234 gives Vendor_00001234.
        std::snprintf(fallback, sizeof fallback, "Vendor_%08X", vendor);
        files.push_back({std::string(m != nullptr ? m->file : fallback) + ".xml",
                         Document(vendor, m != nullptr ? m->name : fallback,
                                  m != nullptr ? m->file : fallback, by_vendor[vendor])});
    }
    return files;
}

// Builds one synthetic document from catalogue devices under invented ids. It needs an index of 0
// or more and a catalogue that is not empty, because the size is used as a divisor.
GeneratedFile BulkFile(int index, int devices) {
    const auto& catalogue = zmu::ethercat::Catalogue();
    const auto vendor = static_cast<std::uint32_t>(0x00100000 + index);
    // Without a requested count, every third file gets two devices: indices 0, 1, 2 give 1, 1, 2.
    if (devices <= 0) devices = index % 3 == 2 ? 2 : 1;
    std::vector<DeviceSpec> specs;
    for (int i = 0; i < devices; ++i) {
        // Consecutive files step through the catalogue and wrap at its end: with 2 devices per
        // file, index 3 takes entries 6 and 7.
        const Device& d =
            catalogue[static_cast<std::size_t>(index * devices + i) % catalogue.size()];
        // The upper half of the product code comes from the index, the lower from the position:
        // index 3, second device, gives 0x30001. The modulo keeps the product within int; codes
        // repeat after 0x7FFF files, but under another vendor id.
        specs.push_back(
            {&d, static_cast<std::uint32_t>(0x10000 * (index % 0x7FFF) + i), 1, {}, i % 2 == 0});
    }
    char name[48];
    std::snprintf(name, sizeof name, "bulk_%05d.xml", index);
    return {name, Document(vendor, "Bulk Maker " + std::to_string(index) + " & Co.",
                           "Bulk " + std::to_string(index), specs)};
}

// Stops at the first failure with the path and reason in error; files written before it stay in
// place. On success error is left untouched.
bool WriteFiles(const std::string& dir, const std::vector<GeneratedFile>& files,
                std::string& error) {
    // Creates only the last folder of the path, so its parents must exist. EEXIST is accepted to
    // allow repeated runs into the same folder.
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    for (const GeneratedFile& f : files) {
        const std::string path = dir + "/" + f.name;
        int failure = 0;
        const files::WriteStatus written = files::WriteFileReplacing(path, f.text, failure);
        if (written != files::WriteStatus::Ok) {
            error = path + ": " + files::WriteFailureText(path, written, failure);
            return false;
        }
    }
    return true;
}

}  // namespace zmu::diagtool::esi

// The cache file: a summary of the database in the element names of the description files,
// read back with the same walk. Text and attributes are escaped; characters outside the
// declared ISO-8859-1 are written as character references; device names go into CDATA when
// they can; a path that XML text cannot carry goes as hexadecimal bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "zmu/diagtool/esi/database.h"
#include "zmu/diagtool/esi/xmltext.h"
#include "zmu/files/files.h"

namespace zmu::diagtool::esi {

namespace {

// Writes two uppercase digits per byte, high half first, so the bytes 0x42 0x4D give "424D". A
// size of zero or below appends nothing.
void Hex(std::string& out, const std::uint8_t* data, std::int32_t size) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::int32_t i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
}

// Uses the "#x" form that ParseNumber accepts, padded to eight digits: the value 2 goes out as
// "#x00000002". Apart from the name, the text and its terminator take 15 of the 48 bytes, so a
// name of up to 33 characters fits; snprintf would cut a longer one.
void HexAttr(std::string& out, const char* name, std::uint32_t v) {
    char b[48];
    std::snprintf(b, sizeof b, " %s=\"#x%08x\"", name, v);
    out += b;
}

// " name="text"" with the text escaped.
void TextAttr(std::string& out, const char* name, std::string_view text) {
    out += ' ';
    out += name;
    out += "=\"";
    AppendLatin1Escaped(out, text, true);
    out += '"';
}

// An empty field still gives an element, with no text in it; callers that want it left out test
// the field's first byte beforehand. Only the field is escaped, so the indent and the name have to
// be plain XML already.
template <std::size_t N>
void TextElement(std::string& out, const char* indent, const char* name, const char (&field)[N]) {
    out += indent;
    out += '<';
    out += name;
    out += '>';
    AppendLatin1Escaped(out, Text(field), false);
    out += "</";
    out += name;
    out += ">\n";
}

// A file whose vendor has no record (it has no Vendor element, or could not be parsed) is
// written without one: reading it back adds no vendor.
void WriteVendor(std::string& out, const ec_vendor_t* v) {
    if (v == nullptr) return;
    out += "  <Vendor>\n    <Id>" + std::to_string(v->id) + "</Id>\n";
    out += "    <Name>";
    AppendLatin1Escaped(out, Text(v->name), false);
    out += "</Name>\n";
    if (v->image_name[0] != 0) TextElement(out, "    ", "Image16x14", v->image_name);
    if (v->image_size > 0) {
        out += "    <ImageData16x14>";
        Hex(out, v->image_data, v->image_size);
        out += "</ImageData16x14>\n";
    }
    out += "  </Vendor>\n";
}

void WriteGroup(std::string& out, const ec_group_t& g) {
    out += "      <Group";
    // Zero means that no sort order is set: the attribute is left out, and OrderKey later ranks
    // such a group as 9999.
    if (g.sort_order != 0) out += " SortOrder=\"" + std::to_string(g.sort_order) + "\"";
    out += ">\n";
    TextElement(out, "        ", "Type", g.type);
    out += g.name_language != 0 ? "        <Name LcId=\"" + std::to_string(g.name_language) + "\">"
                                : "        <Name>";
    AppendLatin1Escaped(out, Text(g.name), false);
    out += "</Name>\n";
    if (g.image_name[0] != 0) TextElement(out, "        ", "Image16x14", g.image_name);
    if (g.image_size > 0) {
        out += "        <ImageData16x14>";
        Hex(out, g.image_data, g.image_size);
        out += "</ImageData16x14>\n";
    }
    out += "      </Group>\n";
}

// Gives no Info element at all unless the device has a current other than 0 or at least one port
// with a type or a label.
void WriteDeviceInfo(std::string& out, const ec_slave_t& d) {
    bool ports = false;
    for (const auto& t : d.port_types) ports = ports || t[0] != 0;
    for (const auto& l : d.port_labels) ports = ports || l[0] != 0;
    if (d.ebus_current == 0 && !ports) return;
    out += "        <Info>\n";
    if (d.ebus_current != 0)
        out += "          <Electrical>\n            <EBusCurrent>" +
               std::to_string(d.ebus_current) + "</EBusCurrent>\n          </Electrical>\n";
    // Port elements carry no number, so their position tells which port they describe. Everything
    // up to the last used port is written: with ports 0 and 2 set, last becomes 2 and port 1 goes
    // out with an empty type and label, which keeps port 2 in third place. With no port used, last
    // stays -1 and the loop below does not run.
    int last = -1;
    for (int p = 0; p < kPortCount; ++p)
        if (d.port_types[p][0] != 0 || d.port_labels[p][0] != 0) last = p;
    for (int p = 0; p <= last; ++p) {
        out += "          <Port>\n";
        TextElement(out, "            ", "Type", d.port_types[p]);
        TextElement(out, "            ", "Label", d.port_labels[p]);
        out += "          </Port>\n";
    }
    out += "        </Info>\n";
}

// For each vendor and group type, the group whose picture the reader gives a device without one
// of its own: the first in cache order (file order), seen by devices of that file and later ones.
class GroupsSeen {
  public:
    // The map keeps pointers into the vector it is given, so that vector must outlive this object
    // and must not grow or be sorted meanwhile.
    explicit GroupsSeen(const std::vector<ec_group_t>& groups) {
        for (const ec_group_t& g : groups) {
            const ec_group_t*& first = by_key_[Key(g.vendor_id, Text(g.type))];
            // A new map slot starts as null and takes the first group it meets. After that only a
            // lower file index replaces it, so the result does not depend on the list being in
            // file order; on a tie the earlier entry stays.
            if (first == nullptr || g.file < first->file) first = &g;
        }
    }
    const ec_group_t* For(const ec_slave_t& d) const {
        const auto it =
            by_key_.find(Key(static_cast<std::int32_t>(d.master.vendor_id), Text(d.master.group)));
        // A group from a later file does not count, as the reader has not met it yet when it
        // reaches the device. If the first matching group is in file 3 and the device in file 2,
        // the result is null and the device's picture is written out in full.
        return it != by_key_.end() && it->second->file <= d.file ? it->second : nullptr;
    }

  private:
    // A decimal number holds no slash, so the first slash always ends the vendor part and two
    // different pairs cannot share a key. Vendor 2 with type "Drive" gives "2/Drive".
    static std::string Key(std::int32_t vendor, std::string_view type) {
        return std::to_string(vendor) + '/' + std::string(type);
    }
    std::unordered_map<std::string, const ec_group_t*> by_key_;
};

// Writes the device's picture unless the reader takes the same from its group.
void WriteDeviceImage(std::string& out, const ec_slave_t& d, const ec_group_t* g) {
    // Name and data are compared separately, so a device that shares only the data with its group
    // still gets its own name written, and the other way round.
    const bool same_name = g != nullptr && Text(g->image_name) == Text(d.image_name);
    const bool same_data =
        g != nullptr && g->image_size == d.image_size &&
        std::memcmp(g->image_data, d.image_data, static_cast<std::size_t>(d.image_size)) == 0;
    if (d.image_name[0] != 0 && !same_name)
        TextElement(out, "        ", "Image16x14", d.image_name);
    if (d.image_size > 0 && !same_data) {
        out += "        <ImageData16x14>";
        Hex(out, d.image_data, d.image_size);
        out += "</ImageData16x14>\n";
    }
}

void WriteDevice(std::string& out, const ec_slave_t& d,
                 const std::vector<const ec_slave_hidetype_t*>& hides, const ec_group_t* group) {
    out += "      <Device";
    TextAttr(out, "Physics", Text(d.physics));
    out += ">\n        <Type";
    HexAttr(out, "ProductCode", d.master.product_code);
    HexAttr(out, "RevisionNo", d.master.revision_number);
    if (d.class_name[0] != 0) TextAttr(out, "TcSmClass", Text(d.class_name));
    out += '>';
    AppendLatin1Escaped(out, Text(d.type), false);
    out += "</Type>\n";
    // Each hidden revision becomes one HideType element inside its device, which is how the reader
    // ties it to its owner. A product code of 0 is left out, while the revision is written even
    // when it is 0, because DeviceHidden matches on it.
    for (const ec_slave_hidetype_t* hide : hides) {
        const ec_slave_hidetype_t& h = *hide;
        out += "        <HideType";
        if (h.product_code != 0)
            HexAttr(out, "ProductCode", static_cast<std::uint32_t>(h.product_code));
        HexAttr(out, "RevisionNo", static_cast<std::uint32_t>(h.revision));
        if (h.product_revision[0] != 0) TextAttr(out, "ProductRevision", Text(h.product_revision));
        out += '>';
        AppendLatin1Escaped(out, Text(d.type), false);
        out += "</HideType>\n";
    }
    out += d.name_language != 0 ? "        <Name LcId=\"" + std::to_string(d.name_language) + "\">"
                                : "        <Name>";
    AppendNameText(out, Text(d.master.name));
    out += "</Name>\n";
    TextElement(out, "        ", "GroupType", d.master.group);
    out += "        <Profile>\n";
    TextElement(out, "          ", "ProfileNo", d.profile);
    out += "        </Profile>\n";
    WriteDeviceInfo(out, d);
    WriteDeviceImage(out, d, group);
    out += "      </Device>\n";
}

}  // namespace

namespace {

// The file element: the path as text when XML text carries its bytes, else as hexadecimal bytes;
// why the file's records are missing when it was skipped.
void WriteFile(std::string& out, const ec_filename_t& f, const std::string* skipped) {
    out += "  <File>\n";
    const std::string_view path = Text(f.path);
    if (IsXmlText(path)) {
        TextElement(out, "    ", "Path", f.path);
    } else {
        // A path is a string of bytes that need not be valid UTF-8. Replacing the odd bytes with
        // "?" would make CacheMatches fail at the next start, so such a path goes out as
        // hexadecimal and keeps its bytes.
        out += "    <PathBytes>";
        Hex(out, reinterpret_cast<const std::uint8_t*>(path.data()),
            static_cast<std::int32_t>(path.size()));
        out += "</PathBytes>\n";
    }
    TextElement(out, "    ", "Modified", f.modified);
    if (skipped != nullptr) {
        out += "    <Skipped>";
        AppendLatin1Escaped(out, *skipped, false);
        out += "</Skipped>\n";
    }
    out += "  </File>\n";
}

// The records of each file, in list order.
template <typename T>
std::vector<std::vector<const T*>> ByOwner(const std::vector<T>& list, std::size_t owners,
                                           std::int32_t T::*owner) {
    // One pass sorts the records by owner, so that CacheText need not search the whole list for
    // every file or device. The result points into the list, which must stay unchanged while it is
    // used; a record with a negative or too large owner index is left out.
    std::vector<std::vector<const T*>> by(owners);
    for (const T& r : list) {
        const auto at = static_cast<std::size_t>(r.*owner);
        if (r.*owner >= 0 && at < owners) by[at].push_back(&r);
    }
    return by;
}

}  // namespace

// Files are written in list order, each followed by its vendor, groups and devices, because
// CacheMatches later compares the files position by position. The text has to be made before
// SortVendorsAndGroups runs, which removes groups that share a name and would leave them out of
// the cache.
std::string EcXmlDatabase::CacheText() const {
    std::string out;
    // Only an estimate to save repeated growth: 10 devices reserve 4096 + 10 * 2048 = 24,576
    // bytes, and the string still grows when images need more.
    out.reserve(4096 + devices_.size() * 2048);
    out += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<EtherCATCache Version=\"1.0.ZqN\">\n";
    const GroupsSeen seen(groups_);
    const auto groups_of = ByOwner(groups_, files_.size(), &ec_group_t::file);
    const auto hides_of = ByOwner(hides_, devices_.size(), &ec_slave_hidetype_t::device);
    // Holds indices instead of pointers, since the same number selects both the device and its
    // entry in hides_of.
    std::vector<std::vector<int>> devices_of(files_.size());
    for (std::size_t d = 0; d < devices_.size(); ++d)
        if (devices_[d].file >= 0 && static_cast<std::size_t>(devices_[d].file) < files_.size())
            devices_of[static_cast<std::size_t>(devices_[d].file)].push_back(static_cast<int>(d));
    std::unordered_map<std::int32_t, const ec_vendor_t*> vendor_of;
    for (const ec_vendor_t& v : vendors_) vendor_of.emplace(v.id, &v);  // the first of each id
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const auto skip = file_skips_.find(static_cast<int>(i));
        WriteFile(out, files_[i], skip != file_skips_.end() ? &skip->second : nullptr);
        // The vendor is found by the file's vendor id, so several files of one vendor each repeat
        // the same Vendor element.
        const auto vendor = vendor_of.find(files_[i].vendor_id);
        WriteVendor(out, vendor != vendor_of.end() ? vendor->second : nullptr);
        out += "  <Descriptions>\n    <Groups>\n";
        for (const ec_group_t* g : groups_of[i]) WriteGroup(out, *g);
        out += "    </Groups>\n    <Devices>\n";
        for (const int d : devices_of[i]) {
            const ec_slave_t& device = devices_[static_cast<std::size_t>(d)];
            WriteDevice(out, device, hides_of[static_cast<std::size_t>(d)], seen.For(device));
        }
        out += "    </Devices>\n  </Descriptions>\n";
    }
    out += "</EtherCATCache>\n";
    return out;
}

// Returns false and leaves a reason in error, which may be null when the caller does not want one.
// The size is tested on the finished text, before anything is written, so a cache that is too
// large leaves the file on disk as it was.
bool EcXmlDatabase::WriteCache(std::string* error) const {
    const std::string text = CacheText();
    // A cache that could not be read back is not written.
    if (text.size() > kMaxCacheFileSize) {
        if (error != nullptr)
            *error = "it would be larger than " + std::to_string(kMaxCacheFileSize >> 20) + " MiB";
        return false;
    }
    int failure = 0;
    const files::WriteStatus written = files::WriteFileReplacing(cache_path_, text, failure);
    if (written == files::WriteStatus::Ok) return true;
    if (error != nullptr) *error = files::WriteFailureText(cache_path_, written, failure);
    return false;
}

}  // namespace zmu::diagtool::esi

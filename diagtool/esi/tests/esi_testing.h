// Helpers of the database tests: temporary folders, fixture copies, file writing, running
// programs, description documents and the comparison of two databases.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zmu/diagtool/esi/database.h"

namespace esitest {

namespace fs = std::filesystem;
namespace esi = zmu::diagtool::esi;

// Owns one fresh folder under the system's temporary directory and deletes it with its contents at
// the end of the scope.
class TempDir {
  public:
    TempDir() {
        // mkdtemp replaces the six X in place, so it needs a writable buffer and not a literal.
        // The name is copied into path_ before the buffer goes.
        std::string t = (fs::temp_directory_path() / "esitest-XXXXXX").string();
        path_ = ::mkdtemp(t.data());
    }
    ~TempDir() {
        // The overload with an error code does not throw, which matters in a destructor, where an
        // exception would end the program. remove_all deletes symbolic links themselves and does
        // not follow them, so a link to /dev/zero is harmless here.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // Not copyable, because two owners would delete the same folder, the first while the second
    // still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Joins as plain text, so a name may contain further folders, as in dir / "esi/fifo.xml". The
    // result is a string and can be added to a message or command directly.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// ESI_FIXTURES must be defined at compile time as a string with the fixture root.
inline std::string Fixture(const std::string& name) {
    return std::string(ESI_FIXTURES) + "/" + name;
}

// Copies the files of a fixture folder into `dir`.
inline void CopyFixtures(const std::string& folder, const std::string& dir) {
    fs::create_directories(dir);
    // The iteration does not descend, and copy_file does not take folders, so a fixture folder has
    // to be flat. Existing copies are overwritten.
    for (const auto& e : fs::directory_iterator(Fixture(folder)))
        fs::copy_file(e.path(), fs::path(dir) / e.path().filename(),
                      fs::copy_options::overwrite_existing);
}

// Writes a file, with its folder when that is missing.
inline void WriteFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    // Binary mode keeps the bytes as given, and trunc replaces former content, so a shorter text
    // leaves no old tail behind.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}
// A file that cannot be opened gives an empty text, the same as an empty file.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command; its exit status and its standard output and error in `output`.
inline int Run(const std::string& command, std::string& output) {
    output.clear();
    // The redirection applies to the end of the command text. To catch standard error alone, a
    // caller wraps its command: "{ cmd >/dev/null; }" drops the output inside the braces, and only
    // the errors reach the pipe.
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return -1;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    // pclose returns a wait status, not the exit code: on Linux exit code 3 arrives as 768, and
    // WEXITSTATUS turns it back into 3.
    const int status = ::pclose(p);
    // -1 stands for a shell that did not exit normally as well as for a failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// With --noout xmllint prints only its complaints, and --nonet keeps it off the network. The path
// is put in single quotes, so it may contain spaces but no single quote.
inline bool XmllintPasses(const std::string& path, std::string* message = nullptr) {
    std::string out;
    const int status = Run(std::string(XMLLINT) + " --noout --nonet '" + path + "'", out);
    if (message != nullptr) *message = out;
    return status == 0;
}

// Records what an open shows.
struct Shown : zmu::diagtool::esi::OpenObserver {
    // In order of arrival, repeated texts included.
    std::vector<std::string> texts;
    void ProgressText(const std::string& t) override { texts.push_back(t); }
    bool Saw(const std::string& prefix) const {
        // rfind with start 0 can match only at the beginning, so this tests a prefix without
        // searching the whole text.
        for (const auto& t : texts)
            if (t.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

// A description file's Device element and a whole description file of one vendor.
inline std::string Device(std::uint32_t product, const std::string& type, const std::string& name,
                          const std::string& group) {
    // "#x" and eight digits take 10 characters and the end, 11 of the 16 bytes: 0x1234 becomes
    // "#x00001234".
    char code[16];
    std::snprintf(code, sizeof code, "#x%08x", product);
    // The revision is fixed at 2, so devices built here differ by product code. The texts go in
    // unescaped: an ampersand or angle bracket must already be written as XML.
    return "      <Device Physics=\"YK\">\n        <Type ProductCode=\"" + std::string(code) +
           "\" RevisionNo=\"#x00000002\">" + type + "</Type>\n        <Name>" + name +
           "</Name>\n        <GroupType>" + group + "</GroupType>\n      </Device>\n";
}
inline std::string Doc(std::uint32_t vendor, const std::string& vendor_name,
                       const std::string& groups, const std::string& devices) {
    // The id is written in decimal, 0x77 as 119. Groups and devices are inserted as finished
    // elements, and several results of Device can simply be joined.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<EtherCATInfo>\n  <Vendor><Id>" +
           std::to_string(vendor) + "</Id><Name>" + vendor_name +
           "</Name></Vendor>\n  <Descriptions>\n    <Groups>\n" + groups +
           "    </Groups>\n    <Devices>\n" + devices +
           "    </Devices>\n  </Descriptions>\n</EtherCATInfo>\n";
}

// Both arrays must have the same length N, so comparing two different kinds of field by mistake
// mostly fails to compile.
template <std::size_t N>
inline void ExpectSameText(const char (&a)[N], const char (&b)[N], const char* what) {
    EXPECT_EQ(esi::Text(a), esi::Text(b)) << what;
}

// Every field the cache carries, parsed lists against the lists read back from the cache.
inline void ExpectSameDatabase(const esi::EcXmlDatabase& a, const esi::EcXmlDatabase& b) {
    // The lists are compared index by index, so their order counts too. The size check comes first
    // because a shorter second list would be read past its end; a failed ASSERT leaves this
    // function only, not the calling test.
    ASSERT_EQ(a.Files().size(), b.Files().size());
    for (std::size_t i = 0; i < a.Files().size(); ++i) {
        ExpectSameText(a.Files()[i].path, b.Files()[i].path, "path");
        ExpectSameText(a.Files()[i].modified, b.Files()[i].modified, "modified");
        EXPECT_EQ(a.Files()[i].vendor_id, b.Files()[i].vendor_id);
    }
    ASSERT_EQ(a.Vendors().size(), b.Vendors().size());
    for (std::size_t i = 0; i < a.Vendors().size(); ++i) {
        const auto &x = a.Vendors()[i], &y = b.Vendors()[i];
        EXPECT_EQ(x.id, y.id);
        ExpectSameText(x.name, y.name, "vendor name");
        ExpectSameText(x.image_name, y.image_name, "vendor image name");
        // The size has to match before memcmp, which reads that many bytes from both sides. With
        // size 0 nothing is compared and the result is 0.
        ASSERT_EQ(x.image_size, y.image_size);
        EXPECT_EQ(std::memcmp(x.image_data, y.image_data, static_cast<std::size_t>(x.image_size)),
                  0);
    }
    ASSERT_EQ(a.Groups().size(), b.Groups().size());
    for (std::size_t i = 0; i < a.Groups().size(); ++i) {
        const auto &x = a.Groups()[i], &y = b.Groups()[i];
        EXPECT_EQ(x.file, y.file);
        EXPECT_EQ(x.vendor_id, y.vendor_id);
        EXPECT_EQ(x.name_language, y.name_language);
        ExpectSameText(x.name, y.name, "group name");
        ExpectSameText(x.type, y.type, "group type");
        EXPECT_EQ(x.sort_order, y.sort_order);
        ASSERT_EQ(x.image_size, y.image_size);
        EXPECT_EQ(std::memcmp(x.image_data, y.image_data, static_cast<std::size_t>(x.image_size)),
                  0);
        ExpectSameText(x.image_name, y.image_name, "group image name");
    }
    // Sync managers, PDOs and entries, which are loaded on demand, are not part of this
    // comparison.
    ASSERT_EQ(a.Devices().size(), b.Devices().size());
    for (std::size_t i = 0; i < a.Devices().size(); ++i) {
        const auto &x = a.Devices()[i], &y = b.Devices()[i];
        EXPECT_EQ(x.file, y.file);
        EXPECT_EQ(x.master.position, y.master.position);
        EXPECT_EQ(x.master.vendor_id, y.master.vendor_id);
        EXPECT_EQ(x.master.product_code, y.master.product_code);
        EXPECT_EQ(x.master.revision_number, y.master.revision_number);
        ExpectSameText(x.master.name, y.master.name, "device name");
        ExpectSameText(x.master.group, y.master.group, "group text");
        ExpectSameText(x.type, y.type, "type");
        ExpectSameText(x.class_name, y.class_name, "class");
        ExpectSameText(x.physics, y.physics, "physics");
        ExpectSameText(x.profile, y.profile, "profile");
        ExpectSameText(x.image_name, y.image_name, "image name");
        EXPECT_EQ(x.name_language, y.name_language);
        EXPECT_EQ(x.ebus_current, y.ebus_current);
        // All ports are compared, including unused ones.
        for (int p = 0; p < esi::kPortCount; ++p) {
            ExpectSameText(x.port_types[p], y.port_types[p], "port type");
            ExpectSameText(x.port_labels[p], y.port_labels[p], "port label");
        }
        ASSERT_EQ(x.image_size, y.image_size);
        EXPECT_EQ(std::memcmp(x.image_data, y.image_data, static_cast<std::size_t>(x.image_size)),
                  0);
    }
    ASSERT_EQ(a.HideTypes().size(), b.HideTypes().size());
    for (std::size_t i = 0; i < a.HideTypes().size(); ++i) {
        const auto &x = a.HideTypes()[i], &y = b.HideTypes()[i];
        EXPECT_EQ(x.device, y.device);
        EXPECT_EQ(x.product_code, y.product_code);
        EXPECT_EQ(x.revision, y.revision);
        ExpectSameText(x.product_revision, y.product_revision, "product revision");
    }
}

}  // namespace esitest

// The command exports against the scripted peer: for each export of the families, the request
// it sends (operation, object code, an, val, bitnr, axis items, bytes) and where the reply goes.
// The expected rows are written out here on their own, not taken from the library's rows.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "loopback_peer.h"
#include "zmut5x.h"

namespace {

using namespace zmu::zmut5x::testing;

// The parts of a captured request.
struct Captured {
    // A child that is missing from the request is stored as "-", so a test can tell an element
    // that was not sent from one sent empty.
    std::string operation, object, an, val, bitnr, buffer;
    std::vector<int> items;
};

// Finds the first element of this name, with or without attributes, and returns its text. The text
// may not contain "<", so an element with children does not match and gives "-" like a missing
// one.
std::string Child(const std::string& body, const std::string& name) {
    std::smatch m;
    const std::regex re("<" + name + "[^>]*>([^<]*)</" + name + ">");
    return std::regex_search(body, m, re) ? m[1].str() : std::string("-");
}

Captured Parse(const std::string& request) {
    const std::string body = BodyOf(request);
    Captured c;
    std::smatch m;
    // The first element inside the Body names the operation; \w+ stops at the space or bracket
    // after the name.
    if (std::regex_search(body, m, std::regex("<SOAP-ENV:Body><zmut5api:(\\w+)")))
        c.operation = m[1];
    c.object = Child(body, "object");
    // Some operations, such as fAs, carry their code in an element called function, so that one is
    // tried when there is no object.
    if (c.object == "-") c.object = Child(body, "function");
    c.an = Child(body, "an");
    c.val = Child(body, "val");
    c.bitnr = Child(body, "bitnr");
    c.buffer = Child(body, "buffer");
    // The search for items starts at the asx element, so nothing before it is taken for an axis.
    // The text and the pattern are named variables because the regex iterators refer to both while
    // the loop runs.
    const std::string asx =
        body.find("<asx") != std::string::npos ? body.substr(body.find("<asx")) : "";
    const std::regex item("<item[^>]*>(-?\\d+)</item>");
    for (auto it = std::sregex_iterator(asx.begin(), asx.end(), item); it != std::sregex_iterator();
         ++it)
        c.items.push_back(std::stoi((*it)[1].str()));
    return c;
}

// Opens a connection to a scripted peer for each test and closes it afterwards. A test queues a
// reply, calls an export and then inspects the request that the peer recorded, in that order.
class Commands : public ::testing::Test {
  protected:
    void SetUp() override {
        lib_ = dlopen(ZMUT5X_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        // Must be queued before ZmuT5XOpen, which sends a request and waits for this answer. The
        // peer's request list therefore already has entries when a test starts, which is why the
        // tests count from a remembered number.
        peer_.QueueXml(Envelope(
            "<zmut5api:doZmut5OpenResult><result><hndl>77</hndl><result>0</result></result>"
            "</zmut5api:doZmut5OpenResult>"));
        ASSERT_EQ(ZmuT5XOpen(peer_.url().c_str(), 0, "/dev/zmut5/c/0", 5, &h_), 0);
    }
    void TearDown() override {
        // The close gets a dropped connection as its answer. The library is unloaded last, after
        // the handle has been closed.
        peer_.Queue({"", false, true});
        ZmuT5Close(h_);
        if (lib_ != nullptr) dlclose(lib_);
    }
    // dlsym returns an untyped address, so Fn must be the exact signature of the export; the
    // compiler cannot notice a mismatch. An unknown name is reported with the name itself.
    template <class Fn>
    Fn* Get(const std::string& name) {
        auto* fn = reinterpret_cast<Fn*>(dlsym(lib_, name.c_str()));
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }
    // The request of the last call, after `before` requests.
    Captured Last(std::size_t before) {
        const auto r = peer_.Requests();
        // Proves that the export sent exactly one request. If none arrived, an empty Captured is
        // returned, so the comparisons that follow fail instead of reading the previous request.
        EXPECT_EQ(r.size(), before + 1);
        return r.size() > before ? Parse(r.back()) : Captured{};
    }
    std::size_t Count() { return peer_.Requests().size(); }

    LoopbackPeer peer_;
    void* lib_ = nullptr;
    ZmuT5XConnection* h_ = nullptr;
};

// One export that moves a single field: its name for dlsym, the object code expected in the
// request, and the place of the field in the record.
struct FieldRow {
    const char* name;
    const char* code;
    std::size_t offset;
};

// Turns the export and code names into strings and the field into its byte offset, so one loop can
// reach fields of different names through memcpy.
#define ROW(name, code, field) \
    { #name, #code, offsetof(ZmuAxisRecord, field) }
// Several exports share a field and differ in their code: rddp and rddpd both store into dp, but
// ask for exDP and exDPD.
const FieldRow kDoubleReads[] = {
    ROW(rddp, exDP, dp),       ROW(rdrp, exRP, rp),    ROW(rddpd, exDPD, dp),
    ROW(rdrpd, exRPD, rp),     ROW(rdtp, exTP, tp),    ROW(rdtpd, exTPD, tp),
    ROW(rddv, exDV, dv),       ROW(rdlp, exLP, lp),    ROW(rdlpndx, exLPNDX, lp),
    ROW(rdaux, exAUX, aux),    ROW(rdhac, exHAC, hac), ROW(rdhvl, exHVL, hvl),
    ROW(rdjac, exJAC, jac),    ROW(rdjvl, exJVL, jvl), ROW(rdjtvl, exJTVL, jtvl),
    ROW(rdjovr, exJOVR, jovr), ROW(rdsll, exSLL, sll), ROW(rdslr, exSLR, slr),
    ROW(rdipw, exIPW, ipw),    ROW(rdmpe, exMPE, mpe), ROW(rdsdec, exSDEC, sdec),
    ROW(rdgf, exGF, gf)};
// The field need not have the name of the export: shp sends the record's tp under the code exSHP.
const FieldRow kDoubleWrites[] = {
    ROW(wrrp, exRP, rp),       ROW(wrdp, exDP, dp),       ROW(wrlp, exLP, lp),
    ROW(wrlpndx, exLPNDX, lp), ROW(shp, exSHP, tp),       ROW(wraux, exAUX, aux),
    ROW(wrjac, exJAC, jac),    ROW(wrjvl, exJVL, jvl),    ROW(wrjtvl, exJTVL, jtvl),
    ROW(wrjovr, exJOVR, jovr), ROW(wrhac, exHAC, hac),    ROW(wrhvl, exHVL, hvl),
    ROW(wrsll, exSLL, sll),    ROW(wrslr, exSLR, slr),    ROW(wripw, exIPW, ipw),
    ROW(wrmpe, exMPE, mpe),    ROW(wrsdec, exSDEC, sdec), ROW(wrgf, exGF, gf)};
// The forwarders are listed with the code and field of the export behind them, so rasms must
// produce the same request as rdifs.
const FieldRow kIntReads[] = {
    ROW(rdaxst, exAXST, axst), ROW(rdlsm, exLSM, lsm), ROW(rdepc, exEPC, epc),
    ROW(rddigi, exDIGI, digi), ROW(rdigi, exDIGI, digi), ROW(rddigo, exDIGO, digo),
    ROW(rdifs, exIFS, ifs), ROW(rifs, exIFS, ifs), ROW(rdmcp, exMCP, mcp),
    // forwarders
    ROW(rasms, exIFS, ifs), ROW(rdasms, exIFS, ifs), ROW(rdasmi, exDIGI, digi),
    ROW(rdasmo, exDIGO, digo), ROW(rdasmepc, exEPC, epc)};
const FieldRow kIntWrites[] = {ROW(wrdigo, exDIGO, digo), ROW(wrmcp, exMCP, mcp),
                               ROW(wrasmo, exDIGO, digo)};
#undef ROW

// A record whose every byte is 0x5A, axis 3.
ZmuAxisRecord Pattern() {
    // Filling by bytes also sets any padding, so two records can be compared byte by byte. The
    // axis is set afterwards, because the requests take it from an and the tests expect 3.
    ZmuAxisRecord r;
    std::memset(&r, 0x5A, sizeof r);
    r.an = 3;
    return r;
}

// `r` equals `before` except the `size` bytes at `offset`.
void ExpectOnlyFieldChanged(const ZmuAxisRecord& r, const ZmuAxisRecord& before, std::size_t offset,
                            std::size_t size) {
    // Works on raw bytes, so a store that is too wide or lands beside the field is found wherever
    // it falls. For a double at offset 16, bytes 16 to 23 may differ and all others must match.
    const auto* a = reinterpret_cast<const unsigned char*>(&r);
    const auto* b = reinterpret_cast<const unsigned char*>(&before);
    for (std::size_t i = 0; i < sizeof r; ++i) {
        if (i < offset || i >= offset + size) {
            ASSERT_EQ(a[i], b[i]) << "byte " << i;
        }
    }
}

TEST_F(Commands, AxisRecordReadsAndWritesOfOneField) {
    for (const auto& row : kDoubleReads) {
        SCOPED_TRACE(row.name);
        const std::size_t before = Count();
        peer_.QueueXml(Envelope(
            "<zmut5api:rddblobjectResponse><val>12.5</val></zmut5api:rddblobjectResponse>"));
        // Both records start out equal; old stays as the reference for the bytes that must not
        // change.
        ZmuAxisRecord r = Pattern(), old = r;
        Get<void(ZmuT5XConnection*, ZmuAxisRecord*)>(row.name)(h_, &r);
        const Captured c = Last(before);
        EXPECT_EQ(c.operation, "rddblobject");
        EXPECT_EQ(c.object, row.code);
        EXPECT_EQ(c.an, "3");
        double v;
        // The field is known by its offset alone, so its bytes are copied into a double; reading
        // through a cast pointer could break the aliasing rules.
        std::memcpy(&v, reinterpret_cast<const char*>(&r) + row.offset, 8);
        EXPECT_EQ(v, 12.5);
        ExpectOnlyFieldChanged(r, old, row.offset, 8);
    }
    for (const auto& row : kDoubleWrites) {
        SCOPED_TRACE(row.name);
        const std::size_t before = Count();
        peer_.QueueXml(Envelope("<zmut5api:NoResponse/>"));
        ZmuAxisRecord r = Pattern();
        // 6.25 is exact in binary, so the decimal text in the request can be compared as a string.
        const double v = 6.25;
        std::memcpy(reinterpret_cast<char*>(&r) + row.offset, &v, 8);
        Get<void(ZmuT5XConnection*, ZmuAxisRecord*)>(row.name)(h_, &r);
        const Captured c = Last(before);
        EXPECT_EQ(c.operation, "wrdblobject");
        EXPECT_EQ(c.object, row.code);
        EXPECT_EQ(c.an, "3");
        EXPECT_EQ(c.val, "6.25");
    }
    for (const auto& row : kIntReads) {
        SCOPED_TRACE(row.name);
        const std::size_t before = Count();
        peer_.QueueXml(Envelope(
            "<zmut5api:rdintobjectResponse><val>-77</val></zmut5api:rdintobjectResponse>"));
        ZmuAxisRecord r = Pattern(), old = r;
        Get<void(ZmuT5XConnection*, ZmuAxisRecord*)>(row.name)(h_, &r);
        const Captured c = Last(before);
        EXPECT_EQ(c.operation, "rdintobject");
        EXPECT_EQ(c.object, row.code);
        EXPECT_EQ(c.an, "3");
        std::int32_t v;
        // Four bytes here, not eight, as these fields are 32-bit integers; the check below allows
        // no more than those four to change.
        std::memcpy(&v, reinterpret_cast<const char*>(&r) + row.offset, 4);
        EXPECT_EQ(v, -77);
        ExpectOnlyFieldChanged(r, old, row.offset, 4);
    }
    for (const auto& row : kIntWrites) {
        SCOPED_TRACE(row.name);
        const std::size_t before = Count();
        peer_.QueueXml(Envelope("<zmut5api:NoResponse/>"));
        ZmuAxisRecord r = Pattern();
        // 4097 is 0x1001 and needs two bytes, so an export that sent just the low byte would show
        // up as 1.
        const std::int32_t v = 4097;
        std::memcpy(reinterpret_cast<char*>(&r) + row.offset, &v, 4);
        Get<void(ZmuT5XConnection*, ZmuAxisRecord*)>(row.name)(h_, &r);
        const Captured c = Last(before);
        EXPECT_EQ(c.operation, "wrintobject");
        EXPECT_EQ(c.object, row.code);
        EXPECT_EQ(c.an, "3");
        EXPECT_EQ(c.val, "4097");
    }
}

TEST_F(Commands, BitsAndValues) {
    const struct {
        const char* name;
        const char* code;
    } bits[] = {{"rdaxstb", "exAXSTB"}, {"rdifsb", "exIFSB"},  {"rddigib", "exDIGIB"},
                {"rddigob", "exDIGOB"}, {"rdAin", "exAIN"},    {"rdasmsb", "exIFSB"},
                {"rdasmib", "exDIGIB"}, {"rdasmob", "exDIGOB"}};
    for (const auto& row : bits) {
        SCOPED_TRACE(row.name);
        const std::size_t before = Count();
        peer_.QueueXml(
            Envelope("<zmut5api:rdbitobjectResponse><val>1</val></zmut5api:rdbitobjectResponse>"));
        // The two arguments differ, 4 for the axis and 5 for the bit, so swapping them would be
        // noticed in the request. The reply's val is the return value.
        EXPECT_EQ(Get<int32_t(ZmuT5XConnection*, int32_t, int32_t)>(row.name)(h_, 4, 5), 1);
        const Captured c = Last(before);
        EXPECT_EQ(c.operation, "rdbitobject");
        EXPECT_EQ(c.object, row.code);
        EXPECT_EQ(c.an, "4");
        EXPECT_EQ(c.bitnr, "5");
    }
    const struct {
        const char* name;
        const char* code;
    } values[] = {
        {"startcnct", "exSTARTCNCT"}, {"stopcnct", "exSTOPCNCT"}, {"contcnct", "exCONTCNCT"},
        {"stepcnct", "exSTEPCNCT"},   {"azo", "exAZO"},           {"wrledrd", "exLEDRD"},
        {"wrledyl", "exLEDYL"},       {"wrledgn", "exLEDGN"}};
    for (const auto& row : values) {
        SCOPED_TRACE(row.name);
        const std::size_t before = Count();
        peer_.QueueXml(Envelope("<zmut5api:NoResponse/>"));
        // These exports have no axis argument: the one argument goes out as val, and an is sent as
        // 0.
        Get<void(ZmuT5XConnection*, int32_t)>(row.name)(h_, 2);
        const Captured c = Last(before);
        EXPECT_EQ(c.operation, "wrintobject");
        EXPECT_EQ(c.object, row.code);
        EXPECT_EQ(c.an, "0");
        EXPECT_EQ(c.val, "2");
    }
    std::size_t before = Count();
    peer_.QueueXml(Envelope("<zmut5api:NoResponse/>"));
    wrdigob(h_, 1, 6, 1);
    Captured c = Last(before);
    // The fields are joined without separators: an 1, bit 6 and value 1 read as "161". In the next
    // call, axis 7 and value 1 read as "71".
    EXPECT_EQ(c.operation + c.object + c.an + c.bitnr + c.val, "wrbitobjectexDIGOB161");
    before = Count();
    peer_.QueueXml(Envelope("<zmut5api:NoResponse/>"));
    lps(h_, 7, 1);
    c = Last(before);
    EXPECT_EQ(c.operation + c.object + c.an + c.val, "wrintobjectexLPS71");
}

TEST_F(Commands, AxisListsAndTargets) {
    const char* sets[][2] = {{"cl", "exCL"},     {"ol", "exOL"},        {"ra", "exRA"},
                             {"ssms", "exSSMS"}, {"sstps", "exSSTPS"},  {"sdels", "exSDELS"},
                             {"jhl", "exJHL"},   {"jhr", "exJHR"},      {"ms", "exMS"},
                             {"js", "exJS"},     {"utrovr", "exUTROVR"}};
    int32_t list[] = {2, 0, 5, 9};  // the count word says two
    for (const auto& row : sets) {
        SCOPED_TRACE(row[0]);
        const std::size_t before = Count();
        peer_.QueueXml(Envelope("<zmut5api:NoResponse/>"));
        // The first word of a list is its count, so the request must hold the axes 0 and 5 and
        // leave out the 9 that follows them.
        Get<void(ZmuT5XConnection*, int32_t*)>(row[0])(h_, list);
        const Captured c = Last(before);
        EXPECT_EQ(c.operation, "fAs");
        EXPECT_EQ(c.object, row[1]);
        EXPECT_EQ(c.items, (std::vector<int>{0, 5}));
        // An empty list is sent as an empty array, not left out.
        int32_t empty[] = {0};
        peer_.QueueXml(Envelope("<zmut5api:NoResponse/>"));
        Get<void(ZmuT5XConnection*, int32_t*)>(row[0])(h_, empty);
        EXPECT_NE(BodyOf(peer_.Requests().back())
                      .find("<asx xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:int[0]\">"),
                  std::string::npos)
            << BodyOf(peer_.Requests().back());
    }
    // The records are indexed by axis number, while the buffer follows the order of the list. With
    // the list 4, 1, the tp of record 4 is sent first and that of record 1 second.
    ZmuAxisRecord records[26]{};
    records[4].tp = 1.5;
    records[1].tp = -2.0;
    int32_t targets[] = {2, 4, 1};
    const char* jogs[][2] = {{"jr", "exJR"}, {"ja", "exJA"}, {"jhi", "exJHI"}};
    for (const auto& row : jogs) {
        SCOPED_TRACE(row[0]);
        const std::size_t before = Count();
        peer_.QueueXml(Envelope("<zmut5api:NoResponse/>"));
        Get<void(ZmuT5XConnection*, int32_t*, ZmuAxisRecord*)>(row[0])(h_, targets, records);
        const Captured c = Last(before);
        EXPECT_EQ(c.operation, "fAsBuffer");
        EXPECT_EQ(c.object, row[1]);
        EXPECT_EQ(c.items, (std::vector<int>{4, 1}));
        EXPECT_EQ(c.buffer, "AAAAAAAA+D8AAAAAAAAAwA==");  // 1.5 and -2.0, little-endian
    }
    // Counts outside 0..26 are refused before any call.
    const std::size_t before = Count();
    // 27 is one more than the highest count and -1 lies below the lowest. 0x1000002 has the low
    // byte 2, so a check of that byte alone would let it through.
    for (int32_t count : {27, -1, 0x1000002}) {
        int32_t bad[30] = {count};
        ra(h_, bad);
        jr(h_, bad, records);
    }
    // The number of requests is unchanged after six calls, so each of them was refused before
    // anything was sent.
    EXPECT_EQ(Count(), before);
}

TEST_F(Commands, TaskTextAndStatusCopyNoMoreThanTheCallerHas) {
    // gettskstr: task in the top byte, length in the low 24 bits; length bytes then the count.
    std::size_t before = Count();
    // The text decodes to twelve bytes: "hello" filled with zeros to the length 8, then the count
    // 5 as a little-endian word.
    peer_.QueueXml(Envelope(
        "<zmut5api:doreadBuffer><result>aGVsbG8AAAAFAAAA</result></zmut5api:doreadBuffer>"));
    char text[8];
    // Filled with a visible character, so the test can tell bytes that the export cleared from
    // bytes it left alone.
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(gettskstr(h_, 2, text, 8), 5);
    Captured c = Last(before);
    EXPECT_EQ(c.operation, "readBuffer");
    // Task 2 and length 8 make 0x02000008, which is 33554440 in the request.
    EXPECT_EQ(Child(BodyOf(peer_.Requests().back()), "param"), std::to_string((2 << 24) | 8));
    EXPECT_STREQ(text, "hello");
    // A reply shorter than the length and its count: nothing copied, the call fails.
    before = Count();
    peer_.QueueXml(
        Envelope("<zmut5api:doreadBuffer><result>aGVsbG8=</result></zmut5api:doreadBuffer>"));
    std::memset(text, '#', sizeof text);
    // The reply has 5 bytes where 8 + 4 = 12 are needed, so the export returns 0.
    EXPECT_EQ(gettskstr(h_, 2, text, 8), 0);
    EXPECT_EQ(std::string(text, 8), std::string(8, '\0'));  // cleared first, nothing copied
    // rdcncts: a reply longer than the 20-byte status is refused, the status stays cleared.
    peer_.QueueXml(Envelope("<zmut5api:doreadBuffer><result>" + std::string(40, 'A') +
                            "</result></zmut5api:doreadBuffer>"));
    // Four bytes longer than the status, so a write past the 20 bytes would destroy the 0xEE
    // behind it. The 40 characters of the reply decode to 30 bytes, ten more than the status
    // holds.
    unsigned char status[24];
    std::memset(status, 0xEE, sizeof status);
    rdcncts(h_, 1, status);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(status[i], 0) << i;
    for (int i = 20; i < 24; ++i) EXPECT_EQ(status[i], 0xEE) << i;
}

TEST_F(Commands, TxbfSendsTheNameWithItsNul) {
    const std::size_t before = Count();
    peer_.QueueXml(Envelope(
        "<zmut5api:writeBufferResponse><result>0</result></zmut5api:writeBufferResponse>"));
    // Three bytes go out, 0x61, 0x62 and 0, which make exactly one base64 group without padding.
    EXPECT_EQ(txbf(h_, "ab"), 0);
    const Captured c = Last(before);
    EXPECT_EQ(c.operation + c.object, "writeBufferexTXBF");
    EXPECT_EQ(c.buffer, "YWIA");  // "ab" and its NUL
    // A null name also returns 0, but the request count shows that nothing was sent.
    EXPECT_EQ(txbf(h_, nullptr), 0);
    EXPECT_EQ(Count(), before + 1);
}

TEST_F(Commands, ValueReadsAndWritesByArgumentWithTheirResults) {
    // name, operation, code, an, result after success, result after a fault.
    const struct {
        const char* name;
        const char* code;
        // The results for success and failure differ by export: rdSampleTime returns 1 and 0,
        // rdOsVersion 0 and 1, and rdModeReg 0 in both cases, so its caller cannot learn of a
        // failure from the result.
        int ok, failed;
    } int_reads[] = {
        {"rdModeReg", "exMODEREG", 0, 0},         {"rdErrorReg", "exERRORREG", 0, 0},
        {"rdPldVersion", "exRDPLDVERSION", 0, 1}, {"rdOsVersion", "exRDOSVERSION", 0, 1},
        {"rdSampleTime", "exRDTSAMPLE", 1, 0},    {"rdNumDigIO", "exGETNUMDIGIO", 0, 1}};
    // Static because the error routine is a plain function pointer, and a lambda can become one
    // only if it captures nothing.
    static int reported = 0;
    ZMUT5_SetDllErrorRoutine(h_, [](int32_t, const char*) -> int32_t { return ++reported, 0; });
    for (const auto& row : int_reads) {
        SCOPED_TRACE(row.name);
        const std::size_t before = Count();
        peer_.QueueXml(
            Envelope("<zmut5api:rdintobjectResponse><val>33</val></zmut5api:rdintobjectResponse>"));
        // The start value differs from the reply's 33, so the check proves that the export stored
        // the value through the pointer.
        int32_t v = -1;
        EXPECT_EQ(Get<int32_t(ZmuT5XConnection*, int32_t*)>(row.name)(h_, &v), row.ok);
        EXPECT_EQ(v, 33);
        const Captured c = Last(before);
        EXPECT_EQ(c.operation + " " + c.object + " " + c.an,
                  std::string("rdintobject ") + row.code + " 0");
        peer_.QueueXml(FaultEnvelope("SOAP-ENV:Server", "no"), 500);
        // The counter runs on over all rows, so each row compares the difference made by its own
        // failing call.
        const int was = reported;
        EXPECT_EQ(Get<int32_t(ZmuT5XConnection*, int32_t*)>(row.name)(h_, &v), row.failed);
        EXPECT_EQ(reported - was,
                  std::string(row.name) == "rdNumDigIO" ? 0 : 1);  // its failure is not reported
    }
    // One table for reads and writes, as both take the axis and a pointer to a double. The
    // operation name tells them apart.
    const struct {
        const char* name;
        const char* operation;
        const char* code;
        int ok, failed;
    } doubles[] = {{"rdptp", "rddblobject", "exRDPTP", 0, 0},
                   {"rdJerkRel", "rddblobject", "exJERKREL", 0, 0},
                   {"rdrv", "rddblobject", "exRV", 0, 0},
                   {"rdMDVel", "rddblobject", "exMDVEL", 0, 0},
                   {"rdEffRadius", "rddblobject", "exEFFRADIUS", 0, 0},
                   {"rdslsp", "rddblobject", "exSLSP", 1, 0},
                   {"rddpoffset", "rddblobject", "exDPOFFSET", 0, 1},
                   {"rddvoffset", "rddblobject", "exDVOFFSET", 0, 1},
                   {"rdgfaux", "rddblobject", "exGFAUX", 0, 1},
                   {"rdZeroOffset", "rddblobject", "exZEROOFFSET", 0, 1},
                   {"wrJerkRel", "wrdblobject", "exJERKREL", 0, 0},
                   {"wrMDVel", "wrdblobject", "exMDVEL", 0, 0},
                   {"wrEffRadius", "wrdblobject", "exEFFRADIUS", 0, 0},
                   {"wrslsp", "wrdblobject", "exSLSP", 0, 0},
                   {"wrdpoffset", "wrdblobject", "exDPOFFSET", 0, 1},
                   {"wrdvoffset", "wrdblobject", "exDVOFFSET", 0, 1},
                   {"wrgfaux", "wrdblobject", "exGFAUX", 0, 1}};
    for (const auto& row : doubles) {
        SCOPED_TRACE(row.name);
        // Decides both the reply to queue and the check: a read must replace v by -0.5, a write
        // must send the 3.75 that v held.
        const bool read = std::string(row.operation) == "rddblobject";
        const std::size_t before = Count();
        peer_.QueueXml(Envelope(
            read ? "<zmut5api:rddblobjectResponse><val>-0.5</val></zmut5api:rddblobjectResponse>"
                 : "<zmut5api:NoResponse/>"));
        double v = 3.75;
        EXPECT_EQ(Get<int32_t(ZmuT5XConnection*, int32_t, double*)>(row.name)(h_, 9, &v), row.ok);
        const Captured c = Last(before);
        EXPECT_EQ(c.operation + " " + c.object + " " + c.an,
                  std::string(row.operation) + " " + row.code + " 9");
        if (read)
            EXPECT_EQ(v, -0.5);
        else
            EXPECT_EQ(c.val, "3.75");
        // The same export is called again with a fault as its answer, to compare the failure
        // result of the row.
        peer_.QueueXml(FaultEnvelope("SOAP-ENV:Server", "no"), 500);
        EXPECT_EQ(Get<int32_t(ZmuT5XConnection*, int32_t, double*)>(row.name)(h_, 9, &v),
                  row.failed);
    }
    const char* zero_points[][2] = {{"szp", "exSZP"}, {"szpa", "exSZPA"}, {"szpr", "exSZPR"}};
    for (const auto& row : zero_points) {
        const std::size_t before = Count();
        peer_.QueueXml(Envelope("<zmut5api:NoResponse/>"));
        // These take the double by value and not by pointer, so they need a signature of their own
        // for the lookup.
        Get<int32_t(ZmuT5XConnection*, int32_t, double)>(row[0])(h_, 2, 1.25);
        const Captured c = Last(before);
        EXPECT_EQ(c.operation + " " + c.object + " " + c.an + " " + c.val,
                  std::string("wrdblobject ") + row[1] + " 2 1.25");
    }
    std::size_t before = Count();
    peer_.QueueXml(Envelope("<zmut5api:NoResponse/>"));
    burnaplpar(h_, 5);
    Captured c = Last(before);
    EXPECT_EQ(c.object + " " + c.an + " " + c.val, "exBURNAPLPAR 5 0");  // the value goes as an
    // The entries without a remote call.
    before = Count();
    // Starts at 9, so the 0.0 shows that the export writes the variable even though it asks nobody
    // for a value.
    double err = 9;
    rdPosErr(h_, 1, &err);
    EXPECT_EQ(err, 0.0);
    EXPECT_EQ(rdDriverVersion(h_), 1);
    EXPECT_EQ(rdSysVarInt(h_, 0, nullptr), -1);
    EXPECT_EQ(wrAxVarDbl(h_, 0, 0, nullptr), -1);
    EXPECT_EQ(zmuinit(h_, 0), 0);
    EXPECT_EQ(Count(), before);
}

// The caller passes no length for these blocks: each export knows its own, and the size of the
// encoded buffer shows how many bytes it read.
TEST_F(Commands, BlocksGoWithTheirFixedLengths) {
    const struct {
        const char* name;
        const char* code;
        std::size_t bytes;
    } rows[] = {{"mlr", "exMLR", 168},   {"mla", "exMLA", 168},   {"smlr", "exSMLR", 168},
                {"smla", "exSMLA", 168}, {"mcr", "exMCR", 48},    {"mca", "exMCA", 48},
                {"smcr", "exSMCR", 48},  {"smca", "exSMCA", 48},  {"mhr", "exMHR", 192},
                {"mha", "exMHA", 192},   {"smhr", "exSMHR", 192}, {"smha", "exSMHA", 192},
                {"lprs", "exLPRS", 28}};
    // Longer than the largest block of 192 bytes, so each export finds its full length inside the
    // vector.
    std::vector<unsigned char> block(300, 0xFF);  // base64 of n bytes 0xFF: "/" times 4n/3, padded
    int32_t list[] = {1, 3};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = Count();
        peer_.QueueXml(Envelope("<zmut5api:NoResponse/>"));
        Get<void(ZmuT5XConnection*, int32_t*, const void*)>(row.name)(h_, list, block.data());
        const Captured c = Last(before);
        EXPECT_EQ(c.operation + " " + c.object, std::string("fAsBuffer ") + row.code);
        EXPECT_EQ(c.items, std::vector<int>{3});
        // Base64 turns each started group of three bytes into four characters. The integer
        // division rounds up: 28 bytes give 30 / 3 * 4 = 40, and 168 give 170 / 3 * 4 = 224.
        const std::size_t chars = (row.bytes + 2) / 3 * 4;
        EXPECT_EQ(c.buffer.size(), chars);
    }
    const struct {
        const char* name;
        const char* code;
        std::size_t bytes;
    } writes[] = {{"ctru", "exTRU", 8}, {"lpr", "exLPR", 28}, {"olsr", "exOLSR", 20}};
    for (const auto& row : writes) {
        SCOPED_TRACE(row.name);
        const std::size_t before = Count();
        peer_.QueueXml(Envelope(
            "<zmut5api:writeBufferResponse><result>0</result></zmut5api:writeBufferResponse>"));
        // These exports have no axis list, so they go out as writeBuffer and not as fAsBuffer; the
        // length rule is the same.
        Get<void(ZmuT5XConnection*, const void*)>(row.name)(h_, block.data());
        const Captured c = Last(before);
        EXPECT_EQ(c.operation + " " + c.object, std::string("writeBuffer ") + row.code);
        EXPECT_EQ(c.buffer.size(), (row.bytes + 2) / 3 * 4);
    }
    const std::size_t before = Count();
    lpr(h_, nullptr);  // no call
    EXPECT_EQ(Count(), before);
}

// An encoder of the tests' own, so the expected text does not come from the library's encoder. The
// input may have any length; an empty one gives an empty string.
std::string Base64(const std::vector<unsigned char>& b) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < b.size(); i += 3) {
        // Packs up to three bytes into 24 bits, with zeros for missing ones, and then cuts four
        // groups of six bits from the top. The bytes 1, 2, 3 make 0x010203 and the groups 0, 16,
        // 8, 3, which is "AQID".
        const unsigned v =
            b[i] << 16 | (i + 1 < b.size() ? b[i + 1] << 8 : 0) | (i + 2 < b.size() ? b[i + 2] : 0);
        out += k[v >> 18 & 63];
        out += k[v >> 12 & 63];
        // A missing second or third byte becomes "=", so the single byte 1 gives "AQ==".
        out += i + 1 < b.size() ? k[v >> 6 & 63] : '=';
        out += i + 2 < b.size() ? k[v & 63] : '=';
    }
    return out;
}

// The answer to a readBuffer request. An rwBuffer request needs the dorwBuffer element instead,
// which ExchangeReply builds; with the wrong one the call would fail with a tag mismatch.
std::string ReadReply(const std::vector<unsigned char>& b) {
    return Envelope("<zmut5api:doreadBuffer><result>" + Base64(b) +
                    "</result></zmut5api:doreadBuffer>");
}
std::string ExchangeReply(const std::vector<unsigned char>& b) {
    return Envelope("<zmut5api:dorwBuffer><result>" + Base64(b) +
                    "</result></zmut5api:dorwBuffer>");
}

TEST_F(Commands, FixedLengthReadsNeedWholeReplies) {
    // rdap: 240 bytes over the whole record; a shorter reply copies nothing and is reported.
    std::vector<unsigned char> record(240, 0x11);
    peer_.QueueXml(ReadReply(record));
    ZmuAxisRecord r = Pattern();
    rdap(h_, &r);
    // The reply covers the whole record, so the axis number is overwritten too. The request had
    // already been made with the old value 3, as the next check shows.
    EXPECT_EQ(r.an, 0x11111111);
    EXPECT_EQ(Child(BodyOf(peer_.Requests().back()), "param"), "3");
    static int reported = 0;
    ZMUT5_SetDllErrorRoutine(h_, [](int32_t, const char*) -> int32_t { return ++reported, 0; });
    // One byte short of 240, so the record must stay as it was and the failure must reach the
    // error routine.
    peer_.QueueXml(ReadReply(std::vector<unsigned char>(239, 0x22)));
    r = Pattern();
    const ZmuAxisRecord old = r;
    rdap(h_, &r);
    EXPECT_EQ(std::memcmp(&r, &old, sizeof r), 0);
    EXPECT_EQ(reported, 1);
    // A recording: the area and the header (but its first word) cleared, then the reply's 8028
    // bytes; 8027 are too few.
    std::vector<unsigned char> rec(8028);
    // Each byte is its index modulo 256, so data copied from the wrong offset would not match.
    for (std::size_t i = 0; i < rec.size(); ++i) rec[i] = static_cast<unsigned char>(i);
    peer_.QueueXml(ReadReply(rec));
    std::vector<unsigned char> area(8000, 0xEE), header(28, 0xEE);
    // The first word of the header is input: zeroing its four bytes and setting the lowest to 2
    // makes the little-endian number that the export sends as its parameter.
    std::memset(header.data(), 0, 4);
    header[0] = 2;
    rdldpr(h_, header.data(), area.data());
    EXPECT_EQ(Child(BodyOf(peer_.Requests().back()), "param"), "2");
    // The reply holds the area first and the header after it, 8000 + 28 = 8028 bytes. On success
    // the header's first word is replaced as well.
    EXPECT_TRUE(std::equal(area.begin(), area.end(), rec.begin()));
    EXPECT_TRUE(std::equal(header.begin(), header.end(), rec.begin() + 8000));
    peer_.QueueXml(ReadReply(std::vector<unsigned char>(8027, 1)));
    // The header is prepared again, because the successful read has overwritten the 2 in its first
    // word.
    header.assign(28, 0xEE);
    header[0] = 2, header[1] = header[2] = header[3] = 0;
    rdlrpr(h_, header.data(), area.data());
    // After the short reply the old recording is gone: the area is zero throughout, and so are 24
    // of the header's 28 bytes. The input word keeps its 2, so the caller can repeat the read.
    EXPECT_EQ(std::count(area.begin(), area.end(), 0), 8000);
    EXPECT_EQ(header[0], 2);
    EXPECT_EQ(std::count(header.begin() + 4, header.end(), 0), 24);
    EXPECT_EQ(reported, 2);
}

TEST_F(Commands, ExchangesAndTables) {
    // An option exchange: descriptor, value, 0; the same layout back, its last word returned.
    ZmuT5XDescriptor d{{1, 2, 3, 4, 5, 6, 7}};
    int32_t v = 8;
    std::vector<unsigned char> back(36);
    // The bytes 100 to 135 are all different, so the three comparisons below also prove the
    // offsets: the descriptor at 0, the value at 28 and the result at 32.
    for (std::size_t i = 0; i < back.size(); ++i) back[i] = static_cast<unsigned char>(100 + i);
    peer_.QueueXml(ExchangeReply(back));
    std::size_t before = Count();
    const int32_t result = rdOptionInt(h_, &d, &v);
    Captured c = Last(before);
    // The expected request: seven descriptor words, the value and a zero result word, 36 bytes in
    // all. Setting the low byte of each word is enough, as the numbers are small and the words
    // little-endian.
    std::vector<unsigned char> sent(36, 0);
    for (int i = 0; i < 7; ++i) sent[4 * i] = static_cast<unsigned char>(i + 1);
    sent[28] = 8;
    EXPECT_EQ(c.operation + " " + c.object, "rwBuffer exRDOPTIONINT");
    EXPECT_EQ(Child(BodyOf(peer_.Requests().back()), "param"), Base64(sent));
    EXPECT_EQ(std::memcmp(&d, back.data(), 28), 0);
    EXPECT_EQ(std::memcmp(&v, back.data() + 28, 4), 0);
    EXPECT_EQ(std::memcmp(&result, back.data() + 32, 4), 0);
    // wrcbcnct: start, count, a pointer word of 0, then the data.
    unsigned char data[3] = {7, 8, 9};
    // The caller's pointer is not sent: its place in the message holds a zero word, and the three
    // data bytes follow, 15 bytes in total.
    ZmuT5XTransferRecord rec{16, 3, data};
    peer_.QueueXml(Envelope(
        "<zmut5api:writeBufferResponse><result>5</result></zmut5api:writeBufferResponse>"));
    before = Count();
    EXPECT_EQ(wrcbcnct(h_, &rec), 0);  // the call's status, not the controller's result
    c = Last(before);
    EXPECT_EQ(c.buffer, Base64({16, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9}));
    // getEnvStr: the value and a NUL; a value of ZMUT5X_ENVSTR_MAX bytes or more copies nothing.
    char text[ZMUT5X_ENVSTR_MAX] = "PATH";
    // The reply has no NUL, so the export adds it. The return value 4 counts the characters
    // without it.
    peer_.QueueXml(ExchangeReply({'/', 'b', 'i', 'n'}));
    EXPECT_EQ(getEnvStr(h_, text), 4);
    EXPECT_STREQ(text, "/bin");
    // A value of exactly this length would leave no room for the NUL, so the export returns 0 and
    // the buffer keeps the name it was given.
    peer_.QueueXml(ExchangeReply(std::vector<unsigned char>(ZMUT5X_ENVSTR_MAX, 'x')));
    std::strcpy(text, "HOME");
    EXPECT_EQ(getEnvStr(h_, text), 0);
    EXPECT_STREQ(text, "HOME");
    // Cam tables: as many asx items as the cam number, 0 or -1.
    peer_.QueueXml(Envelope("<zmut5api:NoResponse/>"));
    const double table[2] = {1, 2};
    before = Count();
    // The last argument is the cam number; it appears in the request as the number of axis items,
    // here three.
    EXPECT_EQ(wrElCamTable64(h_, table, 16, 3), 0);
    c = Last(before);
    EXPECT_EQ(c.object + " " + std::to_string(c.items.size()), "exWRELCAMTABLE64 3");
    peer_.QueueXml(FaultEnvelope("SOAP-ENV:Server", "no"), 500);
    EXPECT_EQ(wrElCamTable32(h_, table, 16, 3), -1);
    // scp: one item, the axis; 1800 bytes.
    std::vector<unsigned char> correction(1800, 0);
    peer_.QueueXml(Envelope("<zmut5api:NoResponse/>"));
    before = Count();
    // The axis is a plain argument, but it is sent as a list with one item. The 1800 bytes make
    // 600 groups, hence the 2400 characters.
    scp(h_, 4, correction.data());
    c = Last(before);
    EXPECT_EQ(c.items, std::vector<int>{4});
    EXPECT_EQ(c.buffer.size(), 2400u);
}

// The rows of the request table not covered above, one row each: the request's operation, object
// code and request values, the reply, and what the export returns and stores.
TEST_F(Commands, TheRestOfTheTableRowByRow) {
    // The three helpers build replies of the different response kinds; none is the empty answer
    // that writing calls expect.
    const auto IntReply = [](int v) {
        return Envelope("<zmut5api:rdintobjectResponse><val>" + std::to_string(v) +
                        "</val></zmut5api:rdintobjectResponse>");
    };
    const auto DblReply = [](const char* v) {
        return Envelope(std::string("<zmut5api:rddblobjectResponse><val>") + v +
                        "</val></zmut5api:rddblobjectResponse>");
    };
    const auto ResultReply = [](const char* element, int v) {
        return Envelope(std::string("<zmut5api:") + element + "><result>" + std::to_string(v) +
                        "</result></zmut5api:" + element + ">");
    };
    const std::string none = Envelope("<zmut5api:NoResponse/>");
    // The variables that the rows below use as targets and sources. The rows capture them by
    // reference, so they must live until the loop has ended.
    std::int32_t stored = -1;
    double stored_double = -1;
    std::int32_t pointed = 41;
    double pointed_double = 0.375;
    std::vector<std::int32_t> ci(1000, 0);
    std::vector<double> cd(1000, 0);
    // The single-element writes take an index and the whole array. Setting only elements 9 and 8
    // shows that the export picks the value at the index it sends.
    ci[9] = 99;
    cd[8] = -4.5;
    // what, reply, call (returns the export's result), operation, object, an, val, result.
    const struct {
        const char* what;
        std::string reply;
        // A common form for exports of different signatures. An export without a result is
        // followed by a comma and either 0 or the variable it stored into, so the stored value is
        // compared through the result.
        std::function<std::int64_t()> call;
        const char* operation;
        const char* object;
        const char* an;
        const char* val;
        // Doubles are scaled to whole numbers before the comparison: 2.25 * 4 is 9 and 0.5 * 2 is
        // 1. For gettskinfo the result is the return value times 1000 plus the stored 37, so 37
        // also proves a return of 0.
        std::int64_t result;
    } rows[] = {
        {"rs", none, [&] { return rs(h_), 0; }, "wrintobject", "exRS", "0", "0", 0},
        {"wrModeReg", none, [&] { return wrModeReg(h_, &pointed); }, "wrintobject", "exMODEREG",
         "0", "41", 0},
        {"wrErrorReg", none, [&] { return wrErrorReg(h_, &pointed); }, "wrintobject", "exERRORREG",
         "0", "41", 0},
        {"ZmuT5CpuSoftReset", none, [&] { return ZmuT5CpuSoftReset(h_); }, "wrintobject",
         "exSOFTRESET", "0", "0", 0},
        {"ZmuT5StopOS", none, [&] { return ZmuT5StopOS(h_); }, "wrintobject", "exSTOPOS", "0", "0",
         0},
        {"wrci", none, [&] { return wrci(h_, 9, ci.data()), 0; }, "wrintobject", "exCISingle", "9",
         "99", 0},
        {"wrcd", none, [&] { return wrcd(h_, 8, cd.data()), 0; }, "wrdblobject", "exCDSingle", "8",
         "-4.5", 0},
        {"rdirqpc", IntReply(31), [&] { return rdirqpc(h_); }, "rdintobject", "exIRQPC", "0", "-",
         31},
        {"rdScannerBufferSize", IntReply(32), [&] { return rdScannerBufferSize(h_); },
         "rdintobject", "exSCANNERBUFFERSIZE", "0", "-", 32},
        {"rdScannerStatus", IntReply(33), [&] { return rdScannerStatus(h_); }, "rdintobject",
         "exSCANNERSTATUS", "0", "-", 33},
        {"rdScannerLsm", IntReply(34), [&] { return rdScannerLsm(h_); }, "rdintobject",
         "exSCANNERLSM", "0", "-", 34},
        {"ZmuT5GetSigUrgError", IntReply(35), [&] { return ZmuT5GetSigUrgError(h_); },
         "rdintobject", "exSIGURG", "0", "-", 35},
        {"getcnctsrclinenr", IntReply(36), [&] { return getcnctsrclinenr(h_, 2, &stored), stored; },
         "rdintobject", "exCNCTSRCLINENR", "2", "-", 36},
        {"gettskinfo", IntReply(37), [&] { return gettskinfo(h_, 3, &stored) * 1000 + stored; },
         "rdintobject", "exGETTSKINFO", "3", "-", 37},  // 0 (success) and the stored value
        {"rdci single", IntReply(38), [&] { return rdci(h_, 7, ci.data()), ci[7]; }, "rdintobject",
         "exCISingle", "7", "-", 38},
        {"rdcd single", DblReply("2.25"),
         [&] { return rdcd(h_, 6, cd.data()), static_cast<std::int64_t>(cd[6] * 4); },
         "rddblobject", "exCDSingle", "6", "-", 9},
        {"rdtrovr", DblReply("0.5"),
         [&] { return rdtrovr(h_, &stored_double), static_cast<std::int64_t>(stored_double * 2); },
         "rddblobject", "exTROVR", "0", "-", 1},
        {"wrtrovr", none, [&] { return wrtrovr(h_, &pointed_double), 0; }, "wrdblobject", "exTROVR",
         "0", "0.375", 0},
        {"ssf", none, [&] { return ssf(h_, 2, 7, 1.5), 0; }, "ssf", "-", "2", "1.5", 0},
        {"BootFile", ResultReply("BootFileResponse", 12), [&] { return BootFile(h_, "zrmos.elf"); },
         "BootFile", "-", "-", "-", 12},
        {"ZmuT5CheckOSRunning", ResultReply("ZmuT5CheckOSRunningResponse", 1),
         [&] { return ZmuT5CheckOSRunning(h_, 2.5); }, "ZmuT5CheckOSRunning", "-", "-", "-", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        peer_.QueueXml(row.reply);
        const std::size_t before = Count();
        EXPECT_EQ(row.call(), row.result);
        const Captured c = Last(before);
        EXPECT_EQ(c.operation, row.operation);
        EXPECT_EQ(c.object, row.object);
        EXPECT_EQ(c.an, row.an);
        EXPECT_EQ(c.val, row.val);
    }
    // Looks at the last three requests by their distance from the end, so the rows for ssf,
    // BootFile and ZmuT5CheckOSRunning must stay last in the table and in this order.
    const std::string body = BodyOf(peer_.Requests().back());
    EXPECT_EQ(Child(body, "TimeoutSeconds"), "2.5");
    EXPECT_EQ(Child(BodyOf(peer_.Requests()[peer_.Requests().size() - 2]), "BootFileName"),
              "zrmos.elf");
    EXPECT_EQ(Child(BodyOf(peer_.Requests()[peer_.Requests().size() - 3]), "command"), "7");
}

// The block reads by parameter word not covered above: the code, the param, where the reply lands.
TEST_F(Commands, BlockReadsSendTheirParameterWord) {
    const struct {
        const char* what;
        std::size_t reply_bytes;
        // The area is passed in by the loop, so each row starts with fresh memory and names only
        // its export and arguments.
        std::function<void(std::vector<unsigned char>&)> call;  // into an area of 600 bytes
        const char* object;
        const char* param;
        // May be less than the reply: rdScannerBuffer is asked for 100 bytes and answered with
        // 104, and the last four must not reach the caller's area.
        std::size_t copied;  // bytes of the reply in the area, from its start
    } rows[] = {
        {"rdcncts", 20, [&](auto& a) { rdcncts(h_, 2, a.data()); }, "exCNCTS", "2", 20},
        {"getcnctfh", 588, [&](auto& a) { getcnctfh(h_, 3, a.data()); }, "exCNCTFH", "3", 588},
        {"rdZmuStatus", 240, [&](auto& a) { rdZmuStatus(h_, a.data(), 240); }, "exZMUSTATUS", "240",
         240},
        {"rdAsmSecureParams", 96, [&](auto& a) { rdAsmSecureParams(h_, 5, a.data()); },
         "exASMSECUREPARAMS", "5", 96},
        {"rdScannerBuffer", 104, [&](auto& a) { rdScannerBuffer(h_, a.data(), 100); },
         "exSCANNERBUFFER", "100", 100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<unsigned char> reply(row.reply_bytes);
        for (std::size_t i = 0; i < reply.size(); ++i)
            reply[i] = static_cast<unsigned char>(i * 7 + 3);
        peer_.QueueXml(ReadReply(reply));
        // The largest copy is 588 bytes, so in each row there is still a byte of 0xEE behind it to
        // check.
        std::vector<unsigned char> area(600, 0xEE);
        const std::size_t before = Count();
        row.call(area);
        const Captured c = Last(before);
        EXPECT_EQ(c.operation + " " + c.object, std::string("readBuffer ") + row.object);
        EXPECT_EQ(Child(BodyOf(peer_.Requests().back()), "param"), row.param);
        EXPECT_TRUE(
            std::equal(reply.begin(), reply.begin() + static_cast<long>(row.copied), area.begin()));
        // For rdScannerBuffer, byte 100 of the reply is 703 modulo 256 = 191 and not 0xEE, so
        // copying one byte too many would be seen.
        EXPECT_EQ(area[row.copied], 0xEE);  // nothing after the export's length
    }
    // rdcbcnct: start, count, pointer word 0 out; the count's bytes and the result back.
    unsigned char data[4] = {0, 0, 0, 0};
    ZmuT5XTransferRecord rec{8, 4, data};
    // Four data bytes as announced by the count, then the result word 6, which the export returns
    // instead of storing it.
    peer_.QueueXml(ExchangeReply({1, 2, 3, 4, 6, 0, 0, 0}));
    const std::size_t before = Count();
    EXPECT_EQ(rdcbcnct(h_, &rec), 6);
    const Captured c = Last(before);
    EXPECT_EQ(c.operation + " " + c.object, "rwBuffer exRDCBCNCT");
    EXPECT_EQ(Child(BodyOf(peer_.Requests().back()), "param"),
              Base64({8, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<unsigned char>(data, data + 4), (std::vector<unsigned char>{1, 2, 3, 4}));
}

// The three option exchanges not shown above: their codes and 36- or 40-byte blocks.
TEST_F(Commands, OptionExchangesOfEveryKind) {
    ZmuT5XDescriptor d{{1, 2, 3, 4, 5, 6, 7}};
    const struct {
        const char* object;
        // The whole block: 28 bytes of descriptor, the value, and a result word of 4. An integer
        // value makes 36 bytes, a double 40.
        std::size_t bytes;
        std::function<int32_t()> call;
    } rows[] = {
        {"exWROPTIONINT", 36,
         [&] {
             int32_t v = 8;
             return wrOptionInt(h_, &d, &v);
         }},
        {"exRDOPTIONDBL", 40,
         [&] {
             double v = 1.0;
             return rdOptionDbl(h_, &d, &v);
         }},
        {"exWROPTIONDBL", 40,
         [&] {
             double v = 1.0;
             return wrOptionDbl(h_, &d, &v);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.object);
        std::vector<unsigned char> back(row.bytes, 0);
        // The result is the last word of the block, at 32 or 36 depending on the kind. Its low
        // byte comes first, so setting that one gives the number 9.
        back[row.bytes - 4] = 9;  // the result word
        peer_.QueueXml(ExchangeReply(back));
        const std::size_t before = Count();
        EXPECT_EQ(row.call(), 9);
        const Captured c = Last(before);
        EXPECT_EQ(c.operation + " " + c.object, std::string("rwBuffer ") + row.object);
        // 36 bytes encode to 48 characters and 40 to 56, so sending a value of the wrong width
        // would change the size.
        EXPECT_EQ(Child(BodyOf(peer_.Requests().back()), "param").size(), (row.bytes + 2) / 3 * 4);
    }
}

// uf and rdf: the filter's six coefficients of the record out and in; InitZmuSystem: the name.
TEST_F(Commands, FilterAndSessionStart) {
    ZmuAxisRecord r = Pattern();
    // Six different values, so a coefficient sent under the wrong name would change the joined
    // text below.
    r.kp = 0.5, r.ki = 1.5, r.kd = 2.5, r.kpl = 3.5, r.kfca = 4.5, r.kfcv = 5.5;
    peer_.QueueXml(Envelope("<zmut5api:NoResponse/>"));
    std::size_t before = Count();
    uf(h_, &r);
    Captured c = Last(before);
    const std::string body = BodyOf(peer_.Requests().back());
    EXPECT_EQ(c.operation + " " + c.an, "uf 3");
    EXPECT_EQ(Child(body, "kp") + Child(body, "ki") + Child(body, "kd") + Child(body, "kpl") +
                  Child(body, "kfca") + Child(body, "kfcv"),
              "0.51.52.53.54.55.5");
    peer_.QueueXml(
        Envelope("<zmut5api:dordf><result><kp>1</kp><ki>2</ki><kd>3</kd><kpl>4</kpl><kfca>5</kfca>"
                 "<kfcv>6</kfcv></result></zmut5api:dordf>"));
    ZmuAxisRecord back = Pattern(), old = back;
    before = Count();
    rdf(h_, &back);
    c = Last(before);
    EXPECT_EQ(c.operation + " " + c.an, "rdf 3");
    // The sum 1 + 2 + 3 + 4 + 5 + 6 is 21, so a coefficient that was not stored would spoil it:
    // the fill pattern would remain in that field.
    EXPECT_EQ(back.kp + back.ki + back.kd + back.kpl + back.kfca + back.kfcv, 21.0);
    // 48 bytes are six doubles from kp on, so the check relies on the six coefficients lying next
    // to each other in the record.
    ExpectOnlyFieldChanged(back, old, offsetof(ZmuAxisRecord, kp), 48);

    peer_.QueueXml(Envelope(
        "<zmut5api:doInitZmuSystemResponse><result><result>0</result><BoardType>3</BoardType>"
        "</result></zmut5api:doInitZmuSystemResponse>"));
    // The export receives the array of 26 axis records and the info structure, both zeroed, as
    // places for its reply.
    ZmuAxisRecord records[26]{};
    ZmuOsInfo info{};
    int32_t board = -1;
    before = Count();
    EXPECT_EQ(InitZmuSystem(h_, records, &info, "system.dat", &board), 0);
    c = Last(before);
    EXPECT_EQ(c.operation, "InitZmuSystem");
    EXPECT_EQ(Child(BodyOf(peer_.Requests().back()), "SystemFileName"), "system.dat");
    // The board starts at -1, so the 3 must come from the reply's BoardType; the status returned
    // by the export is a separate value.
    EXPECT_EQ(board, 3);
}

}  // namespace

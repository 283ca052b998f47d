// The request bytes of every operation against a recorded copy: each of the service's 29
// operations is called once through the library's proxy with fixed arguments (arrays, byte
// arrays, records, enumerators with and without a name, strings that need escaping, extreme
// doubles), and the whole HTTP request (the port of the Host field aside) must equal the one
// recorded in golden/requests.txt. A changed request fails here with the first differing
// operation; ZMUT5X_GOLDEN_OUT=FILE writes what the proxy sends now for a review by diff.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "loopback_peer.h"
#include "proxy.h"

namespace zmu::zmut5x {
namespace {

using testing::Envelope;
using testing::LoopbackPeer;

// Records what a proxy sends for a fixed list of calls and compares the text line by line with a
// stored copy. The calls go to a peer in the same process that accepts any request and gives each
// a dummy answer, so only the outgoing side is examined. One proxy and one peer serve the whole
// list, and the order of the list is part of the record. Everything that could vary between runs,
// namely the peer's port, is replaced before the text is compared.
constexpr LONG64 kHndl = -81985529216486895;
// This is 2^53 + 1, the smallest positive whole number a double cannot hold. If the value passed
// through a double on its way, the request would show ...992 instead of ...993.
constexpr LONG64 kStream = 9007199254740993;

// The name serves only as the heading in the record, so variants of one operation can carry a
// suffix such as "fAs empty". The result of the call is ignored.
struct Operation {
    const char* name;
    std::function<int(zmut5Xapi&)> call;
};

// The request with the port of its Host field replaced, so the record does not depend on the
// peer's ephemeral port.
std::string WithoutPort(std::string request, std::uint16_t port) {
    const std::string at = ":" + std::to_string(port);
    for (std::size_t p = request.find(at); p != std::string::npos; p = request.find(at, p))
        request.replace(p, at.size(), ":PORT");
    return request;
}

std::string Record(const std::vector<Operation>& operations) {
    LoopbackPeer peer;
    // The proxy keeps only a pointer to these characters, so the string is a named variable
    // declared before the proxy and outlives it.
    const std::string url = peer.url();
    zmut5Xapi proxy;
    ApplyCallRules(proxy.soap, 5, false);
    proxy.soap_endpoint = url.c_str();
    std::ostringstream out;
    for (const Operation& op : operations) {
        // Any answer will do: only the request is recorded.
        peer.QueueXml(Envelope("<zmut5api:NoResponse/>"));
        op.call(proxy);
        // The peer returns all requests received so far, and the last one belongs to the call just
        // made.
        const auto requests = peer.Requests();
        out << "==== " << op.name << " ====\n";
        out << (requests.empty() ? std::string("(no request)")
                                 : WithoutPort(requests.back(), peer.port()))
            << "\n";
        // Frees what the call allocated in the soap context before the next one. soap_destroy has
        // to come first: it deletes the C++ objects, and soap_end then releases the remaining
        // data.
        soap_destroy(proxy.soap);
        soap_end(proxy.soap);
    }
    return out.str();
}

TEST(RequestGolden, EveryOperationSendsTheRecordedBytes) {
    // Contains zero bytes at both ends and one of 0xFF. The length 9 is passed explicitly, so a
    // zero must not be taken for the end.
    unsigned char bytes[] = {0, 1, 2, 0xFF, 'P', 'A', 'T', 'H', 0};
    ByteArray_ block{bytes, 9};
    int axes[] = {0, 2, 5, 25};
    IntegerArray_ asx{axes, 4};
    // Has a valid pointer but no elements. The list also passes a null array, and the record keeps
    // the two cases apart.
    IntegerArray_ empty{axes, 0};
    zmut5api__FilterParams filter;
    // The six values cover a fraction with no exact binary form, a negative whole number, very
    // small and very large magnitudes and both infinities, so a change in number formatting shows
    // up.
    filter.kp = 0.1;
    filter.ki = -2;
    filter.kd = 1e-300;
    filter.kpl = 1e300;
    filter.kfca = INFINITY;
    filter.kfcv = -INFINITY;
    zmut5api__doZmut5OpenResult open;
    zmut5api__doInitZmuSystemResponse init;
    zmut5api__dordf rdf;
    zmut5api__doreadBuffer read;
    zmut5api__dorwBuffer rw;
    zmut5api__NoResponse none;
    zmut5api__doResultFread fread;
    zmut5api__doResultFgets fgets;
    zmut5api__doResultreaddirX dir;
    zmut5api__doResultfstatX stat;
    int i = 0;
    double d = 0;
    LONG64 l = 0;
    char device[] = "/dev/zmut5/c/0";
    char system[] = "SYSTEM.DAT";
    char boot[] = "zrmos & co.elf";
    // The characters <, > and the double quotes have a meaning in XML, as has the & in the boot
    // name, so the record fixes how each is escaped.
    char file[] = "/tmp/a<b>\"c\".txt";
    char mode[] = "r+b";
    // The two bytes of 0xE9 are not valid UTF-8 on their own, so the record also fixes how bytes
    // above 127 are sent. The escape ends before the t, which is not a hexadecimal digit.
    char folder[] = "/tmp/\xE9t\xE9";
    // The order must match the recorded file, since the comparison runs through both in step. The
    // lambdas capture the arguments and result objects by reference, so those must live until
    // Record has returned.
    const std::vector<Operation> operations = {
        {"ZmuT5Open", [&](zmut5Xapi& p) { return p.Call<zmut5api__ZmuT5Open>(device, open); }},
        {"InitZmuSystem",
         [&](zmut5Xapi& p) { return p.Call<zmut5api__InitZmuSystem>(kHndl, system, init); }},
        {"rdf", [&](zmut5Xapi& p) { return p.Call<zmut5api__rdf>(kHndl, 25, rdf); }},
        {"readBuffer",
         [&](zmut5Xapi& p) { return p.Call<zmut5api__readBuffer>(kHndl, exLDPR, -1, read); }},
        {"rwBuffer",
         [&](zmut5Xapi& p) { return p.Call<zmut5api__rwBuffer>(kHndl, exENVSTR, &block, rw); }},
        {"ZmuT5Close", [&](zmut5Xapi& p) { return p.Call<zmut5api__ZmuT5Close>(kHndl, i); }},
        {"ZmuT5CheckOSRunning",
         [&](zmut5Xapi& p) { return p.Call<zmut5api__ZmuT5CheckOSRunning>(kHndl, 1.0 / 3, i); }},
        {"BootFile", [&](zmut5Xapi& p) { return p.Call<zmut5api__BootFile>(kHndl, boot, i); }},
        {"uf", [&](zmut5Xapi& p) { return p.Call<zmut5api__uf>(kHndl, 3, filter, none); }},
        {"ssf", [&](zmut5Xapi& p) { return p.Call<zmut5api__ssf>(kHndl, 2, 7, -1.25e-300, none); }},
        {"rdbitobject",
         [&](zmut5Xapi& p) { return p.Call<zmut5api__rdbitobject>(kHndl, exAIN, 4, 31, i); }},
        {"wrbitobject",
         [&](zmut5Xapi& p) {
             return p.Call<zmut5api__wrbitobject>(kHndl, exDIGOB, 0, 3, 1, none);
         }},
        {"rdintobject",
         [&](zmut5Xapi& p) { return p.Call<zmut5api__rdintobject>(kHndl, exERRORREG, 0, i); }},
        {"wrintobject",
         [&](zmut5Xapi& p) {
             // 4000 is cast to the enumeration to send a value without a name. The last argument
             // is the smallest 32-bit integer, written as a subtraction because 2147483648 does
             // not fit an int.
             return p.Call<zmut5api__wrintobject>(kHndl, static_cast<zmut5api__IntObjects>(4000), 1,
                                                  -2147483647 - 1, none);
         }},
        {"rddblobject",
         [&](zmut5Xapi& p) { return p.Call<zmut5api__rddblobject>(kHndl, exZEROOFFSET, 6, d); }},
        {"wrdblobject",
         [&](zmut5Xapi& p) { return p.Call<zmut5api__wrdblobject>(kHndl, exRP, 2, NAN, none); }},
        {"fAs", [&](zmut5Xapi& p) { return p.Call<zmut5api__fAs>(kHndl, exUTROVR, &asx, none); }},
        {"fAs empty",
         [&](zmut5Xapi& p) { return p.Call<zmut5api__fAs>(kHndl, exCL, &empty, none); }},
        {"fAs none",
         [&](zmut5Xapi& p) { return p.Call<zmut5api__fAs>(kHndl, exCL, nullptr, none); }},
        {"fAsBuffer",
         [&](zmut5Xapi& p) {
             return p.Call<zmut5api__fAsBuffer>(kHndl, exWRELCAMTABLE32, &asx, &block, none);
         }},
        {"writeBuffer",
         [&](zmut5Xapi& p) { return p.Call<zmut5api__writeBuffer>(kHndl, exTXBF, &block, i); }},
        {"writeBuffer none",
         [&](zmut5Xapi& p) { return p.Call<zmut5api__writeBuffer>(kHndl, exLPR, nullptr, i); }},
        {"fopenX", [&](zmut5Xapi& p) { return p.Call<zmut5api__fopenX>(file, mode, l); }},
        {"fcloseX", [&](zmut5Xapi& p) { return p.Call<zmut5api__fcloseX>(kStream, i); }},
        {"fremoveX", [&](zmut5Xapi& p) { return p.Call<zmut5api__fremoveX>(file, i); }},
        {"fwriteX",
         [&](zmut5Xapi& p) { return p.Call<zmut5api__fwriteX>(kStream, 3, 3, &block, l); }},
        {"freadX",
         [&](zmut5Xapi& p) { return p.Call<zmut5api__freadX>(kStream, 1, 65536, fread); }},
        {"fgetsX", [&](zmut5Xapi& p) { return p.Call<zmut5api__fgetsX>(kStream, 256, fgets); }},
        {"ftellX", [&](zmut5Xapi& p) { return p.Call<zmut5api__ftellX>(kStream, l); }},
        {"fseekX", [&](zmut5Xapi& p) { return p.Call<zmut5api__fseekX>(kStream, -5, 2, l); }},
        {"readdirX", [&](zmut5Xapi& p) { return p.Call<zmut5api__readdirX>(folder, dir); }},
        {"lstatX", [&](zmut5Xapi& p) { return p.Call<zmut5api__lstatX>(nullptr, stat); }},
    };
    const std::string recorded = Record(operations);
    // Written before the comparison, so the new text is available even when the test then fails.
    if (const char* out = std::getenv("ZMUT5X_GOLDEN_OUT"))
        std::ofstream(out, std::ios::binary) << recorded;

    // Opened in binary mode so that the carriage returns of the HTTP header survive. getline
    // splits at the line feed only, so they stay in the lines and are compared too.
    std::ifstream in(ZMUT5X_GOLDEN_FILE, std::ios::binary);
    ASSERT_TRUE(in) << ZMUT5X_GOLDEN_FILE;
    const std::string golden((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    // Compared operation by operation, so a failure names the first request that changed.
    std::istringstream want(golden), have(recorded);
    std::string want_line, have_line;
    std::string operation;
    for (int line = 1; std::getline(want, want_line); ++line) {
        // A heading is remembered before its line is compared, so a failure in the following lines
        // names the operation they belong to.
        if (want_line.rfind("==== ", 0) == 0) operation = want_line;
        ASSERT_TRUE(std::getline(have, have_line)) << operation << " missing at line " << line;
        ASSERT_EQ(have_line, want_line) << operation << " line " << line;
    }
    // The loop ends with the recorded file, so surplus lines sent now would go unnoticed without
    // this last read.
    EXPECT_FALSE(std::getline(have, have_line)) << "more requests than recorded: " << have_line;
}

}  // namespace
}  // namespace zmu::zmut5x

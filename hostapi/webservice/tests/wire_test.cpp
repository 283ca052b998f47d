// Every operation through the library's proxy against the scripted peer: the request envelope
// byte for byte (element names and order, xsi:type of every child, the encoding style on the
// request element, SOAP-encoded arrays, base64 bytes typed "xsd:unsignedByte", enumerator names,
// "%.18G" doubles), the HTTP request header (POST, no SOAPAction), and the response element of
// the operation read into the caller's result.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "loopback_peer.h"
#include "proxy.h"

namespace zmu::zmut5x {
namespace {

using testing::BodyOf;
using testing::Envelope;
using testing::HeaderOf;
using testing::LoopbackPeer;

// Wider than 32 bits and above 2^53, and odd, so a handle that passed through an int or a double
// on its way would come out changed and fail the comparison.
constexpr LONG64 kHndl = 81985529216486895;  // 0x0123456789ABCDEF
// This is minus 2^32: its low 32 bits are all zero, so a cut to int would give 0, and the sign has
// to survive as well.
constexpr LONG64 kStream = -4294967296;

// The leading space lets Request append this straight after the element name. Response does not
// use it, so the scripted replies carry no encoding style.
const std::string kStyle = " SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"";

// The request envelope: the declaration, the five prefixes, no Header, one request element.
std::string RequestEnvelope(const std::string& element) {
    // The line feed after the declaration and the CRLF after the closing tag are part of the
    // compared text, so a change in either fails each test that goes through Check.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:zmut5api=\"urn:zmut5X\">"
           "<SOAP-ENV:Body>" +
           element + "</SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
}

// The text goes in as given, with no XML escaping, so a caller passes the escaped form, as the
// fopenX test does with "/tmp/a&lt;b&gt;.txt". The same helper builds both expected requests and
// scripted replies.
std::string Typed(const char* name, const char* type, const std::string& text) {
    return std::string("<") + name + " xsi:type=\"" + type + "\">" + text + "</" + name + ">";
}
std::string Long(const char* name, LONG64 v) {
    return Typed(name, "xsd:long", std::to_string(v));
}
std::string Int(const char* name, int v) {
    return Typed(name, "xsd:int", std::to_string(v));
}
// Takes text rather than a double so that the expected digits are spelled out in the test.
// std::to_string(0.1) would give "0.100000", while the wire form has 18 significant digits,
// "0.100000000000000006".
std::string Dbl(const char* name, const char* text) {
    return Typed(name, "xsd:double", text);
}
std::string Str(const char* name, const char* text) {
    return Typed(name, "xsd:string", text);
}
// The operation element has the zmut5api prefix and its children have none. The children are
// joined in the order given, and since the body is compared as one string, that order is part of
// the check.
std::string Request(const char* op, const std::string& children) {
    return std::string("<zmut5api:") + op + kStyle + ">" + children + "</zmut5api:" + op + ">";
}
// The array size comes from the list itself: {0, 2, 5} gives "xsd:int[3]" with three item
// children, and {} gives "xsd:int[0]" with no children.
std::string IntArray(const char* name, std::initializer_list<int> items) {
    std::string s = std::string("<") + name +
                    " xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:int[" +
                    std::to_string(items.size()) + "]\">";
    for (int i : items) s += Int("item", i);
    return s + "</" + name + ">";
}
// The full element name is passed in, because replies follow no single naming pattern: BootFile is
// answered by "BootFileResponse", rdf by "dordf" and uf by "NoResponse".
std::string Response(const char* element, const std::string& children) {
    return std::string("<zmut5api:") + element + ">" + children + "</zmut5api:" + element + ">";
}

// GoogleTest builds a new fixture for each test, so each one starts with its own peer and proxy
// and a request count of zero. Within one test, several calls share them.
class Wire : public ::testing::Test {
  protected:
    void SetUp() override {
        // The false here turns keep-alive off, which is what makes the "Connection: close"
        // expectation in Check hold. WireModes covers both settings.
        ApplyCallRules(proxy_.soap, 5, false);
        // The proxy keeps only this pointer, so the string behind it has to live as long as calls
        // are made. That is why url_ is a member and not a temporary from peer_.url().
        proxy_.soap_endpoint = url_.c_str();
    }
    void TearDown() override {
        // gSOAP wants soap_destroy before soap_end: the first deletes the class instances the
        // context manages, the second frees its remaining data. Strings, arrays and list nodes in
        // a result belong to the context, so tests read them before this point.
        soap_destroy(proxy_.soap);
        soap_end(proxy_.soap);
    }

    // Runs `call` against the peer answering `response`; checks the status and the request.
    void Check(const std::string& expected_element, const std::string& response,
               const std::function<int(zmut5Xapi&)>& call) {
        // The reply is queued before the call, because the call returns only once it has read an
        // answer.
        peer_.QueueXml(Envelope(response));
        // A failed ASSERT leaves only this helper, not the test that called it, so the caller's
        // own expectations still run, on a result that may not have been filled.
        ASSERT_EQ(call(proxy_), SOAP_OK) << expected_element;
        const auto requests = peer_.Requests();
        // One call must produce exactly one request. GoogleTest evaluates the argument once, so
        // calls_ rises by one for each Check that gets this far. If the status check above fails
        // after a request was sent, the count stays behind and later Checks in the same test fail
        // here too.
        ASSERT_EQ(requests.size(), ++calls_);
        const std::string header = HeaderOf(requests.back());
        const std::string body = BodyOf(requests.back());
        EXPECT_EQ(body, RequestEnvelope(expected_element));
        // With a start position of 0, rfind can match only at the very beginning, so this tests
        // that the header starts with the request line rather than merely containing it.
        EXPECT_EQ(header.rfind("POST /zmut5X HTTP/1.1\r\n", 0), 0u) << header;
        EXPECT_NE(header.find("Content-Type: text/xml; charset=utf-8\r\n"), std::string::npos)
            << header;
        // The length is taken from the body the peer received, so the header is held against the
        // real bytes and not against the expected text.
        EXPECT_NE(header.find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
                  std::string::npos)
            << header;
        EXPECT_NE(header.find("Connection: close\r\n"), std::string::npos) << header;
        EXPECT_EQ(header.find("SOAPAction"), std::string::npos) << header;
    }

    // Members are initialised in declaration order, and url_ is made from peer_, so peer_ has to
    // stay first. Destruction runs the other way: the proxy goes before the address it points to
    // and before the peer.
    LoopbackPeer peer_;
    std::string url_ = peer_.url();
    zmut5Xapi proxy_;
    std::size_t calls_ = 0;
};

TEST_F(Wire, OpenInitAndFilterOperations) {
    zmut5api__doZmut5OpenResult open;
    Check(Request("ZmuT5Open", Str("DeviceFileName", "/dev/zmut5/c/0")),
          Response("doZmut5OpenResult", "<result xsi:type=\"zmut5api:ResultZmut5Open\">" +
                                            Long("hndl", kHndl) + Int("result", 7) + "</result>"),
          [&](zmut5Xapi& p) {
              // The operation takes a plain char*, hence the const_cast on the literal. This holds
              // only while the call just reads the string, since writing to a literal is
              // undefined.
              return p.Call<zmut5api__ZmuT5Open>(const_cast<char*>("/dev/zmut5/c/0"), open);
          });
    EXPECT_EQ(open.result.hndl, kHndl);
    EXPECT_EQ(open.result.result, 7);

    zmut5api__doInitZmuSystemResponse init;
    // The two items carry different members: the first has tp and no scratch-3, the second has
    // scratch-3 and no tp. A reply may thus leave members out, and the element name with a hyphen
    // lands in the field scratch_3.
    const std::string tsrp =
        "<tsrp xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"zmut5api:TSRPX[2]\">"
        "<item xsi:type=\"zmut5api:TSRPX\">" +
        Int("an", 0) + Dbl("tp", "12.5") +
        "</item>"
        "<item xsi:type=\"zmut5api:TSRPX\">" +
        Int("an", 1) + Int("scratch-3", 9) + "</item></tsrp>";
    Check(Request("InitZmuSystem", Long("hndl", kHndl) + Str("SystemFileName", "SYSTEM.DAT")),
          Response("doInitZmuSystemResponse",
                   "<result xsi:type=\"zmut5api:ResultInitZmuSystem\">" + tsrp +
                       "<rosi xsi:type=\"zmut5api:ROSIX\">" + Str("revision", "OS ZMU-7100 V2.60") +
                       Int("NumberAxis", 2) + Int("SysFileLoaded", 1) + "</rosi>" +
                       Int("BoardType", 3) + Int("result", 0) + "</result>"),
          [&](zmut5Xapi& p) {
              return p.Call<zmut5api__InitZmuSystem>(kHndl, const_cast<char*>("SYSTEM.DAT"), init);
          });
    // This has to be an ASSERT, because the lines below index items[0] and items[1].
    ASSERT_EQ(init.result.tsrp.count, 2);
    EXPECT_EQ(init.result.tsrp.items[0].tp, 12.5);
    EXPECT_EQ(init.result.tsrp.items[1].an, 1);
    EXPECT_EQ(init.result.tsrp.items[1].scratch_3, 9);
    EXPECT_STREQ(init.result.rosi.revision, "OS ZMU-7100 V2.60");
    EXPECT_EQ(init.result.rosi.NumberAxis, 2);
    EXPECT_EQ(init.result.BoardType, 3);

    zmut5api__dordf rdf;
    // The same text serves twice, as the reply that rdf reads and as the filter that uf must send,
    // so reading and writing are held to one form. The infinities are spelled INF and -INF, as XML
    // Schema has them.
    const std::string gains = Dbl("kp", "0.100000000000000006") + Dbl("ki", "2") +
                              Dbl("kd", "-3.5") + Dbl("kpl", "1.00000000000000005E+300") +
                              Dbl("kfca", "INF") + Dbl("kfcv", "-INF");
    Check(Request("rdf", Long("hndl", kHndl) + Int("an", 3)),
          Response("dordf", "<result xsi:type=\"zmut5api:FilterParams\">" + gains + "</result>"),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__rdf>(kHndl, 3, rdf); });
    // Exact equality is right here: 17 significant digits are enough to restore a double, and the
    // text has 18.
    EXPECT_EQ(rdf.result.kp, 0.1);
    EXPECT_EQ(rdf.result.kfca, INFINITY);
    EXPECT_EQ(rdf.result.kfcv, -INFINITY);

    zmut5api__FilterParams f;
    // These are the values whose printed form is the gains text above, so 0.1 must leave as
    // "0.100000000000000006" and 1e300 as "1.00000000000000005E+300".
    f.kp = 0.1;
    f.ki = 2;
    f.kd = -3.5;
    f.kpl = 1e300;
    f.kfca = INFINITY;
    f.kfcv = -INFINITY;
    zmut5api__NoResponse none;
    Check(Request("uf", Long("hndl", kHndl) + Int("an", 1) +
                            "<filter xsi:type=\"zmut5api:FilterParams\">" + gains + "</filter>"),
          Response("NoResponse", ""),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__uf>(kHndl, 1, f, none); });
    // The nearest double to -1.25e-300 prints at 18 digits as -1.24999999999999999E-300, which is
    // why the expected text looks different from the argument. The reply also puts unknown
    // children inside NoResponse: they must be skipped and the call must still return SOAP_OK.
    Check(Request("ssf", Long("hndl", kHndl) + Int("an", 2) + Int("command", 7) +
                             Dbl("val", "-1.24999999999999999E-300")),
          Response("NoResponse", "<anything>ignored<x/></anything>"),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__ssf>(kHndl, 2, 7, -1.25e-300, none); });
}

TEST_F(Wire, BufferOperationsCarryBase64TypedUnsignedByte) {
    unsigned char env[] = {'P', 'A', 'T', 'H', 0};
    // The length of 5 counts the closing NUL, so the NUL travels too: the five bytes of PATH and
    // its NUL become "UEFUSAA=".
    ByteArray param{env, 5};
    zmut5api__doreadBuffer read;
    // "AAEC/w==" decodes to the four bytes 00 01 02 FF. A zero at the front and 0xFF at the end
    // show that the reply is handled by length and not as a string.
    Check(Request("readBuffer", Long("hndl", kHndl) +
                                    Typed("object", "zmut5api:BufferObjects", "exZMUSTATUS") +
                                    Int("param", 2)),
          Response("doreadBuffer", Typed("result", "xsd:unsignedByte", "AAEC/w==")),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__readBuffer>(kHndl, exZMUSTATUS, 2, read); });
    ASSERT_EQ(read.result.length, 4);
    EXPECT_EQ(read.result.bytes[3], 0xFF);

    zmut5api__dorwBuffer rw;
    // The reply's result element is present but has no text, which must read as a length of 0 and
    // not as an error.
    Check(Request("rwBuffer", Long("hndl", kHndl) +
                                  Typed("object", "zmut5api:rwBufferObjects", "exENVSTR") +
                                  Typed("param", "xsd:unsignedByte", "UEFUSAA=")),
          Response("dorwBuffer", Typed("result", "xsd:unsignedByte", "")),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__rwBuffer>(kHndl, exENVSTR, &param, rw); });
    EXPECT_EQ(rw.result.length, 0);

    // Starts at a value the replies never carry, so the 21 checked below can only come from the
    // response.
    int written = -1;
    unsigned char name[] = "TASK1.TSK";
    // The length of 9 leaves out the array's tenth byte, the NUL. Nine bytes encode to twelve
    // base64 characters with no padding.
    ByteArray file{name, 9};
    Check(Request("writeBuffer", Long("hndl", kHndl) +
                                     Typed("function", "zmut5api:BufferObjects", "exTXBF") +
                                     Typed("buffer", "xsd:unsignedByte", "VEFTSzEuVFNL")),
          Response("writeBufferResponse", Int("result", 21)), [&](zmut5Xapi& p) {
              return p.Call<zmut5api__writeBuffer>(kHndl, exTXBF, &file, written);
          });
    EXPECT_EQ(written, 21);

    // A null byte array, string or axis list leaves its child out.
    Check(Request("writeBuffer",
                  Long("hndl", kHndl) + Typed("function", "zmut5api:BufferObjects", "exLPR")),
          Response("writeBufferResponse", ""), [&](zmut5Xapi& p) {
              return p.Call<zmut5api__writeBuffer>(kHndl, exLPR, nullptr, written);
          });
    // The response element held no result child. The variable still had 21 from the call before,
    // so 0 shows that the call resets the caller's value instead of leaving it alone.
    EXPECT_EQ(written, 0);
}

TEST_F(Wire, ValueOperations) {
    int value = -1;
    Check(Request("ZmuT5Close", Long("hndl", kHndl)),
          Response("ZmuT5CloseResponse", Int("result", 0)),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__ZmuT5Close>(kHndl, value); });
    Check(Request("ZmuT5CheckOSRunning", Long("hndl", kHndl) + Dbl("TimeoutSeconds", "2.5")),
          Response("ZmuT5CheckOSRunningResponse", Int("result", 1)),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__ZmuT5CheckOSRunning>(kHndl, 2.5, value); });
    EXPECT_EQ(value, 1);
    Check(Request("BootFile", Long("hndl", kHndl) + Str("BootFileName", "zrmos.elf")),
          Response("BootFileResponse", Int("result", 12)), [&](zmut5Xapi& p) {
              return p.Call<zmut5api__BootFile>(kHndl, const_cast<char*>("zrmos.elf"), value);
          });
    EXPECT_EQ(value, 12);
    Check(Request("rdbitobject", Long("hndl", kHndl) +
                                     Typed("object", "zmut5api:BitObjects", "exAIN") +
                                     Int("an", 4) + Int("bitnr", 5)),
          Response("rdbitobjectResponse", Int("val", 1023)),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__rdbitobject>(kHndl, exAIN, 4, 5, value); });
    EXPECT_EQ(value, 1023);
    zmut5api__NoResponse none;
    Check(Request("wrbitobject", Long("hndl", kHndl) +
                                     Typed("object", "zmut5api:BitObjects", "exDIGOB") +
                                     Int("an", 0) + Int("bitnr", 3) + Int("val", 1)),
          Response("NoResponse", ""), [&](zmut5Xapi& p) {
              return p.Call<zmut5api__wrbitobject>(kHndl, exDIGOB, 0, 3, 1, none);
          });
    // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int and the
    // minus sign is applied only afterwards.
    Check(Request("rdintobject", Long("hndl", kHndl) +
                                     Typed("object", "zmut5api:IntObjects", "exERRORREG") +
                                     Int("an", 0)),
          Response("rdintobjectResponse", Int("val", -2147483647 - 1)),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__rdintobject>(kHndl, exERRORREG, 0, value); });
    EXPECT_EQ(value, -2147483647 - 1);
    // A code without a name goes out as its number.
    Check(
        Request("wrintobject", Long("hndl", kHndl) + Typed("object", "zmut5api:IntObjects", "40") +
                                   Int("an", 1) + Int("val", -7)),
        Response("NoResponse", ""), [&](zmut5Xapi& p) {
            return p.Call<zmut5api__wrintobject>(kHndl, static_cast<zmut5api__IntObjects>(40), 1,
                                                 -7, none);
        });
    double d = -1;
    Check(Request("rddblobject", Long("hndl", kHndl) +
                                     Typed("object", "zmut5api:DblObjects", "exZEROOFFSET") +
                                     Int("an", 6)),
          Response("rddblobjectResponse", Dbl("val", "-12.25")),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__rddblobject>(kHndl, exZEROOFFSET, 6, d); });
    // -12.25 has an exact binary form, so the comparison needs no tolerance.
    EXPECT_EQ(d, -12.25);
    Check(Request("wrdblobject", Long("hndl", kHndl) +
                                     Typed("object", "zmut5api:DblObjects", "exRP") + Int("an", 2) +
                                     Dbl("val", "0.100000000000000006")),
          Response("NoResponse", ""),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__wrdblobject>(kHndl, exRP, 2, 0.1, none); });
}

TEST_F(Wire, AxisSetOperationsCarrySoapEncodedArrays) {
    int axes[] = {0, 2, 5};
    // The second member is the count of items and the first points to them. Further down, {axes,
    // 1} uses the same storage but sends only its first axis, 0.
    IntegerArray asx{axes, 3};
    zmut5api__NoResponse none;
    Check(Request("fAs", Long("hndl", kHndl) + Typed("function", "zmut5api:AsObjects", "exUTROVR") +
                             IntArray("asx", {0, 2, 5})),
          Response("NoResponse", ""),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__fAs>(kHndl, exUTROVR, &asx, none); });
    double tp[] = {1.5, -2};
    // The buffer is the raw memory of the two doubles, 16 bytes. The expected base64 holds for a
    // little-endian host: 1.5 is six zero bytes, then F8 3F, and -2 is seven zero bytes, then C0.
    ByteArray buffer{reinterpret_cast<unsigned char*>(tp), 16};
    IntegerArray one{axes, 1};
    Check(
        Request("fAsBuffer", Long("hndl", kHndl) +
                                 Typed("function", "zmut5api:AsBufferObjects", "exWRELCAMTABLE32") +
                                 IntArray("asx", {0}) +
                                 Typed("buffer", "xsd:unsignedByte", "AAAAAAAA+D8AAAAAAAAAwA==")),
        Response("NoResponse", ""), [&](zmut5Xapi& p) {
            return p.Call<zmut5api__fAsBuffer>(kHndl, exWRELCAMTABLE32, &one, &buffer, none);
        });
    // An empty list with items is an array of size 0; a null list is left out.
    IntegerArray empty{axes, 0};
    Check(Request("fAs", Long("hndl", kHndl) + Typed("function", "zmut5api:AsObjects", "exCL") +
                             IntArray("asx", {})),
          Response("NoResponse", ""),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__fAs>(kHndl, exCL, &empty, none); });
    Check(Request("fAs", Long("hndl", kHndl) + Typed("function", "zmut5api:AsObjects", "exCL")),
          Response("NoResponse", ""),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__fAs>(kHndl, exCL, nullptr, none); });
}

TEST_F(Wire, FileOperationsCarryNoHandle) {
    LONG64 result = 0;
    int status = -1;
    // The request must show the angle brackets of the name as entities, while the caller passes
    // them plain. The reply is a 64-bit stream value, which the next calls hand back unchanged.
    Check(Request("fopenX", Str("filename", "/tmp/a&lt;b&gt;.txt") + Str("mode", "wb")),
          Response("fopenXResponse", Long("result", kStream)), [&](zmut5Xapi& p) {
              return p.Call<zmut5api__fopenX>(const_cast<char*>("/tmp/a<b>.txt"),
                                              const_cast<char*>("wb"), result);
          });
    EXPECT_EQ(result, kStream);
    Check(Request("fcloseX", Long("stream", kStream)),
          Response("fcloseXResponse", Int("result", -1)),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__fcloseX>(kStream, status); });
    EXPECT_EQ(status, -1);
    Check(Request("fremoveX", Str("filename", "/tmp/a.txt")),
          Response("fremoveXResponse", Int("result", 0)), [&](zmut5Xapi& p) {
              return p.Call<zmut5api__fremoveX>(const_cast<char*>("/tmp/a.txt"), status);
          });
    unsigned char abc[] = {'a', 'b', 'c'};
    ByteArray data{abc, 3};
    Check(Request("fwriteX", Long("stream", kStream) + Int("size", 1) + Int("n", 3) +
                                 Typed("buffer", "xsd:unsignedByte", "YWJj")),
          Response("fwriteXResponse", Long("result", 3)),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__fwriteX>(kStream, 1, 3, &data, result); });
    EXPECT_EQ(result, 3);
    zmut5api__doResultFread fread;
    // The reply nests two members in one result: the bytes and a separate count. Both are checked,
    // since neither is derived from the other here.
    Check(Request("freadX", Long("stream", kStream) + Int("size", 1) + Int("n", 4)),
          Response("doResultFread", "<result xsi:type=\"zmut5api:ResultFread\">" +
                                        Typed("buffer", "xsd:unsignedByte", "YWJj") +
                                        Long("result", 3) + "</result>"),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__freadX>(kStream, 1, 4, fread); });
    ASSERT_EQ(fread.result.buffer.length, 3);
    EXPECT_EQ(fread.result.result, 3);
    zmut5api__doResultFgets fgets;
    // The reply leaves the buffer element out altogether, and the check below expects a null
    // pointer for it. That differs from an empty element, which rwBuffer above reads as length 0.
    Check(Request("fgetsX", Long("stream", kStream) + Int("size", 80)),
          Response("doResultFgets",
                   "<result xsi:type=\"zmut5api:ResultFread\">" + Long("result", 0) + "</result>"),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__fgetsX>(kStream, 80, fgets); });
    EXPECT_EQ(fgets.result.buffer.bytes, nullptr);
    // 2^40 is 1099511627776, too large for 32 bits, so a position cut to int would show up as 0.
    Check(Request("ftellX", Long("stream", kStream)),
          Response("ftellXResponse", Long("result", 1LL << 40)),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__ftellX>(kStream, result); });
    EXPECT_EQ(result, 1LL << 40);
    Check(Request("fseekX", Long("stream", kStream) + Long("offset", -5) + Int("whence", 2)),
          Response("fseekXResponse", Long("result", 0)),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__fseekX>(kStream, -5, 2, result); });
}

TEST_F(Wire, DirectoryListsNestOneEntryPerLevel) {
    // The mode is an octal literal, and the helper writes it in decimal, so the reply carries
    // 33188. The hyphenated element names map to fields such as st_size_, and the -1 checks that a
    // negative time is kept.
    const std::string details = "<EntryDetails xsi:type=\"zmut5api:DirEntryDetails\">" +
                                Int("st-mode", 0100644) + Int("st-size", 1234) +
                                Int("st-ctime", -1) + "</EntryDetails>";
    zmut5api__doResultreaddirX dir;
    // Entry b sits inside the next element of a, and c inside the next element of b. Only a has
    // details, and neither the outer result nor its error element carries an xsi:type.
    Check(Request("readdirX", Str("dirname", "/tmp")),
          Response("doResultreaddirX",
                   "<result><error>0</error><dirnode xsi:type=\"zmut5api:DirNode\">" +
                       Str("FileName", "a") + details + "<next xsi:type=\"zmut5api:DirNode\">" +
                       Str("FileName", "b") + "<next xsi:type=\"zmut5api:DirNode\">" +
                       Str("FileName", "c") + "</next></next></dirnode></result>"),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__readdirX>(const_cast<char*>("/tmp"), dir); });
    std::string names;
    // Following next to its null end and joining the names checks order, number and ending at
    // once: a lost, repeated or swapped entry gives something other than "abc".
    for (const zmut5api__DirNode* n = dir.result.dirnode; n != nullptr; n = n->next)
        names += n->FileName;
    EXPECT_EQ(names, "abc");
    // Guards the two lines below, which dereference the details.
    ASSERT_NE(dir.result.dirnode->EntryDetails, nullptr);
    EXPECT_EQ(dir.result.dirnode->EntryDetails->st_size_, 1234);
    EXPECT_EQ(dir.result.dirnode->EntryDetails->st_ctime_, -1);

    // The result of a file status is read whatever xsi:type it carries.
    zmut5api__doResultfstatX stat;
    // With no dirnode in the reply the pointer must stay null, so a caller can tell a failed
    // status from a filled one by either field.
    Check(
        Request("lstatX", Str("filename", "/tmp/a")),
        Response("doResultfstatX",
                 "<result xsi:type=\"zmut5api:Whatever\"><error>2</error></result>"),
        [&](zmut5Xapi& p) { return p.Call<zmut5api__lstatX>(const_cast<char*>("/tmp/a"), stat); });
    EXPECT_EQ(stat.result.error, 2);
    EXPECT_EQ(stat.result.dirnode, nullptr);
}

TEST_F(Wire, StringsAreCarriedByteForByte) {
    // The engine's 8-bit mode: each byte is one character (bytes above 127 leave as the UTF-8 form
    // of that character), and each character of a reply up to 255 comes back as its byte.
    const char name[] = "/dev/\xE9t\xFF";
    LONG64 result = 0;
    // Byte E9 leaves as C3 A9 and byte FF as C3 BF. In these literals a hex escape runs on through
    // following hex digits, and it ends before the t only because t is not one.
    Check(Request("fopenX", Str("filename", "/dev/\xC3\xA9t\xC3\xBF") + Str("mode", "r")),
          Response("fopenXResponse", Long("result", 1)), [&](zmut5Xapi& p) {
              return p.Call<zmut5api__fopenX>(const_cast<char*>(name), const_cast<char*>("r"),
                                              result);
          });
    zmut5api__doResultreaddirX dir;
    // The reply uses both ways to write such a character, UTF-8 bytes for E9 and the reference
    // &#255; for FF, and both must come back as single bytes.
    Check(Request("readdirX", Str("dirname", "/")),
          Response("doResultreaddirX", "<result><error>0</error><dirnode>" +
                                           Str("FileName", "\xC3\xA9t&#255;") +
                                           "</dirnode></result>"),
          [&](zmut5Xapi& p) { return p.Call<zmut5api__readdirX>(const_cast<char*>("/"), dir); });
    ASSERT_NE(dir.result.dirnode, nullptr);
    EXPECT_STREQ(dir.result.dirnode->FileName, "\xE9t\xFF");
}

}  // namespace
}  // namespace zmu::zmut5x

namespace zmu::zmut5x {
namespace {

// A plain TEST and not a Wire test, because the fixture fixes keep-alive to off in SetUp. Each
// pass of the loop builds its own peer and proxy, so nothing carries over from one mode to the
// other.
TEST(WireModes, KeepAliveOnlyWhenTheRulesAskForIt) {
    for (bool keep_alive : {false, true}) {
        LoopbackPeer peer;
        const std::string url = peer.url();
        zmut5Xapi proxy;
        ApplyCallRules(proxy.soap, 5, keep_alive);
        proxy.soap_endpoint = url.c_str();
        // The result child has no xsi:type here, and the call is still expected to succeed.
        peer.QueueXml(Envelope(
            "<zmut5api:ZmuT5CloseResponse><result>0</result></zmut5api:ZmuT5CloseResponse>"));
        int v = -1;
        EXPECT_EQ(proxy.Call<zmut5api__ZmuT5Close>(1, v), SOAP_OK);
        const auto requests = peer.Requests();
        // An ASSERT, because the next check reads requests[0].
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_NE(HeaderOf(requests[0])
                      .find(keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n"),
                  std::string::npos)
            << requests[0];
        // Frees what the call allocated in the context before the proxy, the address and the peer
        // go out of scope, in that order, at the end of the pass.
        soap_end(proxy.soap);
    }
}

}  // namespace
}  // namespace zmu::zmut5x

// The call rules through the library's proxy and call frame against the scripted peer: each
// scripted reply ends the call with the library's status number, the frame counts and reports
// failures and releases the call's memory, and the reading rules of the responses hold.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "connection.h"
#include "loopback_peer.h"

namespace zmu::zmut5x {
namespace {

using testing::Envelope;
using testing::FaultEnvelope;
using testing::LoopbackPeer;
using testing::ScriptedResponse;

// Builds a whole raw HTTP reply. Content-Length is counted from the body, so a status without a
// body announces 0 and gives the reader nothing to wait for.
std::string HttpStatus(int status, const std::string& body = "") {
    return "HTTP/1.1 " + std::to_string(status) +
           " Status\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Wraps the given children in the response element that rdintobject expects; an empty string gives
// a response without a value child.
std::string IntResponse(const std::string& children) {
    return Envelope("<zmut5api:rdintobjectResponse>" + children +
                    "</zmut5api:rdintobjectResponse>");
}

// A connection on the peer without the open: the record, its proxy with the call rules, a mutex
// of its own device name.
std::unique_ptr<ZmuT5XConnection> Connection(const std::string& url,
                                             const char* device = "calls-test") {
    auto c = std::make_unique<ZmuT5XConnection>();
    c->proxy = std::make_unique<zmut5Xapi>();
    ApplyCallRules(c->proxy->soap, 5, false);
    c->url = url;
    // soap_endpoint is a bare pointer into the url string, so url is assigned first, and a later
    // change of url needs this pointer set again, as the refused-connection test does.
    c->proxy->soap_endpoint = c->url.c_str();
    // The mutex may be null afterwards: a name too long to open yields none, and the calls then
    // run without it.
    c->mutex = win::NamedMutex::open(MutexName(device));
    return c;
}

// Records what the frame hands to the error routine. The routine receives a status and a name but
// no context pointer, so the entries go to a static list that the tests can reach.
struct Reported {
    static std::vector<std::pair<int, std::string>>& calls() {
        static std::vector<std::pair<int, std::string>> v;
        return v;
    }
    static int32_t Routine(int32_t status, const char* name) {
        // The name is stored as a std::string, so an entry does not depend on how long the
        // caller's text lives.
        calls().emplace_back(status, name);
        return 0;
    }
};

class Calls : public ::testing::Test {
  protected:
    // The list is static and outlives the fixture, so entries of an earlier test are dropped
    // before the next one starts.
    void SetUp() override { Reported::calls().clear(); }

    // rdintobject against the reply `r`: the frame's status; `value` receives the result.
    std::int32_t ReadInt(const ScriptedResponse& r, int* value) {
        // The reply is scripted before the call, because the request is sent and its answer read
        // inside RunFrame.
        peer_.Queue(r);
        return RunFrame(*c_, "rdaxst",
                        [&](zmut5Xapi& p) { p.Call<zmut5api__rdintobject>(1, exAXST, 0, *value); });
    }

    // Declared before c_, whose initializer asks it for the url. Members are built in this order
    // and destroyed in reverse, so the peer also outlasts the connection.
    LoopbackPeer peer_;
    std::unique_ptr<ZmuT5XConnection> c_ = Connection(peer_.url());
};

std::string Ok(const std::string& xml) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(xml.size()) + "\r\nConnection: close\r\n\r\n" + xml;
}
// The reply has HTTP status 500 and still holds a SOAP message, so the fault code decides the
// call's status: SOAP-ENV:Client must end as 1, not as 500 or 26.
std::string Fault500(const std::string& code) {
    const std::string xml = FaultEnvelope(code, "it failed", "");
    return "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(xml.size()) + "\r\nConnection: close\r\n\r\n" + xml;
}

// The rows run one after another on the same connection, so they also show that a failed call
// leaves the connection usable for the next one.
TEST_F(Calls, RepliesEndTheCallWithTheLibrarysStatuses) {
    const std::string val = "<val xsi:type=\"xsd:int\">42</val>";
    const struct {
        const char* what;
        ScriptedResponse reply;
        std::int32_t status;
        // What the result variable holds after the call. Failing rows expect 0, because the call
        // clears the result before it reads the reply; a value already seen in a reply that then
        // fails, such as the 42 before the mustUnderstand element, does not arrive either.
        int value;
    } cases[] = {
        {"the response", {Ok(IntResponse(val))}, 0, 42},
        {"members in any order, a repeated one read once, unknown ones skipped",
         {Ok(IntResponse("<other><deep>1</deep></other>" + val +
                         "<val xsi:type=\"xsd:int\">7</val>"))},
         0,
         42},
        {"no value child", {Ok(IntResponse(""))}, 0, 0},
        {"a nil response element",
         {Ok(Envelope("<zmut5api:rdintobjectResponse xsi:nil=\"true\"/>"))},
         0,
         0},
        {"a client fault", {Fault500("SOAP-ENV:Client")}, 1, 0},
        {"a sender fault", {Fault500("SOAP-ENV:Sender")}, 1, 0},
        {"a server fault", {Fault500("SOAP-ENV:Server")}, 2, 0},
        {"a receiver fault", {Fault500("SOAP-ENV:Receiver")}, 2, 0},
        {"another element, no fault",
         {Ok(Envelope("<zmut5api:rdbitobjectResponse>" + val + "</zmut5api:rdbitobjectResponse>"))},
         3,
         0},
        {"the response in another namespace",
         {Ok(Envelope("<x:rdintobjectResponse xmlns:x=\"urn:other\">" + val +
                      "</x:rdintobjectResponse>"))},
         3,
         0},
        {"the value typed as a string",
         {Ok(IntResponse("<val xsi:type=\"xsd:string\">42</val>"))},
         4,
         0},
        {"the response element typed otherwise",
         {Ok(Envelope("<zmut5api:rdintobjectResponse xsi:type=\"zmut5api:NoResponse\">" + val +
                      "</zmut5api:rdintobjectResponse>"))},
         4,
         0},
        {"a value that is no number", {Ok(IntResponse("<val>4x2</val>"))}, 4, 0},
        {"a mustUnderstand element after the response",
         {Ok(Envelope("<zmut5api:rdintobjectResponse>" + val +
                      "</zmut5api:rdintobjectResponse><odd SOAP-ENV:mustUnderstand=\"1\"/>"))},
         8,
         0},
        {"a mustUnderstand fault", {Fault500("SOAP-ENV:MustUnderstand")}, 8, 0},
        {"a fault with another code", {Fault500("SOAP-ENV:Elsewhere")}, 12, 0},
        {"a client fault under another prefix",
         {Ok("<?xml version=\"1.0\"?><e:Envelope "
             "xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>"
             "<e:Fault><faultcode>e:Client</faultcode><faultstring>x</faultstring></e:Fault></"
             "e:Body></e:Envelope>")},
         1,
         0},
        {"a version mismatch fault", {Fault500("SOAP-ENV:VersionMismatch")}, 26, 0},
        {"an href that never resolves", {Ok(IntResponse("<val href=\"#_9\"/>"))}, 18, 0},
        {"the connection closed without an answer", {"", false, true}, -1, 0},
        {"a reply cut short", {Ok(IntResponse(val)).substr(0, 200)}, -1, 0},
        {"HTTP 202 without a body", {HttpStatus(202)}, 202, 0},
        {"HTTP 307", {HttpStatus(307)}, 307, 0},
        {"HTTP 404", {HttpStatus(404, "not here")}, 404, 0},
        {"HTTP 500 without a SOAP message", {HttpStatus(500, "<html/>")}, 26, 0},
        {"HTTP 200 without a SOAP message", {Ok("<html><body>hello</body></html>")}, 26, 0},
    };
    c_->routine = Reported::Routine;
    std::int32_t failures = 0;
    for (const auto& c : cases) {
        // A start value that no row expects, so a result left untouched by the call would show.
        int value = -1;
        const std::int32_t status = ReadInt(c.reply, &value);
        EXPECT_EQ(status, c.status) << c.what << "\n" << FaultText(c_->proxy->soap);
        EXPECT_EQ(value, c.value) << c.what;
        // Any status but 0 is a failure, HTTP 202 included, and has to be both counted and
        // reported.
        if (c.status != 0) {
            ++failures;
            // Stops the test here, since back() on an empty vector is undefined.
            ASSERT_FALSE(Reported::calls().empty()) << c.what;
            EXPECT_EQ(Reported::calls().back(),
                      std::make_pair(static_cast<int>(c.status), std::string("rdaxst")))
                << c.what;
        }
    }
    EXPECT_EQ(c_->errors, failures);
    // Comparing back() cannot tell a fresh report from an equal one of the row before: the client
    // and sender rows both expect 1. The totals settle it: 4 of the 26 rows succeed, so 22
    // failures must have been counted and reported once each.
    EXPECT_EQ(static_cast<std::int32_t>(Reported::calls().size()), failures);
}

// No connection is made here, so the call ends before it clears the result, and the 77 stays. That
// differs from the failing rows above, where the peer was reached and the result became 0.
TEST_F(Calls, RefusedConnectionIs20AndLeavesTheResultAlone) {
    const std::string url = "http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/";
    c_->url = url;
    // Assigning url may move its characters, so the endpoint pointer is taken again before the
    // call.
    c_->proxy->soap_endpoint = c_->url.c_str();
    int value = 77;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunFrame(*c_, "rdaxst",
                       [&](zmut5Xapi& p) { p.Call<zmut5api__rdintobject>(1, exAXST, 0, value); }),
              20);
    const auto took =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    // The duration goes into the test's output as a property; no limit is asserted, as the time
    // depends on the machine.
    RecordProperty("refused_ms", std::to_string(took.count()));
    EXPECT_EQ(value, 77);
    EXPECT_EQ(c_->errors, 1);
}

TEST_F(Calls, StalledReplyEndsWithNoInputAfterTheReceiveTimeOut) {
    // gSOAP reads a positive time-out as seconds, so the wait for the missing bytes ends after
    // about one second.
    c_->proxy->soap->recv_timeout = 1;
    int value = 5;
    // The header announces 5000 body bytes, but only the five of "<?xml" follow and the peer then
    // holds the connection open. The reader therefore ends by its time-out and not by a closed
    // connection; both give -1.
    ScriptedResponse stall{"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n<?xml", true, false};
    EXPECT_EQ(ReadInt(stall, &value), -1) << c_->proxy->soap->error;
    // Cleared from 5 to 0, because the connection stood and the call had begun to read when the
    // time-out came.
    EXPECT_EQ(value, 0);
}

// Calls the proxy directly, without RunFrame. The results are therefore the engine's numbers, such
// as SOAP_SVR_FAULT, and not the translated ones, and the test has to release each call's memory
// itself.
TEST_F(Calls, FaultTextDescribesTheLastFailedCall) {
    peer_.QueueXml(FaultEnvelope("SOAP-ENV:Server", "disk full", "<where>/tmp</where>"), 500);
    int value = 0;
    zmut5Xapi& p = *c_->proxy;
    EXPECT_EQ(p.Call<zmut5api__rdintobject>(1, exAXST, 0, value), SOAP_SVR_FAULT);
    EXPECT_EQ(FaultText(p.soap),
              "SOAP FAULT: SOAP-ENV:Server\n\"disk full\"\nFault Detail: <where>/tmp</where>\n");
    // Comes after FaultText, because the fault's strings live in the memory of the context. gSOAP
    // requires soap_destroy before soap_end: the first deletes the C++ objects, the second frees
    // the remaining managed data.
    soap_destroy(p.soap);
    soap_end(p.soap);
    // The second fault has no detail, so the "not available" line also shows that the detail of
    // the first fault is gone.
    peer_.QueueXml(FaultEnvelope("SOAP-ENV:Client", "bad", ""), 500);
    EXPECT_EQ(p.Call<zmut5api__rdintobject>(1, exAXST, 0, value), SOAP_CLI_FAULT);
    EXPECT_EQ(FaultText(p.soap),
              "SOAP FAULT: SOAP-ENV:Client\n\"bad\"\nFault Detail: not available.\n");
    soap_destroy(p.soap);
    soap_end(p.soap);
    peer_.QueueXml(IntResponse(""));
    EXPECT_EQ(p.Call<zmut5api__rdintobject>(1, exAXST, 0, value), SOAP_OK);
    // After a success the text is empty, although the call before it failed.
    EXPECT_EQ(FaultText(p.soap), "");
    soap_destroy(p.soap);
    soap_end(p.soap);
}

// Structure responses and their arrays: an array holds the items the reply carries, as far as the
// last one placed reaches (an announced size is a bound, never allocated ahead).
TEST_F(Calls, StructureResponsesCheckTheirTypesAndArrays) {
    // Ends inside the tsrp element, which announces three items, so each case adds its own items
    // and then the closing tail.
    const std::string tsrp_head =
        "<zmut5api:doInitZmuSystemResponse><result><tsrp SOAP-ENC:arrayType=\"zmut5api:TSRPX[3]\">";
    const std::string tail = "</tsrp></result></zmut5api:doInitZmuSystemResponse>";
    const struct {
        const char* what;
        std::string body;
        std::int32_t status;
        // The expected item count, compared where the call succeeded; the 0 of a failing row is
        // not looked at. Positions count from zero, so "[2]" is the third item and gives a count
        // of 3, while "[4]" lies beyond the three announced and ends with status 7.
        int count;
    } cases[] = {
        {"three declared, two sent: the two",
         tsrp_head + "<item><an>1</an></item><item><tp>2.5</tp></item>" + tail, 0, 2},
        {"three declared, the third placed",
         tsrp_head + "<item><an>1</an></item><item SOAP-ENC:position=\"[2]\"/>" + tail, 0, 3},
        {"no size: the items sent",
         "<zmut5api:doInitZmuSystemResponse><result><tsrp><a/><b/><c/><d/><e/></tsrp></result></"
         "zmut5api:doInitZmuSystemResponse>",
         0, 5},
        {"a position beyond the array",
         tsrp_head + "<item SOAP-ENC:position=\"[4]\"><an>1</an></item>" + tail, 7, 0},
        {"more items than declared", tsrp_head + "<i/><i/><i/><i/>" + tail, 5, 0},
        {"items of another type", tsrp_head + "<item xsi:type=\"zmut5api:ROSIX\"/>" + tail, 4, 0},
        {"an array of another item type",
         "<zmut5api:doInitZmuSystemResponse><result><tsrp "
         "SOAP-ENC:arrayType=\"xsd:int[1]\"><i>1</i></tsrp></result></"
         "zmut5api:doInitZmuSystemResponse>",
         4, 0},
        {"an announced size the message cannot hold",
         "<zmut5api:doInitZmuSystemResponse><result><tsrp "
         "SOAP-ENC:arrayType=\"zmut5api:TSRPX[2000000000]\"/></result></"
         "zmut5api:doInitZmuSystemResponse>",
         15, 0},
        {"a product of sizes beyond any array",
         "<zmut5api:doInitZmuSystemResponse><result><tsrp "
         "SOAP-ENC:arrayType=\"zmut5api:TSRPX[65536,65536]\"/></result></"
         "zmut5api:doInitZmuSystemResponse>",
         4, 0},
    };
    for (const auto& c : cases) {
        peer_.QueueXml(Envelope(c.body));
        // A new response for each case, so no items of the previous reply remain in it.
        zmut5api__doInitZmuSystemResponse r;
        EXPECT_EQ(RunFrame(*c_, "InitZmuSystem",
                           [&](zmut5Xapi& p) {
                               p.Call<zmut5api__InitZmuSystem>(1, const_cast<char*>("S"), r);
                               // The items are checked inside the callback, because the frame
                               // releases the call's memory when it ends and r.result.tsrp.items
                               // would then point at freed storage.
                               if (p.soap->error == 0) {
                                   EXPECT_EQ(r.result.tsrp.count, c.count) << c.what;
                                   if (c.count == 2) {
                                       EXPECT_EQ(r.result.tsrp.items[1].tp, 2.5);
                                   }
                                   // Items 0 and 2 were placed, so item 1 is the gap and must hold
                                   // the default value.
                                   if (c.count == 3) {
                                       EXPECT_EQ(r.result.tsrp.items[1].an, 0)
                                           << "an item between those placed";
                                   }
                               }
                           }),
                  c.status)
            << c.what;
    }
    // A structure result typed as another structure; a double member typed as int is a number.
    peer_.QueueXml(
        Envelope("<zmut5api:dordf><result xsi:type=\"zmut5api:ROSIX\"/></zmut5api:dordf>"));
    zmut5api__dordf f;
    EXPECT_EQ(RunFrame(*c_, "rdf", [&](zmut5Xapi& p) { p.Call<zmut5api__rdf>(1, 0, f); }), 4);
    peer_.QueueXml(Envelope(
        "<zmut5api:dordf><result><kp xsi:type=\"xsd:int\">3</kp></result></zmut5api:dordf>"));
    EXPECT_EQ(RunFrame(*c_, "rdf", [&](zmut5Xapi& p) { p.Call<zmut5api__rdf>(1, 0, f); }), 0);
    // Reading f after the frame is fine for kp, a plain double inside f itself; data behind a
    // pointer would already have been released.
    EXPECT_EQ(f.result.kp, 3.0);
    peer_.QueueXml(Envelope(
        "<zmut5api:dordf><result><kp xsi:type=\"xsd:string\">3</kp></result></zmut5api:dordf>"));
    EXPECT_EQ(RunFrame(*c_, "rdf", [&](zmut5Xapi& p) { p.Call<zmut5api__rdf>(1, 0, f); }), 4);
    // A member given by reference to an independent element after the response.
    peer_.QueueXml(
        Envelope("<zmut5api:doInitZmuSystemResponse><result><rosi href=\"#_1\"/></result>"
                 "</zmut5api:doInitZmuSystemResponse><id id=\"_1\" xsi:type=\"zmut5api:ROSIX\">"
                 "<revision>R</revision><NumberAxis>4</NumberAxis></id>"));
    // The href comes before the element it names, so rosi can be filled only when the independent
    // element after the response has been read. The check sits after Call, which reads the message
    // to that point.
    zmut5api__doInitZmuSystemResponse r;
    EXPECT_EQ(RunFrame(*c_, "InitZmuSystem",
                       [&](zmut5Xapi& p) {
                           p.Call<zmut5api__InitZmuSystem>(1, const_cast<char*>("S"), r);
                           EXPECT_EQ(r.result.rosi.NumberAxis, 4);
                       }),
              0);
}

// Members given by reference to multi-reference elements, as SOAP encoding peers send them: the
// referenced element after the response, at the Body's level or inside it, or before the href;
// each array kind by its wire type. The values arrive, or the call fails with its status; never
// success with the member left at its default.
TEST_F(Calls, ArraysAndBytesByReferenceArriveOrFail) {
    // A result that consists of a reference alone; the cases append the element with the id, or
    // leave it out to get status 18.
    const std::string bytes =
        "<zmut5api:doreadBuffer><result href=\"#b\"/></zmut5api:doreadBuffer>";
    const std::string tsrp =
        "<zmut5api:doInitZmuSystemResponse><result><tsrp "
        "href=\"#t\"/></result></zmut5api:doInitZmuSystemResponse>";
    // Attributes and children of a two-item array, without the element's own tag, so that the same
    // items can stand under different elements and positions.
    const std::string tsrp_items =
        "SOAP-ENC:arrayType=\"zmut5api:TSRPX[2]\"><item><an>5</an></item><item><an>6</an></item>";
    const struct {
        const char* what;
        std::string body;
        std::int32_t status;
        std::string
            bytes;  // readBuffer: the bytes; InitZmuSystem: the items' an, one character each
    } cases[] = {
        {"bytes after the response", bytes + "<id id=\"b\" xsi:type=\"xsd:unsignedByte\">AQID</id>",
         0, "\x01\x02\x03"},
        {"bytes typed base64 after the response",
         bytes +
             "<multiRef id=\"b\" SOAP-ENC:root=\"0\" xsi:type=\"SOAP-ENC:base64\">AQID</multiRef>",
         0, "\x01\x02\x03"},
        {"bytes inside the response, after the href",
         "<zmut5api:doreadBuffer><result href=\"#b\"/><m id=\"b\">AQID</m></zmut5api:doreadBuffer>",
         0, "\x01\x02\x03"},
        {"bytes inside the response, before the href",
         "<zmut5api:doreadBuffer><m id=\"b\" xsi:type=\"xsd:unsignedByte\">AQID</m><result "
         "href=\"#b\"/></zmut5api:doreadBuffer>",
         0, "\x01\x02\x03"},
        {"bytes whose id never comes", bytes, 18, ""},
        {"records after the response",
         tsrp + "<id id=\"t\" xsi:type=\"SOAP-ENC:Array\" " + tsrp_items + "</id>", 0, "\x05\x06"},
        {"records before the href",
         "<zmut5api:doInitZmuSystemResponse><result><m id=\"t\" xsi:type=\"SOAP-ENC:Array\" " +
             tsrp_items + "</m><tsrp href=\"#t\"/></result></zmut5api:doInitZmuSystemResponse>",
         0, "\x05\x06"},
        {"records whose id never comes", tsrp, 18, ""},
        {"records referring to an element of another type",
         "<zmut5api:doInitZmuSystemResponse><result><m id=\"t\" xsi:type=\"SOAP-ENC:Array\" "
         "SOAP-ENC:arrayType=\"xsd:int[1]\">"
         "<i>1</i></m><tsrp href=\"#t\"/></result></zmut5api:doInitZmuSystemResponse>",
         19, ""},
    };
    for (const auto& c : cases) {
        peer_.QueueXml(Envelope(c.body));
        std::string got;
        // The body's text decides which operation is called, as the reply must fit the response
        // type that the proxy reads.
        const bool records = c.body.find("InitZmuSystem") != std::string::npos;
        const std::int32_t status = RunFrame(*c_, "x", [&](zmut5Xapi& p) {
            if (records) {
                zmut5api__doInitZmuSystemResponse r;
                // Leaving early keeps got empty, which is what the failing rows expect.
                if (p.Call<zmut5api__InitZmuSystem>(1, const_cast<char*>("S"), r) != SOAP_OK)
                    return;
                // Turns each item's number into one character, so the items 5 and 6 become
                // "\x05\x06" and both kinds of case compare as strings.
                for (int i = 0; i < r.result.tsrp.count; ++i)
                    got += static_cast<char>(r.result.tsrp.items[i].an);
            } else {
                zmut5api__doreadBuffer r;
                if (p.Call<zmut5api__readBuffer>(1, exCNCTS, 0, r) != SOAP_OK) return;
                // Copied with its length, since the bytes may hold zeros, and inside the callback,
                // before the frame releases them. The text AQID decodes to the bytes 1, 2 and 3.
                got.assign(reinterpret_cast<const char*>(r.result.bytes),
                           static_cast<std::size_t>(r.result.length));
            }
        });
        EXPECT_EQ(status, c.status) << c.what << "\n" << FaultText(c_->proxy->soap);
        EXPECT_EQ(got, c.bytes) << c.what;
    }
    // A file read's bytes by reference.
    peer_.QueueXml(
        Envelope("<zmut5api:doResultFread><result><buffer href=\"#f\"/><result>2</result></result>"
                 "</zmut5api:doResultFread><id id=\"f\" xsi:type=\"xsd:base64Binary\">AQI=</id>"));
    zmut5api__doResultFread f;
    EXPECT_EQ(RunFrame(*c_, "freadX",
                       [&](zmut5Xapi& p) {
                           p.Call<zmut5api__freadX>(1, 1, 2, f);
                           // An ASSERT in a lambda leaves only the lambda; it protects the index
                           // below, and the frame still ends the call and returns its status.
                           ASSERT_EQ(f.result.buffer.length, 2);
                           EXPECT_EQ(f.result.buffer.bytes[1], 2);
                       }),
              0);
}

// The service reads requests with the same readers: an axis list (integer array) and a double
// array by reference, read from a request as the service's skeleton reads it.
TEST(RequestReferences, IntegerAndDoubleArraysByReferenceArrive) {
    // The request refers to "#a" through asx, while nothing refers to "#d"; that array is in the
    // message to be read by its own type attributes.
    const std::string xml = Envelope(
        "<zmut5api:fAs><hndl>1</hndl><function>exRA</function><asx href=\"#a\"/></zmut5api:fAs>"
        "<id id=\"a\" xsi:type=\"SOAP-ENC:Array\" "
        "SOAP-ENC:arrayType=\"xsd:int[2]\"><i>0</i><i>5</i></id>"
        "<id id=\"d\" xsi:type=\"SOAP-ENC:Array\" "
        "SOAP-ENC:arrayType=\"xsd:double[2]\"><i>1.5</i><i>2.5</i></id>");
    struct soap* soap = soap_new();
    ApplyCallRules(soap, 5, false);
    std::istringstream in(xml);
    // The context reads from this stream instead of a socket, so the stream must live until the
    // message has been read to its end.
    soap->is = &in;
    zmut5api__fAs request;
    soap_default_zmut5api__fAs(soap, &request);
    // The parts of the message must be opened in this order. The chain stops at the first step
    // that returns an error, and the comparison with 0 then fails.
    ASSERT_EQ(soap_begin_recv(soap) || soap_envelope_begin_in(soap) || soap_recv_header(soap) ||
                  soap_body_begin_in(soap),
              0);
    ASSERT_NE(soap_get_zmut5api__fAs(soap, &request, "zmut5api:fAs", nullptr), nullptr)
        << soap->error;
    // The double array was kept under its id, as the type dispatch read it by its item type.
    DoubleArray_* doubles = nullptr;
    // The lookup receives the address of the local pointer and fills it with the array kept for
    // that id, so doubles must stay in scope until the message is finished.
    soap_id_lookup(soap, "#d", reinterpret_cast<void**>(&doubles), SOAP_TYPE_DoubleArray,
                   sizeof(DoubleArray_), 0, nullptr);
    EXPECT_EQ(soap_body_end_in(soap) || soap_envelope_end_in(soap) || soap_end_recv(soap), 0)
        << soap->error;
    ASSERT_NE(request.asx, nullptr);
    ASSERT_EQ(request.asx->count, 2);
    EXPECT_EQ(request.asx->items[1], 5);
    ASSERT_NE(doubles, nullptr);
    ASSERT_EQ(doubles->count, 2);
    EXPECT_EQ(doubles->items[1], 2.5);
    // Comes after the checks, because request.asx and doubles point into the context's memory. The
    // context itself is freed last, as the two calls before it still need it.
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
}

TEST(Mutexes, OneNamedMutexPerDeviceNameWhole) {
    LoopbackPeer peer;
    // Device names of this process only, so that no other test process holds them.
    const std::string device = "/dev/zmut5/c/" + std::to_string(getpid());
    const std::string device2 = device + "-2";
    // Two connections with the same device name and one with another. Each opened its mutex by
    // name, so a lock taken through a can be seen through b.
    auto a = Connection(peer.url(), device.c_str());
    auto b = Connection(peer.url(), device.c_str());
    auto other = Connection(peer.url(), device2.c_str());
    ASSERT_NE(a->mutex, nullptr);
    EXPECT_EQ(a->mutex->name(), "ZmuT5XMutex" + device);
    // owner_tid holds a kernel thread id, so it is compared with gettid and not with the process
    // id.
    const auto me = static_cast<std::int32_t>(syscall(SYS_gettid));
    peer.QueueXml(IntResponse(""));
    // The callback runs while the frame holds the mutex, so this is the moment to observe it from
    // the other connections; after the frame the owner must be 0 again.
    RunFrame(*a, "rdaxst", [&](zmut5Xapi& p) {
        int v = 0;
        p.Call<zmut5api__rdintobject>(1, exAXST, 0, v);
        EXPECT_EQ(b->mutex->observe().owner_tid, me);     // the same device: held
        EXPECT_EQ(other->mutex->observe().owner_tid, 0);  // another device: free
    });
    EXPECT_EQ(b->mutex->observe().owner_tid, 0);
    // A long name is never cut into another device's mutex name: it is used whole or not at all.
    const std::string long_name = "/dev/" + std::string(400, 'x');
    EXPECT_EQ(MutexName(long_name.c_str()), "ZmuT5XMutex" + long_name);
    EXPECT_EQ(MutexName(nullptr), "ZmuT5XMutex");
    auto longer = Connection(peer.url(), long_name.c_str());
    // The whole name cannot be opened, so there is no mutex. The call below must still run and
    // bring its value.
    EXPECT_EQ(longer->mutex, nullptr);
    peer.QueueXml(IntResponse("<val>3</val>"));
    int v = 0;
    EXPECT_EQ(RunFrame(*longer, "rdaxst",
                       [&](zmut5Xapi& p) { p.Call<zmut5api__rdintobject>(1, exAXST, 0, v); }),
              0);
    EXPECT_EQ(v, 3);
    // Removes the two names made for this process; the long name was never opened.
    win::NamedMutex::remove(MutexName(device.c_str()));
    win::NamedMutex::remove(MutexName(device2.c_str()));
}

}  // namespace
}  // namespace zmu::zmut5x

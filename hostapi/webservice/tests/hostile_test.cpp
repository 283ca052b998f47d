// A hostile peer: replies built to exhaust the library's stack, memory or patience end with a
// defined status and leave nothing behind (the sanitizer build runs these too); a long directory
// list, which nests one level per entry, is read whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "connection.h"
#include "loopback_peer.h"
#include "wire_forms.h"

namespace zmu::zmut5x {
namespace {

using testing::Envelope;
using testing::LoopbackPeer;
using testing::ScriptedResponse;

std::string Ok(const std::string& xml) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(xml.size()) + "\r\nConnection: close\r\n\r\n" + xml;
}

std::string Nested(const char* open, const char* close, std::size_t depth,
                   const std::string& inside = "") {
    std::string s;
    s.reserve(depth * (std::strlen(open) + std::strlen(close)) + inside.size());
    for (std::size_t i = 0; i < depth; ++i) s += open;
    s += inside;
    for (std::size_t i = 0; i < depth; ++i) s += close;
    return s;
}

class Hostile : public ::testing::Test {
  protected:
    void SetUp() override {
        c_.proxy = std::make_unique<zmut5Xapi>();
        ApplyCallRules(c_.proxy->soap, 5, false);
        c_.url = peer_.url();
        c_.proxy->soap_endpoint = c_.url.c_str();
    }
    std::int32_t ReadInt(ScriptedResponse r) {
        peer_.Queue(std::move(r));
        int v = 0;
        return RunFrame(c_, "rdaxst",
                        [&](zmut5Xapi& p) { p.Call<zmut5api__rdintobject>(1, exAXST, 0, v); });
    }
    std::int32_t ReadDir(const std::string& body, std::size_t* entries) {
        peer_.QueueXml(Envelope(body));
        zmut5api__doResultreaddirX dir;
        return RunFrame(c_, "readdirX", [&](zmut5Xapi& p) {
            p.Call<zmut5api__readdirX>(const_cast<char*>("/"), dir);
            *entries = 0;
            for (const zmut5api__DirNode* n = dir.result.dirnode; n != nullptr; n = n->next)
                ++*entries;
        });
    }

    LoopbackPeer peer_;
    ZmuT5XConnection c_;
};

TEST_F(Hostile, DeepNestingIsSkippedWithoutExhaustingTheStack) {
    // Unknown elements are skipped whole, however deep, without recursion.
    const std::string deep = Nested("<a>", "</a>", 200000);
    EXPECT_EQ(ReadInt({Ok(Envelope("<zmut5api:rdintobjectResponse>" + deep +
                                   "<val>4</val></zmut5api:rdintobjectResponse>"))}),
              0);
    EXPECT_EQ(
        ReadInt({Ok(Envelope(
            "<zmut5api:rdintobjectResponse><val>1</val></zmut5api:rdintobjectResponse>" + deep))}),
        0);
    std::size_t n = 0;
    EXPECT_EQ(ReadDir("<zmut5api:doResultreaddirX><result><dirnode>" + deep +
                          "<FileName>x</FileName></dirnode></result></zmut5api:doResultreaddirX>",
                      &n),
              0);
    EXPECT_EQ(n, 1u);
    // Deep nesting that is never closed ends as a cut reply.
    EXPECT_EQ(ReadInt({Ok(Envelope("<zmut5api:rdintobjectResponse>" + Nested("<a>", "", 200000)))}),
              -1);
}

TEST_F(Hostile, HugeAnnouncedArraysAreRefusedBeforeAllocation) {
    for (const char* size : {"2147483647", "100000000", "65536,65536,2"}) {
        peer_.QueueXml(Envelope(std::string("<zmut5api:doInitZmuSystemResponse><result><tsrp "
                                            "SOAP-ENC:arrayType=\"zmut5api:TSRPX[") +
                                size +
                                "]\"><item/></tsrp></result></zmut5api:doInitZmuSystemResponse>"));
        zmut5api__doInitZmuSystemResponse r;
        const std::int32_t status = RunFrame(c_, "InitZmuSystem", [&](zmut5Xapi& p) {
            p.Call<zmut5api__InitZmuSystem>(1, nullptr, r);
        });
        EXPECT_TRUE(status == 15 || status == 4) << size << " " << status;
    }
}

TEST_F(Hostile, OversizeShortAndEndlessRepliesEndTheCall) {
    // Announced beyond the bound: not read (the engine ends such a reply as input that failed).
    EXPECT_EQ(
        ReadInt({"HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n\r\n<?xml version=\"1.0\"?>"}),
        -1);
    // Shorter than announced, then closed.
    const std::string head = Envelope("<here/>").substr(0, Envelope("<here/>").find("<here/>"));
    EXPECT_EQ(
        ReadInt({"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + head + "<zmut5api:rdint"}),
        -1);
    EXPECT_EQ(ReadInt({"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + head +
                       "<zmut5api:rdintobjectResponse><va"}),
              -1);
    // A header and nothing else.
    EXPECT_EQ(ReadInt({"HTTP/1.1 200 OK\r\n"}), -1);
    // A body that never ends: cut at the bound.
    ScriptedResponse endless{"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n" +
                             Envelope("<here/>").substr(0, Envelope("<here/>").find("<here/>")) +
                             "<zmut5api:rdintobjectResponse>"};
    endless.endless = "<x>padding</x>";
    const std::int32_t status = ReadInt(endless);
    EXPECT_EQ(status, -1);
    // A string longer than the bound is never read whole into memory.
    EXPECT_EQ(ReadInt({"HTTP/1.1 200 OK\r\n\r\n" +
                           Envelope("<here/>").substr(0, Envelope("<here/>").find("<here/>")) +
                           "<zmut5api:rdintobjectResponse><val>",
                       false, false, "9999999999"}),
              15);
}

// An element with forty thousand attributes ends the call at once (the engine's search of an
// element's attributes is quadratic); an element with a few is read as ever.
TEST_F(Hostile, AttributesOfOneElementAreBounded) {
    std::string many;
    for (int i = 0; i < 40000; ++i) many += " a" + std::to_string(i) + "=\"1\"";
    const auto reply = [](const std::string& attributes) {
        return Ok(Envelope("<zmut5api:rdintobjectResponse" + attributes +
                           "><val xsi:type=\"xsd:int\">7</val></zmut5api:rdintobjectResponse>"));
    };
    EXPECT_NE(ReadInt({reply(many)}), 0);
    EXPECT_EQ(ReadInt({reply(" a=\"1\" b='>=' c=\"x=y\"")}), 0);
}

TEST_F(Hostile, ALongDirectoryListIsReadWhole) {
    constexpr std::size_t kEntries = 100000;
    std::string body =
        "<zmut5api:doResultreaddirX><result><error>0</error><dirnode><FileName>f</FileName>";
    body.reserve(kEntries * 40);
    for (std::size_t i = 1; i < kEntries; ++i)
        body += "<next><FileName>f</FileName><junk><a/></junk>";
    for (std::size_t i = 1; i < kEntries; ++i) body += "</next>";
    body += "</dirnode></result></zmut5api:doResultreaddirX>";
    std::size_t n = 0;
    EXPECT_EQ(ReadDir(body, &n), 0);
    EXPECT_EQ(n, kEntries);
    // The list's allowance for nesting does not outlive it.
    EXPECT_EQ(c_.proxy->soap->maxlevel, static_cast<unsigned int>(SOAP_MAXLEVEL));
}

}  // namespace
}  // namespace zmu::zmut5x

// Fuzz target of the response reader: any bytes as the reply to each kind of operation (a value,
// a structure with arrays, bytes, a directory list, no response). The reader must end with some
// status, never crash, overrun or leak (run under the sanitizers).
//
// Built with libFuzzer (ZMUT5X_LIBFUZZER) it is a plain fuzz target; otherwise its own main runs
// a fixed number of deterministic mutations of a seed corpus, as a test.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <charconv>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "proxy.h"
#include "zmu/files/output_check.h"

namespace {

// Reads `reply` as the response of every kind of operation.
void ReadAll(const std::string& reply) {
    // Created once and reused for every reply, so anything one reply leaves behind in the reader
    // meets the next one. It is kept for the life of the process, and the static pointer keeps it
    // reachable for the leak check.
    static zmut5Xapi* proxy = [] {
        auto* p = new zmut5Xapi;
        zmu::zmut5x::ApplyCallRules(p->soap, 1, false);
        return p;
    }();
    struct soap* soap = proxy->soap;
    // Gives each kind of operation the whole reply from its first byte through a stream of its
    // own. The stream pointer is cleared because `in` ends with this call. soap_destroy has to run
    // before soap_end: it deletes the C++ objects, after which soap_end frees the remaining data.
    const auto each = [&](auto&& read) {
        std::istringstream in(reply);
        soap_begin(soap);
        soap->is = &in;
        read(*proxy);
        soap->is = nullptr;
        soap_destroy(soap);
        soap_end(soap);
    };
    // The status is dropped here and below, since an error is as good an outcome as success for
    // arbitrary bytes.
    each([](zmut5Xapi& p) {
        int v = 0;
        p.Receive<zmut5api__rdintobject>(v);
    });
    each([](zmut5Xapi& p) {
        zmut5api__doInitZmuSystemResponse r;
        p.Receive<zmut5api__InitZmuSystem>(r);
    });
    each([](zmut5Xapi& p) {
        zmut5api__dorwBuffer r;
        p.Receive<zmut5api__rwBuffer>(r);
    });
    each([](zmut5Xapi& p) {
        zmut5api__doResultreaddirX r;
        // Walks the list when the reader reports success and touches each entry, so that a bad
        // pointer in an accepted reply shows up under the sanitizers.
        if (p.Receive<zmut5api__readdirX>(r) == SOAP_OK)
            for (const zmut5api__DirNode* n = r.result.dirnode; n != nullptr; n = n->next)
                if (n->EntryDetails != nullptr) (void)n->EntryDetails->st_size_;
    });
    each([](zmut5Xapi& p) {
        zmut5api__NoResponse r;
        p.Receive<zmut5api__fAs>(r);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built from pointer and size, so zero bytes inside the input are kept.
    ReadAll(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}

#ifndef ZMUT5X_LIBFUZZER

namespace {

std::string Reply(const std::string& body) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:zmut5api=\"urn:zmut5X\"><SOAP-ENV:Body>" +
        body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    // The length is computed from the finished document, so an unchanged seed is consistent.
    // Mutations work on the whole text, headers included, and can make the length disagree with
    // the body.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(xml.size()) + "\r\n\r\n" + xml;
}

// Built on first use and shared by reference afterwards. The order matters: SeedsRead takes the
// integer reply at index 0 and the directory list at index 3.
const std::vector<std::string>& Seeds() {
    static const std::vector<std::string> seeds = {
        Reply("<zmut5api:rdintobjectResponse><val "
              "xsi:type=\"xsd:int\">42</val></zmut5api:rdintobjectResponse>"),
        Reply("<zmut5api:doInitZmuSystemResponse><result><tsrp xsi:type=\"SOAP-ENC:Array\" "
              "SOAP-ENC:arrayType=\"zmut5api:TSRPX[2]\"><item><an>1</an><tp>1.5</tp></item>"
              "<item SOAP-ENC:position=\"[1]\"><kp>INF</kp></item></tsrp><rosi href=\"#_1\"/>"
              "<BoardType>3</BoardType></result></zmut5api:doInitZmuSystemResponse>"
              "<id id=\"_1\" xsi:type=\"zmut5api:ROSIX\"><revision>R</revision></id>"),
        Reply("<zmut5api:dorwBuffer><result "
              "xsi:type=\"xsd:unsignedByte\">AAEC/w==</result></zmut5api:dorwBuffer>"),
        Reply("<zmut5api:doResultreaddirX><result><error>0</error><dirnode><FileName>a</FileName>"
              "<EntryDetails><st-size>4</st-size></EntryDetails><next><FileName>b</FileName><next "
              "xsi:nil=\"true\"/>"
              "</next></dirnode></result></zmut5api:doResultreaddirX>"),
        Reply("<zmut5api:NoResponse><x SOAP-ENV:mustUnderstand=\"0\">1</x></zmut5api:NoResponse>"),
        Reply("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>f</faultstring>"
              "<detail><d>1</d></detail></SOAP-ENV:Fault>"),
    };
    return seeds;
}

// Changes a copy of the seed. The generator comes by reference, so its sequence runs on from call
// to call and the same start value gives the same mutations.
std::string Mutate(std::string s, std::mt19937& rng) {
    // Gives an index from 0 to n - 1. Zero is handled apart because n - 1 would wrap round to the
    // largest value.
    const auto pick = [&](std::size_t n) {
        return n == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    static const char* const tokens[] = {"<",
                                         ">",
                                         "</",
                                         "/>",
                                         "\"",
                                         "&",
                                         "&#",
                                         "[",
                                         "]",
                                         ",",
                                         "-1",
                                         "2147483647",
                                         "99999999999999999999",
                                         "xsi:nil=\"true\"",
                                         "href=\"#_1\"",
                                         "id=\"_1\"",
                                         "SOAP-ENC:arrayType=\"xsd:int[1000000]\"",
                                         "<next>",
                                         "</next>",
                                         "\0",
                                         "\xFF"};
    // One to four changes, each applied to the result of the one before.
    const int steps = 1 + static_cast<int>(pick(4));
    for (int i = 0; i < steps; ++i) {
        switch (pick(5)) {
            case 0:
                // An empty text has no byte to replace. Earlier steps can empty it by erasing or
                // truncating, so the cases that need a byte check first.
                if (!s.empty()) s[pick(s.size())] = static_cast<char>(pick(256));
                break;
            case 1:
                // size + 1 positions, so a token can also go at the very end.
                s.insert(pick(s.size() + 1), tokens[pick(std::size(tokens))]);
                break;
            case 2:
                // Takes out 1 to 16 bytes. The position must lie inside the text, but a count
                // reaching past the end is cut by erase itself.
                if (!s.empty()) s.erase(pick(s.size()), 1 + pick(16));
                break;
            case 3: {
                if (s.empty()) break;
                const std::size_t from = pick(s.size());
                // Repeats a piece of 1 to 64 bytes, limited to what is left: from position 90 of
                // 100 bytes it is at most 10. substr makes a copy first, so inserting into the
                // same string is fine.
                const std::size_t len = std::min<std::size_t>(1 + pick(64), s.size() - from);
                s.insert(pick(s.size() + 1), s.substr(from, len));
                break;
            }
            default:
                // The new length is at most the old one, so this cuts the reply off, possibly down
                // to nothing.
                s.resize(pick(s.size() + 1));
                break;
        }
    }
    return s;
}

}  // namespace

// The seeds read as they should, so the mutations start from replies the reader accepts.
bool SeedsRead() {
    zmut5Xapi p;
    zmu::zmut5x::ApplyCallRules(p.soap, 1, false);
    std::istringstream value(Seeds()[0]), dir(Seeds()[3]);
    int v = 0;
    p.soap->is = &value;
    const bool value_read = p.Receive<zmut5api__rdintobject>(v) == SOAP_OK && v == 42;
    // Frees what the first reply allocated before the second is read with the same reader. The
    // integer was already checked and lives outside the reader's memory.
    soap_end(p.soap);
    p.soap->is = &dir;
    zmut5api__doResultreaddirX r;
    // The order of the conditions guards the pointers: the nodes are looked at after a successful
    // read, and the checks run while `p` still owns them.
    const bool dir_read = p.Receive<zmut5api__readdirX>(r) == SOAP_OK &&
                          r.result.dirnode != nullptr && r.result.dirnode->next != nullptr &&
                          r.result.dirnode->EntryDetails->st_size_ == 4;
    // The streams are declared after `p` and destroyed before it, so the reader must not keep
    // pointing at one of them.
    p.soap->is = nullptr;
    return value_read && dir_read;
}

// Exits with 0 after a full run or the help text, 1 when the seeds are not read, and 2 for a wrong
// command line.
int main(int argc, char** argv) {
    zmu_check_output_at_exit("zmut5x_fuzz_replies");
    constexpr const char* kUsage = "usage: zmut5x_fuzz_replies [ROUNDS]\n";
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        std::printf(
            "%sReads the seed replies and ROUNDS (default 4000) mutations of them with the\n"
            "library's response reader.\n",
            kUsage);
        return 0;
    }
    // Options are looked for before the arguments are counted, so a word starting with '-' is
    // named as the fault wherever it stands. "-5" is thus an unknown option, not a number out of
    // range.
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-') {
            std::fprintf(stderr, "zmut5x_fuzz_replies: unknown option: '%s'\n%s", argv[i], kUsage);
            return 2;
        }
    if (argc > 2) {
        std::fprintf(stderr, "zmut5x_fuzz_replies: one argument too many: '%s'\n%s", argv[2],
                     kUsage);
        return 2;
    }
    // ROUNDS is a whole number that fits: an empty word or one out of range is no count.
    int rounds = 4000;
    if (argc == 2) {
        // The whole word has to be used up: for "12x" the conversion succeeds but stops at the x,
        // and the comparison with the end rejects it.
        const auto [end, error] =
            std::from_chars(first.data(), first.data() + first.size(), rounds);
        if (first.empty() || error != std::errc{} || end != first.data() + first.size() ||
            rounds < 0) {
            std::fprintf(stderr,
                         "zmut5x_fuzz_replies: ROUNDS is no whole number from 0 to %d: '%s'\n%s",
                         std::numeric_limits<int>::max(), argv[1], kUsage);
            return 2;
        }
    }
    // Comes before the rounds because mutations of replies the reader refuses anyway would
    // exercise little beyond its first checks.
    if (!SeedsRead()) {
        std::printf("the seed replies are not read\n");
        return 1;
    }
    // The fixed start value makes a failing round repeatable with the same ROUNDS or more.
    std::mt19937 rng(20261214);
    for (const std::string& seed : Seeds()) ReadAll(seed);
    // Takes the seeds in turn, so round 7 starts from the second of the six. Each round mutates a
    // fresh copy, not the previous result, which keeps the inputs close to acceptable replies.
    for (int i = 0; i < rounds; ++i)
        ReadAll(Mutate(Seeds()[static_cast<std::size_t>(i) % Seeds().size()], rng));
    std::printf("%d mutated replies read\n", rounds);
    return 0;
}

#endif

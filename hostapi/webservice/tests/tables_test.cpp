// The service declaration against the system's own tables: the seven object-code enumerations
// (names, numbers, counts, text forms), the 29 operations in their order with their request
// children, and the translation of every engine status into the library's numbers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "soapH.h"
#include "status.h"

namespace zmu::zmut5x {
namespace {

// One enumeration: its conversions and its names in number order.
struct Enumeration {
    // Serves only as the label in failure messages; no check depends on it.
    const char* type;
    // Both conversions take a plain int in place of the enumeration's own type, so that seven
    // different enumerations fit in one vector and one loop can test them all.
    const char* (*to_text)(struct soap*, int);
    int (*from_text)(struct soap*, const char*, int*);
    // A name's position is its number, so reordering this list changes what the tests expect: in
    // AsObjects "exRA" stands third and must convert to 2.
    std::vector<std::string> names;
};

// The two conversion functions are template arguments, not parameters, because the lambdas below
// may then use them without capturing anything. Only a lambda without captures converts to the
// plain function pointers that Enumeration holds.
template <class E, const char* (*ToText)(struct soap*, E),
          int (*FromText)(struct soap*, const char*, E*)>
Enumeration Make(const char* type, std::vector<std::string> names) {
    return {type, [](struct soap* s, int v) { return ToText(s, static_cast<E>(v)); },
            [](struct soap* s, const char* t, int* v) {
                // Starts at zero so that the copy to the caller's int is defined even when the
                // conversion fails and leaves its output alone. After a failure the caller gets a
                // number with no meaning and must look at the status first.
                E e{};
                const int r = FromText(s, t, &e);
                *v = static_cast<int>(e);
                return r;
            },
            std::move(names)};
}

// Built once on first use and shared by the tests through a const reference. The order of the
// entries is part of the contract: the counts in the next test run parallel to it, and
// ObjectCodeTextsAreReadExactly picks AsObjects by its index 3.
const std::vector<Enumeration>& Enumerations() {
    static const std::vector<Enumeration> all = {
        Make<zmut5api__rwBufferObjects, soap_zmut5api__rwBufferObjects2s,
             soap_s2zmut5api__rwBufferObjects>(
            "rwBufferObjects", {"exRDCBCNCT", "exRDOPTIONINT", "exWROPTIONINT", "exRDOPTIONDBL",
                                "exWROPTIONDBL", "exENVSTR"}),
        Make<zmut5api__BufferObjects, soap_zmut5api__BufferObjects2s,
             soap_s2zmut5api__BufferObjects>(
            "BufferObjects", {"exCNCTFH", "exCNCTS", "exCI", "exCD", "exTXBF", "exLPR", "exAP",
                              "exLRPR", "exLDPR", "exCBCNCT", "exTRU", "exOLSR", "exSCANNERBUFFER",
                              "exRDLMCPR", "exGETTSKSTR", "exZMUSTATUS", "exASMSECUREPARAMS"}),
        Make<zmut5api__AsBufferObjects, soap_zmut5api__AsBufferObjects2s,
             soap_s2zmut5api__AsBufferObjects>(
            "AsBufferObjects",
            {"exJA", "exJHI", "exJR", "exMLA", "exMLR", "exMCA", "exMCR", "exMHA", "exMHR",
             "exSMLR", "exSMLA", "exSMCA", "exSMCR", "exSMHA", "exSMHR", "exLPRS", "exSCP",
             "exWRELCAMTABLE64", "exWRELCAMTABLE32"}),
        Make<zmut5api__AsObjects, soap_zmut5api__AsObjects2s, soap_s2zmut5api__AsObjects>(
            "AsObjects", {"exCL", "exOL", "exRA", "exSSMS", "exSSTPS", "exSDELS", "exJHL", "exJHR",
                          "exMS", "exJS", "exUTROVR"}),
        Make<zmut5api__BitObjects, soap_zmut5api__BitObjects2s, soap_s2zmut5api__BitObjects>(
            "BitObjects", {"exAXSTB", "exIFSB", "exDIGIB", "exDIGOB", "exAIN"}),
        Make<zmut5api__IntObjects, soap_zmut5api__IntObjects2s, soap_s2zmut5api__IntObjects>(
            "IntObjects", {"exAXST",
                           "exDIGO",
                           "exDIGI",
                           "exMCP",
                           "exLSM",
                           "exIFS",
                           "exEPC",
                           "exAZO",
                           "exLEDGN",
                           "exLEDYL",
                           "exLEDRD",
                           "exIRQPC",
                           "exRS",
                           "exSTARTCNCT",
                           "exSTOPCNCT",
                           "exCONTCNCT",
                           "exSTEPCNCT",
                           "exLPS",
                           "exBURNAPLPAR",
                           "exCNCTSRCLINENR",
                           "exCISingle",
                           "exSCANNERLSM",
                           "exSCANNERBUFFERSIZE",
                           "exSCANNERSTATUS",
                           "exSIGURG",
                           "exSOFTRESET",
                           "exSTOPOS",
                           "exRDTSAMPLE",
                           "exGETTSKINFO",
                           "exRDPLDVERSION",
                           "exRDOSVERSION",
                           "exGETNUMDIGIO",
                           "exMODEREG",
                           "exOPCODETOLINKMTX",
                           "exERRORREG"}),
        Make<zmut5api__DblObjects, soap_zmut5api__DblObjects2s, soap_s2zmut5api__DblObjects>(
            "DblObjects",
            {"exJAC",     "exJVL",       "exJTVL",      "exHAC",  "exHVL",      "exDV",
             "exRP",      "exRPD",       "exDP",        "exDPD",  "exTP",       "exLP",
             "exLPNDX",   "exAUX",       "exSHP",       "exJOVR", "exTROVR",    "exIPW",
             "exMPE",     "exSLL",       "exSLR",       "exSDEC", "exGF",       "exCDSingle",
             "exJERKREL", "exSZP",       "exSZPA",      "exSZPR", "exRV",       "exTPD",
             "exRDPTP",   "exMDVEL",     "exEFFRADIUS", "exSLSP", "exDPOFFSET", "exDVOFFSET",
             "exGFAUX",   "exZEROOFFSET"}),
    };
    return all;
}

// The test framework makes a new fixture for each test, so each one gets an engine context of its
// own and no error state passes from one test to another.
class Tables : public ::testing::Test {
  protected:
    ~Tables() override { soap_free(soap_); }
    struct soap* soap_ = soap_new();
};

// Takes every name both ways, number to text and text to number, so a code that was moved, renamed
// or left out in the service declaration shows up in at least one direction.
TEST_F(Tables, EnumerationsHaveTheirNamesAndNumbers) {
    // The lengths are written out a second time, apart from the name lists, so that a name dropped
    // from or added to a list is noticed even when the conversions still agree with what is left.
    // A new object code needs a change in both places.
    const std::size_t counts[] = {6, 17, 19, 11, 5, 35, 38};
    ASSERT_EQ(Enumerations().size(), 7u);
    for (std::size_t e = 0; e < Enumerations().size(); ++e) {
        const Enumeration& en = Enumerations()[e];
        // This stops the test on a mismatch, because the check after the inner loop takes the
        // count as the first number without a name.
        ASSERT_EQ(en.names.size(), counts[e]) << en.type;
        for (std::size_t i = 0; i < en.names.size(); ++i) {
            // The right side is a std::string, so the texts are compared by content and not by
            // pointer.
            EXPECT_EQ(en.to_text(soap_, static_cast<int>(i)), en.names[i]) << en.type;
            // No name has the number -1, so a conversion that reports success without storing
            // anything is caught, even for the first name, whose number is 0.
            int v = -1;
            EXPECT_EQ(en.from_text(soap_, en.names[i].c_str(), &v), SOAP_OK) << en.names[i];
            EXPECT_EQ(v, static_cast<int>(i)) << en.names[i];
        }
        // The first number past the list has no name and goes out as its decimal text.
        EXPECT_EQ(std::string(en.to_text(soap_, static_cast<int>(counts[e]))),
                  std::to_string(counts[e]))
            << en.type;
    }
}

// A text is read either as an exact name or as a whole decimal number. Numbers need not belong to
// a name: 40 and -3 are accepted although AsObjects ends at 10. Wrong case, a space inside the
// name or a letter after the digits gives SOAP_TYPE.
TEST_F(Tables, ObjectCodeTextsAreReadExactly) {
    const Enumeration& as = Enumerations()[3];
    // For the rows that expect SOAP_TYPE the value is only a filler; the loop compares it just for
    // the rows that succeed.
    const struct {
        const char* text;
        int status;
        int value;
    } cases[] = {
        {"exRA", SOAP_OK, 2}, {"2", SOAP_OK, 2},      {"40", SOAP_OK, 40},     {"-3", SOAP_OK, -3},
        {"", SOAP_OK, 0},     {"exra", SOAP_TYPE, 0}, {"ex RA", SOAP_TYPE, 0}, {"2x", SOAP_TYPE, 0},
    };
    for (const auto& c : cases) {
        int v = 0;
        // The context keeps its last error, so it is cleared before each row; otherwise a row that
        // fails could colour the result of the one after it.
        soap_->error = SOAP_OK;
        EXPECT_EQ(as.from_text(soap_, c.text, &v), c.status) << c.text;
        if (c.status == SOAP_OK) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// The operations of the service header, in declaration order, with their parameter names.
std::vector<std::string> DeclaredOperations() {
    // The path comes from the build as a macro. If the file can't be opened, the text is empty, no
    // operation is found and the comparison with the expected list fails, so a wrong path can't
    // pass unnoticed.
    std::ifstream f(ZMUT5X_SERVICE_HEADER);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    std::vector<std::string> ops;
    // The newline at the front limits the search to declarations that begin a line, which leaves
    // out indented text and mentions inside comments.
    const std::string lead = "\nint zmut5api__";
    for (std::size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
        // The parameter list ends at the first closing parenthesis, so this works only while no
        // parameter type or comment in the list contains parentheses of its own.
        const std::size_t open = text.find('(', at);
        const std::size_t close = text.find(')', open);
        std::string op = text.substr(at + lead.size(), open - at - lead.size()) + "(";
        // Each parameter's name is the last word before its comma.
        std::istringstream params(text.substr(open + 1, close - open - 1));
        std::string param;
        bool first = true;
        while (std::getline(params, param, ',')) {
            // Cuts off blanks and line breaks after the name, since a declaration may run over
            // several lines.
            const std::size_t end = param.find_last_not_of(" \n");
            // Searches backwards from the name's last character for a separator. In " LONG64 hndl"
            // it stops at the blank before "hndl", and in "X &result" at the ampersand. When there
            // is no separator, npos + 1 wraps to 0 and the whole piece is the name.
            const std::size_t begin = param.find_last_of(" &*\n", end) + 1;
            op += (first ? "" : " ") + param.substr(begin, end + 1 - begin);
            first = false;
        }
        ops.push_back(op + ")");
    }
    return ops;
}

// The whole lists are compared, so a changed order, a renamed parameter and an additional
// operation all fail, not only a missing one. Parameter types are not looked at here.
TEST(Operations, TwentyNineInTheServiceOrderWithTheirRequestChildren) {
    // Request children in order, then the result location.
    const std::vector<std::string> expected = {"ZmuT5Open(DeviceFileName result)",
                                               "InitZmuSystem(hndl SystemFileName result)",
                                               "rdf(hndl an result)",
                                               "readBuffer(hndl object param result)",
                                               "rwBuffer(hndl object param result)",
                                               "ZmuT5Close(hndl result)",
                                               "ZmuT5CheckOSRunning(hndl TimeoutSeconds result)",
                                               "BootFile(hndl BootFileName result)",
                                               "uf(hndl an filter out)",
                                               "ssf(hndl an command val out)",
                                               "rdbitobject(hndl object an bitnr val)",
                                               "wrbitobject(hndl object an bitnr val out)",
                                               "rdintobject(hndl object an val)",
                                               "wrintobject(hndl object an val out)",
                                               "rddblobject(hndl object an val)",
                                               "wrdblobject(hndl object an val out)",
                                               "fAs(hndl function asx out)",
                                               "fAsBuffer(hndl function asx buffer out)",
                                               "writeBuffer(hndl function buffer result)",
                                               "fopenX(filename mode result)",
                                               "fcloseX(stream result)",
                                               "fremoveX(filename result)",
                                               "fwriteX(stream size n buffer result)",
                                               "freadX(stream size n result)",
                                               "fgetsX(stream size result)",
                                               "ftellX(stream result)",
                                               "fseekX(stream offset whence result)",
                                               "readdirX(dirname result)",
                                               "lstatX(filename result)"};
    EXPECT_EQ(DeclaredOperations(), expected);
}

// The child elements one structure writes, as "name:type" in order ("name" without a type).
template <class T, class Out>
std::vector<std::string> Members(Out out, const T& value, const char* type) {
    // Each call uses a context of its own, so the output of one structure can't be affected by
    // what was written before it.
    struct soap* soap = soap_new();
    std::ostringstream text;
    // Sends the engine's output to the string stream instead of a socket or standard output. It
    // must be set before sending begins.
    soap->os = &text;
    soap_set_namespaces(soap, namespaces);
    soap_begin_send(soap);
    // The element is named "v" and the id of -1 asks for no id attribute. A null type leaves the
    // xsi:type off the outer element, which the scan below skips in either case.
    out(soap, "v", -1, &value, type);
    // Ends the message and flushes the engine's buffer; the text is complete only after this, so
    // it is read from the stream further down.
    soap_end_send(soap);
    soap_free(soap);
    std::vector<std::string> members;
    const std::string xml = text.str();
    // Every start tag after the structure's own: its name, and its xsi:type when it has one.
    bool own = true;
    for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
        // End tags and the XML declaration name no member. Start tags at every depth are kept, so
        // nested structures appear flattened, in document order, right after the member that holds
        // them.
        if (xml[at + 1] == '/' || xml[at + 1] == '?') continue;
        if (own) {
            own = false;
            continue;
        }
        const std::size_t end = xml.find('>', at);
        const std::string tag = xml.substr(at + 1, end - at - 1);
        // The slash among the end characters handles an empty element: the tag text "x/" gives the
        // name "x".
        const std::string name = tag.substr(0, tag.find_first_of(" />"));
        // The searched text is 11 characters long, which is the 11 added below. For the tag an
        // xsi:type="xsd:int" it is found at 2, the value starts at 13, its closing quote is at 20,
        // and 20 - 2 - 11 = 7 characters give "xsd:int".
        const std::size_t type = tag.find(" xsi:type=\"");
        members.push_back(type == std::string::npos
                              ? name
                              : name + ":" +
                                    tag.substr(type + 11, tag.find('"', type + 11) - type - 11));
    }
    return members;
}

// Builds the same "name:type" form that Members returns, for a run of members that share one type.
std::vector<std::string> Typed(const std::string& type, std::initializer_list<const char*> names) {
    std::vector<std::string> v;
    for (const char* n : names) v.push_back(std::string(n) + ":" + type);
    return v;
}

// Puts such runs one after the other, keeping their order, because the comparisons depend on it.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// Most structures are compared whole. The two that hold nested data, the initialization result and
// the directory list, are checked at chosen positions, which follow from the flattened order
// Members gives.
TEST(Types, StructuresWriteTheirMembersInOrderWithTheirTypes) {
    EXPECT_EQ(
        Members(soap_out_zmut5api__TSRPX, zmut5api__TSRPX{}, "zmut5api:TSRPX"),
        Join({Typed("xsd:int", {"an"}),
              Typed("xsd:double", {"kp",   "ki",   "kd",  "kpl", "kfca", "kfcv", "jac",  "jvl",
                                   "jtvl", "jovr", "hac", "hvl", "rp",   "dp",   "tp",   "dv",
                                   "lp",   "aux",  "sll", "slr", "ipw",  "mpe",  "sdec", "gf"}),
              Typed("xsd:int", {"mcp", "axst", "lsm", "epc", "digi", "digo", "ifs", "scratch-0",
                                "scratch-1", "scratch-2", "scratch-3"})}));
    zmut5api__ROSIX rosi;
    // A null pointer member writes no element, so the revision needs some text to appear in the
    // list at all.
    rosi.revision = const_cast<char*>("R");
    EXPECT_EQ(Members(soap_out_zmut5api__ROSIX, rosi, "zmut5api:ROSIX"),
              Join({Typed("xsd:string", {"revision"}),
                    Typed("xsd:int", {"NumberAxis", "SysFileLoaded"})}));
    EXPECT_EQ(
        Members(soap_out_zmut5api__FilterParams, zmut5api__FilterParams{}, "zmut5api:FilterParams"),
        Typed("xsd:double", {"kp", "ki", "kd", "kpl", "kfca", "kfcv"}));
    EXPECT_EQ(Members(soap_out_zmut5api__ResultZmut5Open, zmut5api__ResultZmut5Open{},
                      "zmut5api:ResultZmut5Open"),
              Join({Typed("xsd:long", {"hndl"}), Typed("xsd:int", {"result"})}));
    zmut5api__ResultInitZmuSystem init;
    zmut5api__TSRPX one;
    // The array refers to the local structure by address and doesn't own it, so that structure
    // must live until the output has been written.
    init.tsrp = ResultTsrpArray{&one, 1};
    const auto init_members =
        Members(soap_out_zmut5api__ResultInitZmuSystem, init, "zmut5api:ResultInitZmuSystem");
    ASSERT_GE(init_members.size(), 2u);
    EXPECT_EQ(init_members[0], "tsrp:SOAP-ENC:Array");
    EXPECT_EQ(init_members[1], "item:zmut5api:TSRPX");
    // Counted from the end, so the members of the array's item between don't matter. The number of
    // axes and the system file flag belong to the nested rosi; its revision isn't set here, so
    // nothing stands between rosi and them.
    EXPECT_EQ(std::vector<std::string>(init_members.end() - 5, init_members.end()),
              Join({{"rosi:zmut5api:ROSIX"},
                    Typed("xsd:int", {"NumberAxis", "SysFileLoaded", "BoardType", "result"})}));
    unsigned char b = 1;
    zmut5api__ResultFread fread;
    // The buffer is one element with its bytes as content: the expected list has no child element
    // for the byte.
    fread.buffer = ByteArray{&b, 1};
    EXPECT_EQ(Members(soap_out_zmut5api__ResultFread, fread, "zmut5api:ResultFread"),
              Join({{"buffer:xsd:unsignedByte"}, Typed("xsd:long", {"result"})}));
    EXPECT_EQ(Members(soap_out_zmut5api__DirEntryDetails, zmut5api__DirEntryDetails{},
                      "zmut5api:DirEntryDetails"),
              Typed("xsd:int",
                    {"st-dev", "st-ino", "st-mode", "st-nlink", "st-uid", "st-gid", "st-rdev",
                     "st-size", "st-blksize", "st-blocks", "st-atime", "st-mtime", "st-ctime"}));
    zmut5api__DirEntryDetails details;
    // The second node is declared first because the first one points to it. It has neither details
    // nor a successor, so it adds only its file name to the output.
    zmut5api__DirNode second{const_cast<char*>("b"), nullptr, nullptr};
    zmut5api__DirNode first{const_cast<char*>("a"), &details, &second};
    ResultDirectoryList list{3, &first};
    const auto dir = Members(soap_out_ResultDirectoryList, list, nullptr);
    // The 19 come from error, dirnode, FileName and EntryDetails (4), the 13 detail fields, and
    // next with its FileName (2). That puts the fields at 4 to 16 and next at 17. The test stops
    // here on another size, since the lines below index up to 18.
    ASSERT_EQ(dir.size(), 19u);
    EXPECT_EQ(dir[0], "error");  // no type attribute
    EXPECT_EQ(dir[1], "dirnode:zmut5api:DirNode");
    EXPECT_EQ(dir[2], "FileName:xsd:string");
    EXPECT_EQ(dir[3], "EntryDetails:zmut5api:DirEntryDetails");
    EXPECT_EQ(dir[17], "next:zmut5api:DirNode");
    EXPECT_EQ(dir[18], "FileName:xsd:string");
    EXPECT_TRUE(
        Members(soap_out_zmut5api__NoResponse, zmut5api__NoResponse{}, "zmut5api:NoResponse")
            .empty());
}

TEST(Statuses, EngineStatusesTranslateToTheCallRulesNumbers) {
    // A few engine statuses with the numbers of the call rules' status table.
    const std::pair<int, int> expected[] = {
        {SOAP_OK, 0},
        {SOAP_EOF, -1},
        {SOAP_CLI_FAULT, 1},
        {SOAP_SVR_FAULT, 2},
        {SOAP_TAG_MISMATCH, 3},
        {SOAP_TYPE, 4},
        {SOAP_SYNTAX_ERROR, 5},
        {SOAP_IOB, 7},
        {SOAP_MUSTUNDERSTAND, 8},
        {SOAP_FAULT, 12},
        {SOAP_EOM, 15},
        {SOAP_DUPLICATE_ID, 17},
        {SOAP_MISSING_ID, 18},
        {SOAP_HREF, 19},
        {SOAP_TCP_ERROR, 20},
        {SOAP_VERSIONMISMATCH, 26},
        // HTTP statuses other than 200, 400 and 500 stand as they are.
        {202, 202},
        {404, 404},
        {599, 599}};
    // The pairs are written out by hand and so check the translation independently; the loop over
    // StatusTable after it can only show that the table is consistent with itself and within its
    // range.
    for (const auto& [engine, library] : expected)
        EXPECT_EQ(ToCallStatus(engine), library) << engine;
    // Every row gives a number of that table: -1 to 29, or an HTTP status that carries no SOAP
    // body.
    for (const StatusRow& row : StatusTable()) {
        // 200, 400 and 500 are left out of the HTTP range, so a row that gives one of these as its
        // result fails the check below.
        const bool http =
            row.status >= 201 && row.status <= 599 && row.status != 400 && row.status != 500;
        EXPECT_TRUE((row.status >= -1 && row.status <= 29) || http)
            << row.engine << " -> " << row.status;
        // Looks each row up through the public function. If one engine status stood in two rows
        // with different results, the lookup could agree with only one of them and the other would
        // fail here.
        EXPECT_EQ(ToCallStatus(row.engine), row.status) << row.engine;
    }
    // A status the engine does not name is fatal, never success.
    EXPECT_EQ(ToCallStatus(600), 11);
    // Together with 600 this tries both sides of the known numbers: one past the highest HTTP
    // status and one below SOAP_EOF, which is -1.
    EXPECT_EQ(ToCallStatus(-2), 11);
}

}  // namespace
}  // namespace zmu::zmut5x

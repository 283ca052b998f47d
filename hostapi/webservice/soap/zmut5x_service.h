// The SOAP service of the controller as the web-service library talks to it: one declaration of
// every type, enumeration and operation, from which soapcpp2 generates the serializers, the client
// proxy `zmut5XapiProxy` (used by the library) and the service skeleton `zmut5XapiService` (used by
// the test service). Element names come from the member names ("_" becomes "-").
//
// The arrays, the byte array and the directory node are declared `extern`: their serializers are
// ours (src/serializers.cpp), because their wire forms are not the engine's own (typed
// "SOAP-ENC:Array" arrays, base64 bytes typed "xsd:unsignedByte", a directory list read without
// recursion).
//
// soapcpp2 reads the //gsoap directives as written: the layout tool leaves this file alone.
// clang-format off

//gsoap zmut5api service name: zmut5Xapi
//gsoap zmut5api service namespace: urn:zmut5X
//gsoap zmut5api service style: rpc
//gsoap zmut5api service encoding: encoded
//gsoap zmut5api service location: http://localhost:10001
//gsoap zmut5api schema namespace: urn:zmut5X

// Object codes of the generic operations.
enum zmut5api__rwBufferObjects {
    exRDCBCNCT, exRDOPTIONINT, exWROPTIONINT, exRDOPTIONDBL, exWROPTIONDBL, exENVSTR
};
enum zmut5api__BufferObjects {
    exCNCTFH, exCNCTS, exCI, exCD, exTXBF, exLPR, exAP, exLRPR, exLDPR, exCBCNCT, exTRU, exOLSR,
    exSCANNERBUFFER, exRDLMCPR, exGETTSKSTR, exZMUSTATUS, exASMSECUREPARAMS
};
enum zmut5api__AsBufferObjects {
    exJA, exJHI, exJR, exMLA, exMLR, exMCA, exMCR, exMHA, exMHR, exSMLR, exSMLA, exSMCA, exSMCR,
    exSMHA, exSMHR, exLPRS, exSCP, exWRELCAMTABLE64, exWRELCAMTABLE32
};
enum zmut5api__AsObjects {
    exCL, exOL, exRA, exSSMS, exSSTPS, exSDELS, exJHL, exJHR, exMS, exJS, exUTROVR
};
enum zmut5api__BitObjects { exAXSTB, exIFSB, exDIGIB, exDIGOB, exAIN };
enum zmut5api__IntObjects {
    exAXST, exDIGO, exDIGI, exMCP, exLSM, exIFS, exEPC, exAZO, exLEDGN, exLEDYL, exLEDRD, exIRQPC,
    exRS, exSTARTCNCT, exSTOPCNCT, exCONTCNCT, exSTEPCNCT, exLPS, exBURNAPLPAR, exCNCTSRCLINENR,
    exCISingle, exSCANNERLSM, exSCANNERBUFFERSIZE, exSCANNERSTATUS, exSIGURG, exSOFTRESET,
    exSTOPOS, exRDTSAMPLE, exGETTSKINFO, exRDPLDVERSION, exRDOSVERSION, exGETNUMDIGIO, exMODEREG,
    exOPCODETOLINKMTX, exERRORREG
};
enum zmut5api__DblObjects {
    exJAC, exJVL, exJTVL, exHAC, exHVL, exDV, exRP, exRPD, exDP, exDPD, exTP, exLP, exLPNDX, exAUX,
    exSHP, exJOVR, exTROVR, exIPW, exMPE, exSLL, exSLR, exSDEC, exGF, exCDSingle, exJERKREL, exSZP,
    exSZPA, exSZPR, exRV, exTPD, exRDPTP, exMDVEL, exEFFRADIUS, exSLSP, exDPOFFSET, exDVOFFSET,
    exGFAUX, exZEROOFFSET
};

// The axis record on the wire, field for field.
struct zmut5api__TSRPX {
    int an;
    double kp; double ki; double kd; double kpl; double kfca; double kfcv;
    double jac; double jvl; double jtvl; double jovr; double hac; double hvl;
    double rp; double dp; double tp; double dv; double lp; double aux;
    double sll; double slr; double ipw; double mpe; double sdec; double gf;
    int mcp; int axst; int lsm; int epc; int digi; int digo; int ifs;
    int scratch_0; int scratch_1; int scratch_2; int scratch_3;
};

// The OS information block.
struct zmut5api__ROSIX {
    char *revision;
    int NumberAxis;
    int SysFileLoaded;
};

// The six filter gains of one axis.
struct zmut5api__FilterParams {
    double kp; double ki; double kd; double kpl; double kfca; double kfcv;
};

// SOAP-encoded arrays: items and count, no offset.
extern typedef struct ResultTsrpArray_ {
    struct zmut5api__TSRPX *items;
    int count;
} ResultTsrpArray;
extern typedef struct IntegerArray_ {
    int *items;
    int count;
} IntegerArray;
extern typedef struct DoubleArray_ {
    double *items;
    int count;
} DoubleArray;
// Bytes carried as one base64 text.
extern typedef struct ByteArray_ {
    unsigned char *bytes;
    int length;
} ByteArray;

struct zmut5api__ResultZmut5Open {
    LONG64 hndl;
    int result;
};

struct zmut5api__ResultInitZmuSystem {
    ResultTsrpArray tsrp;
    struct zmut5api__ROSIX rosi;
    int BoardType;
    int result;
};

struct zmut5api__ResultFread {
    ByteArray buffer;
    LONG64 result;
};

// The status record of a file on the controller. The trailing "_" keeps the members clear of the
// C library's macros of the same names (the element names leave it out: "st-atime").
struct zmut5api__DirEntryDetails {
    int st_dev_; int st_ino_; int st_mode_; int st_nlink_; int st_uid_; int st_gid_; int st_rdev_;
    int st_size_; int st_blksize_; int st_blocks_; int st_atime_; int st_mtime_; int st_ctime_;
};

// One entry of a directory list; each entry's "next" element holds the following entry.
extern typedef struct zmut5api__DirNode_ {
    char *FileName;
    struct zmut5api__DirEntryDetails *EntryDetails;
    struct zmut5api__DirNode_ *next;
} zmut5api__DirNode;

// A directory list or a file status: "error" carries no type attribute.
extern typedef struct ResultDirectoryList_ {
    int error;
    zmut5api__DirNode *dirnode;
} ResultDirectoryList;

// The answer of every operation that returns nothing.
struct zmut5api__NoResponse { };

// Response elements of the operations that return a structure.
struct zmut5api__doZmut5OpenResult { struct zmut5api__ResultZmut5Open result; };
struct zmut5api__doInitZmuSystemResponse { struct zmut5api__ResultInitZmuSystem result; };
struct zmut5api__dordf { struct zmut5api__FilterParams result; };
struct zmut5api__doreadBuffer { ByteArray result; };
struct zmut5api__dorwBuffer { ByteArray result; };
struct zmut5api__doResultFread { struct zmut5api__ResultFread result; };
struct zmut5api__doResultFgets { struct zmut5api__ResultFread result; };
struct zmut5api__doResultreaddirX { ResultDirectoryList result; };
struct zmut5api__doResultfstatX { ResultDirectoryList result; };

// The operations, in the service's order.
int zmut5api__ZmuT5Open(char *DeviceFileName, struct zmut5api__doZmut5OpenResult &result);
int zmut5api__InitZmuSystem(LONG64 hndl, char *SystemFileName,
                            struct zmut5api__doInitZmuSystemResponse &result);
int zmut5api__rdf(LONG64 hndl, int an, struct zmut5api__dordf &result);
int zmut5api__readBuffer(LONG64 hndl, enum zmut5api__BufferObjects object, int param,
                         struct zmut5api__doreadBuffer &result);
int zmut5api__rwBuffer(LONG64 hndl, enum zmut5api__rwBufferObjects object, ByteArray *param,
                       struct zmut5api__dorwBuffer &result);
int zmut5api__ZmuT5Close(LONG64 hndl, int &result);
int zmut5api__ZmuT5CheckOSRunning(LONG64 hndl, double TimeoutSeconds, int &result);
int zmut5api__BootFile(LONG64 hndl, char *BootFileName, int &result);
int zmut5api__uf(LONG64 hndl, int an, struct zmut5api__FilterParams filter,
                 struct zmut5api__NoResponse &out);
int zmut5api__ssf(LONG64 hndl, int an, int command, double val, struct zmut5api__NoResponse &out);
int zmut5api__rdbitobject(LONG64 hndl, enum zmut5api__BitObjects object, int an, int bitnr,
                          int &val);
int zmut5api__wrbitobject(LONG64 hndl, enum zmut5api__BitObjects object, int an, int bitnr,
                          int val, struct zmut5api__NoResponse &out);
int zmut5api__rdintobject(LONG64 hndl, enum zmut5api__IntObjects object, int an, int &val);
int zmut5api__wrintobject(LONG64 hndl, enum zmut5api__IntObjects object, int an, int val,
                          struct zmut5api__NoResponse &out);
int zmut5api__rddblobject(LONG64 hndl, enum zmut5api__DblObjects object, int an, double &val);
int zmut5api__wrdblobject(LONG64 hndl, enum zmut5api__DblObjects object, int an, double val,
                          struct zmut5api__NoResponse &out);
int zmut5api__fAs(LONG64 hndl, enum zmut5api__AsObjects function, IntegerArray *asx,
                  struct zmut5api__NoResponse &out);
int zmut5api__fAsBuffer(LONG64 hndl, enum zmut5api__AsBufferObjects function, IntegerArray *asx,
                        ByteArray *buffer, struct zmut5api__NoResponse &out);
int zmut5api__writeBuffer(LONG64 hndl, enum zmut5api__BufferObjects function, ByteArray *buffer,
                          int &result);
int zmut5api__fopenX(char *filename, char *mode, LONG64 &result);
int zmut5api__fcloseX(LONG64 stream, int &result);
int zmut5api__fremoveX(char *filename, int &result);
int zmut5api__fwriteX(LONG64 stream, int size, int n, ByteArray *buffer, LONG64 &result);
int zmut5api__freadX(LONG64 stream, int size, int n, struct zmut5api__doResultFread &result);
int zmut5api__fgetsX(LONG64 stream, int size, struct zmut5api__doResultFgets &result);
int zmut5api__ftellX(LONG64 stream, LONG64 &result);
int zmut5api__fseekX(LONG64 stream, LONG64 offset, int whence, LONG64 &result);
int zmut5api__readdirX(char *dirname, struct zmut5api__doResultreaddirX &result);
int zmut5api__lstatX(char *filename, struct zmut5api__doResultfstatX &result);

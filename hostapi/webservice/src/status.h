// The status numbers of the web-service calls. The engine numbers its statuses otherwise; one
// table translates every engine status into the number that the call frame counts, reports to
// the error routine and hands to the exports.
#pragma once

#include <cstdint>
#include <span>

namespace zmu::zmut5x {

// The statuses the library reports (beside 0 and the HTTP statuses 201..599).
enum CallStatus : std::int32_t {
    kStatusOk = 0,
    kStatusNoInput = -1,        // connection closed, or a socket read or write failed or timed out
    kStatusClientFault = 1,     // fault "SOAP-ENV:Client" or "SOAP-ENV:Sender"
    kStatusServerFault = 2,     // fault "SOAP-ENV:Server" or "SOAP-ENV:Receiver"
    kStatusTagMismatch = 3,     // another element than the expected one, and no fault
    kStatusType = 4,            // xsi:type or array item type not the expected one
    kStatusSyntax = 5,          // XML not well-formed
    kStatusNoTag = 6,           // an element expected, none found
    kStatusIndex = 7,           // array index or offset beyond the array
    kStatusMustUnderstand = 8,  // mustUnderstand not handled, or such a fault
    kStatusNamespace = 9,       // namespace URI not in the namespace table
    kStatusObjectMismatch = 10,
    kStatusFatal = 11,
    kStatusFault = 12,  // a fault with another code
    kStatusNoMethod = 13,
    kStatusGetMethod = 14,    // an HTTP request where a response was expected
    kStatusOutOfMemory = 15,  // also: a reply beyond the library's bounds; no call context
    kStatusNull = 16,
    kStatusDuplicateId = 17,
    kStatusMissingId = 18,
    kStatusHref = 19,
    kStatusTcp = 20,  // host not resolved, socket not made, refused, connect time-out
    kStatusHttp = 21,
    kStatusSsl = 22,
    kStatusCompression = 23,
    kStatusDimeFormat = 24,
    kStatusDimeEnd = 25,
    kStatusVersionMismatch = 26,  // fault "SOAP-ENV:VersionMismatch", or not a SOAP message
    kStatusDimeVersion = 27,
    kStatusPlugin = 28,
    kStatusEncoding = 29,
};

struct StatusRow {
    int engine;
    std::int32_t status;
};

// The translation table, one row per engine status that the engine can report.
std::span<const StatusRow> StatusTable();

// The library's status of an engine status: the row's, an HTTP status (201..599) as it is, and
// kStatusFatal for an engine status without a row.
std::int32_t ToCallStatus(int engine_status);

}  // namespace zmu::zmut5x

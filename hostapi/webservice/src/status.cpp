/*
 * Turns the engine's error numbers into the library's own call statuses by a linear search through
 * one constant table. The table folds many engine errors into one status, and ToCallStatus adds
 * two rules for numbers without a row: an HTTP status from 201 to 599 passes through, and the rest
 * become kStatusFatal. StatusTable hands out the same rows, so a reader of the table and the
 * translation cannot disagree.
 */
#include "status.h"

#include "stdsoap2.h"

namespace zmu::zmut5x {

namespace {

// Several engine numbers may share a status, but the search stops at the first row that matches,
// so a second row for the same engine number would have no effect.
constexpr StatusRow kRows[] = {
    {SOAP_OK, kStatusOk},
    {SOAP_EOF, kStatusNoInput},
    {SOAP_CLI_FAULT, kStatusClientFault},
    {SOAP_SVR_FAULT, kStatusServerFault},
    {SOAP_TAG_MISMATCH, kStatusTagMismatch},
    {SOAP_TYPE, kStatusType},
    {SOAP_SYNTAX_ERROR, kStatusSyntax},
    {SOAP_NO_TAG, kStatusNoTag},
    {SOAP_IOB, kStatusIndex},
    {SOAP_MUSTUNDERSTAND, kStatusMustUnderstand},
    {SOAP_NAMESPACE, kStatusNamespace},
    {SOAP_USER_ERROR, kStatusObjectMismatch},
    {SOAP_FATAL_ERROR, kStatusFatal},
    {SOAP_FAULT, kStatusFault},
    {SOAP_NO_METHOD, kStatusNoMethod},
    {SOAP_NO_DATA, kStatusNoTag},
    {SOAP_GET_METHOD, kStatusGetMethod},
    {SOAP_PUT_METHOD, kStatusGetMethod},
    {SOAP_PATCH_METHOD, kStatusGetMethod},
    {SOAP_DEL_METHOD, kStatusGetMethod},
    {SOAP_HTTP_METHOD, kStatusGetMethod},
    {SOAP_EOM, kStatusOutOfMemory},
    {SOAP_MOE, kStatusFatal},
    {SOAP_HDR, kStatusMustUnderstand},
    {SOAP_NULL, kStatusNull},
    {SOAP_DUPLICATE_ID, kStatusDuplicateId},
    {SOAP_MISSING_ID, kStatusMissingId},
    {SOAP_HREF, kStatusHref},
    {SOAP_UDP_ERROR, kStatusTcp},
    {SOAP_TCP_ERROR, kStatusTcp},
    {SOAP_HTTP_ERROR, kStatusHttp},
    {SOAP_SSL_ERROR, kStatusSsl},
    {SOAP_ZLIB_ERROR, kStatusCompression},
    {SOAP_DIME_ERROR, kStatusDimeFormat},
    {SOAP_DIME_HREF, kStatusDimeFormat},
    {SOAP_DIME_MISMATCH, kStatusDimeVersion},
    {SOAP_DIME_END, kStatusDimeEnd},
    {SOAP_MIME_ERROR, kStatusDimeFormat},
    {SOAP_MIME_HREF, kStatusDimeFormat},
    {SOAP_MIME_END, kStatusDimeEnd},
    {SOAP_VERSIONMISMATCH, kStatusVersionMismatch},
    {SOAP_PLUGIN_ERROR, kStatusPlugin},
    {SOAP_DATAENCODINGUNKNOWN, kStatusEncoding},
    // Validation statuses (the library never asks for strict validation).
    {SOAP_REQUIRED, kStatusType},
    {SOAP_PROHIBITED, kStatusType},
    {SOAP_OCCURS, kStatusType},
    {SOAP_PATTERN, kStatusType},
    {SOAP_FIXED, kStatusType},
    {SOAP_EMPTY, kStatusType},
    // The reply bounds: a message, string or nesting beyond them.
    {SOAP_LENGTH, kStatusOutOfMemory},
    {SOAP_LEVEL, kStatusOutOfMemory},
    {SOAP_FD_EXCEEDED, kStatusTcp},
    {SOAP_UTF_ERROR, kStatusSyntax},
    {SOAP_NTLM_ERROR, kStatusHttp},
    {SOAP_END_TAG, kStatusSyntax},
    {SOAP_ERR, kStatusFatal},
    // A reply of HTTP status 200, 400 or 500 whose body is no SOAP message.
    {200, kStatusVersionMismatch},
    {400, kStatusVersionMismatch},
    {500, kStatusVersionMismatch},
};

}  // namespace

// The span points at constant data with static storage, so it stays valid for the whole run.
std::span<const StatusRow> StatusTable() {
    return kRows;
}

std::int32_t ToCallStatus(int engine_status) {
    for (const StatusRow& row : kRows)
        if (row.engine == engine_status) return row.status;
    // Runs after the table, so 400 and 500 have already become kStatusVersionMismatch, while 404
    // has no row and is returned as 404.
    if (engine_status >= 201 && engine_status <= 599) return engine_status;
    return kStatusFatal;
}

}  // namespace zmu::zmut5x

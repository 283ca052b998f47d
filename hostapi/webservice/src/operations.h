// The service's 29 operations as rows, in the service's order: the request element with its
// fields in the order of the operation's parameters, and the response element with the form in
// which its reply reaches the caller:
//   - a structure response: the whole response element is the reply (`Reply` is its type);
//   - a value response: the element holds one value, which is the reply (`kMember` names it).
// The proxy (proxy.h) runs every operation from its row; a new operation is a new row.
#pragma once

#include <tuple>
#include <type_traits>
#include <utility>

#include "soapH.h"

namespace zmu::zmut5x {

// The row of the operation whose request structure is `Request`.
template <class Request>
struct Operation;

// The request half of a row: element name, serializers, fields.
#define ZMUT5X_REQUEST(op, ...)                                       \
    using R = zmut5api__##op;                                         \
    static constexpr const char* kRequest = "zmut5api:" #op;          \
    static constexpr auto kSerialize = soap_serialize_zmut5api__##op; \
    static constexpr auto kPut = soap_put_zmut5api__##op;             \
    static constexpr auto kFields = std::make_tuple(__VA_ARGS__)

// An operation whose response element is the reply.
#define ZMUT5X_STRUCTURE(op, response, ...)                                 \
    template <>                                                             \
    struct Operation<zmut5api__##op> {                                      \
        ZMUT5X_REQUEST(op, __VA_ARGS__);                                    \
        using Reply = zmut5api__##response;                                 \
        static constexpr const char* kResponse = "zmut5api:" #response;     \
        static constexpr auto kDefault = soap_default_zmut5api__##response; \
        static constexpr auto kGet = soap_get_zmut5api__##response;         \
    }

// An operation whose response element carries one value (`member`), which is the reply.
#define ZMUT5X_VALUE(op, member, ...)                                                  \
    template <>                                                                        \
    struct Operation<zmut5api__##op> {                                                 \
        ZMUT5X_REQUEST(op, __VA_ARGS__);                                               \
        using Response = zmut5api__##op##Response;                                     \
        using Reply = std::remove_cvref_t<decltype(std::declval<Response&>().member)>; \
        static constexpr const char* kResponse = "zmut5api:" #op "Response";           \
        static constexpr auto kGet = soap_get_zmut5api__##op##Response;                \
        static constexpr auto kMember = &Response::member;                             \
    }

ZMUT5X_STRUCTURE(ZmuT5Open, doZmut5OpenResult, &R::DeviceFileName);
ZMUT5X_STRUCTURE(InitZmuSystem, doInitZmuSystemResponse, &R::hndl, &R::SystemFileName);
ZMUT5X_STRUCTURE(rdf, dordf, &R::hndl, &R::an);
ZMUT5X_STRUCTURE(readBuffer, doreadBuffer, &R::hndl, &R::object, &R::param);
ZMUT5X_STRUCTURE(rwBuffer, dorwBuffer, &R::hndl, &R::object, &R::param);
ZMUT5X_VALUE(ZmuT5Close, result, &R::hndl);
ZMUT5X_VALUE(ZmuT5CheckOSRunning, result, &R::hndl, &R::TimeoutSeconds);
ZMUT5X_VALUE(BootFile, result, &R::hndl, &R::BootFileName);
ZMUT5X_STRUCTURE(uf, NoResponse, &R::hndl, &R::an, &R::filter);
ZMUT5X_STRUCTURE(ssf, NoResponse, &R::hndl, &R::an, &R::command, &R::val);
ZMUT5X_VALUE(rdbitobject, val, &R::hndl, &R::object, &R::an, &R::bitnr);
ZMUT5X_STRUCTURE(wrbitobject, NoResponse, &R::hndl, &R::object, &R::an, &R::bitnr, &R::val);
ZMUT5X_VALUE(rdintobject, val, &R::hndl, &R::object, &R::an);
ZMUT5X_STRUCTURE(wrintobject, NoResponse, &R::hndl, &R::object, &R::an, &R::val);
ZMUT5X_VALUE(rddblobject, val, &R::hndl, &R::object, &R::an);
ZMUT5X_STRUCTURE(wrdblobject, NoResponse, &R::hndl, &R::object, &R::an, &R::val);
ZMUT5X_STRUCTURE(fAs, NoResponse, &R::hndl, &R::function, &R::asx);
ZMUT5X_STRUCTURE(fAsBuffer, NoResponse, &R::hndl, &R::function, &R::asx, &R::buffer);
ZMUT5X_VALUE(writeBuffer, result, &R::hndl, &R::function, &R::buffer);
ZMUT5X_VALUE(fopenX, result, &R::filename, &R::mode);
ZMUT5X_VALUE(fcloseX, result, &R::stream);
ZMUT5X_VALUE(fremoveX, result, &R::filename);
ZMUT5X_VALUE(fwriteX, result, &R::stream, &R::size, &R::n, &R::buffer);
ZMUT5X_STRUCTURE(freadX, doResultFread, &R::stream, &R::size, &R::n);
ZMUT5X_STRUCTURE(fgetsX, doResultFgets, &R::stream, &R::size);
ZMUT5X_VALUE(ftellX, result, &R::stream);
ZMUT5X_VALUE(fseekX, result, &R::stream, &R::offset, &R::whence);
ZMUT5X_STRUCTURE(readdirX, doResultreaddirX, &R::dirname);
ZMUT5X_STRUCTURE(lstatX, doResultfstatX, &R::filename);

#undef ZMUT5X_VALUE
#undef ZMUT5X_STRUCTURE
#undef ZMUT5X_REQUEST

// True for the rows whose response carries one value.
template <class Row>
concept ValueResponse = requires {
    Row::kMember;
};

}  // namespace zmu::zmut5x

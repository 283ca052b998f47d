// Task and variable commands: task control and information, the task texts and the controller's
// message text, the common buffers of the tasks, the common variables CI and CD, and the store
// of the application parameters in the board flash.
//
// Every length the controller answers is bounded by the caller's buffer before anything is
// copied, and nothing is copied after a failed wait; a task's common buffer reached through the
// window is bounded by the window. Variable indices are checked (0..999) before a caller's array
// or the CI and CD areas are touched.
#include <atomic>
#include <cstring>

#include "commands.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/mxidev.h"
#include "zmu/wire/status.h"
#include "zmut5.h"

using namespace zmu::zmut5;
namespace wire = zmu::wire;
namespace cmd = zmu::wire::cmd;

namespace {

static_assert(ZMUT5_COMMON_VARIABLES == wire::kMxiUserVariables);

bool IsVariable(std::int32_t index) {
    return index >= 0 && index < ZMUT5_COMMON_VARIABLES;
}

// rdci and rdcd take 100 and 1000 as counts from variable 0; 0 for a single index.
std::int32_t CountOf(std::int32_t index) {
    return index == 100 || index == 1000 ? index : 0;
}

template <class T>
T LoadVariable(T* area, std::int32_t index) {
    return std::atomic_ref<T>(area[index]).load(std::memory_order_relaxed);
}

template <class T>
void StoreVariable(T* area, std::int32_t index, T value) {
    std::atomic_ref<T>(area[index]).store(value, std::memory_order_relaxed);
}

// Copies the variables that `index` names from `area` into the caller's array.
template <class T>
void CopyVariables(T* area, std::int32_t index, T* values) {
    const std::int32_t count = CountOf(index);
    if (count == 0) {
        values[index] = LoadVariable(area, index);
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) values[i] = LoadVariable(area, i);
}

// The variable area of a card: CI or CD, null while it is not mapped.
template <class T>
T* VariableArea(const PciCard& card);
template <>
std::int32_t* VariableArea<std::int32_t>(const PciCard& card) {
    return card.directory().ci();
}
template <>
double* VariableArea<double>(const PciCard& card) {
    return card.directory().cd();
}

// wrci and wrcd: straight into the mapped area under the card mutex, else the command. A card
// whose controller stopped answering (its commands time out) is no place to store: the mapped
// area outlives the controller.
template <class T>
std::int32_t WriteVariable(CardRef card, std::int32_t index, T* values, std::int32_t op) {
    if (values == nullptr || !IsVariable(index)) return kStatusRefused;
    const auto c = CardAt(card.index);
    T* area = c ? VariableArea<T>(*c) : nullptr;
    if (area == nullptr) return Command(card, SendKind::N, op, Returns::ran, index, values[index]);
    if (c->link().Failed()) return wire::kMailboxResultTimeout;
    CardLock lock(card.index);
    if (!lock.held()) return wire::kMailboxResultTimeout;
    StoreVariable(area, index, values[index]);
    return 1;
}

std::int32_t TaskControl(CardRef card, std::int32_t op, std::int32_t task) {
    return Command(card, SendKind::W, op, Returns::ran, task);
}

// ---- Common buffer ----------------------------------------------------------------------------

// A transfer of up to ZMUT5_CBUF_MAILBOX_MAX bytes through the mailbox (62, 63).
std::int32_t MailboxTransfer(Transaction& t, std::int32_t count, void* data, bool write) {
    const auto bytes = static_cast<std::size_t>(count > 0 ? count : 0);
    if (write) t.PutBlock(data, bytes, 8);
    const std::int32_t wait = t.Send(SendKind::W, write ? cmd::wrcbcnct : cmd::rdcbcnct);
    std::int32_t status = 0;
    if (!t.Get(status)) return wait != 0 ? wait : kStatusRefused;
    if (!write && status == 0 && !t.GetBlock(data, bytes, 8)) return kStatusRefused;
    return status;
}

// A larger transfer: the controller names its buffer's offset (2097) and the bytes move through
// the window, bounded by it.
std::int32_t WindowTransfer(CardRef card, Transaction& t, std::int32_t count, void* data,
                            bool write) {
    constexpr std::int32_t kNoWindow = 4;
    const AppWindow w = AppWindowOf(card);
    if (!w) return kNoWindow;
    const std::int32_t wait = t.Send(SendKind::W, cmd::cbcnctaddr);
    std::int32_t status = 0;
    if (!t.Get(status)) return wait != 0 ? wait : kStatusRefused;
    if (status != 0) return status;
    std::int32_t address = 0;
    if (!t.Get(address)) return kNoWindow;
    const WindowRange r = PlaceInWindow(w, static_cast<std::uint32_t>(address), count);
    if (r.place != WindowPlace::ok) return kNoWindow;
    std::byte* buffer = w.ram.data() + r.offset;
    if (write)
        std::memcpy(buffer, data, static_cast<std::size_t>(count));
    else
        std::memcpy(data, buffer, static_cast<std::size_t>(count));
    return 0;
}

std::int32_t CommonBuffer(CardRef card, ZmuCommonBufferRequest* request, bool write) {
    if (request == nullptr) return kStatusRefused;
    const std::int32_t task = request->task;
    const std::int32_t count = request->count;
    void* const data = request->data;
    if (count > 0 && data == nullptr) return kStatusRefused;
    Transaction t(card);
    t.Put(task);
    t.Put(count);
    if (count <= ZMUT5_CBUF_MAILBOX_MAX) return MailboxTransfer(t, count, data, write);
    return WindowTransfer(card, t, count, data, write);
}

}  // namespace

// ---- Task control and information -------------------------------------------------------------

int32_t api::startcnct(CardRef card, int32_t task) {
    return TaskControl(card, cmd::startcnct, task);
}
int32_t api::stopcnct(CardRef card, int32_t task) {
    return TaskControl(card, cmd::stopcnct, task);
}
int32_t api::contcnct(CardRef card, int32_t task) {
    return TaskControl(card, cmd::contcnct, task);
}
int32_t api::stepcnct(CardRef card, int32_t task) {
    return TaskControl(card, cmd::stepcnct, task);
}

int32_t api::rdcncts(CardRef card, int32_t task, void* status) {
    if (status == nullptr) return kStatusRefused;
    Transaction t(card);
    t.Put(task);
    t.Send(SendKind::W, cmd::rdcncts);
    ReadOrClear(t, status, sizeof(ZmuTaskStatus), 4);
    return t.Result();
}

int32_t api::getcnctsrclinenr(CardRef card, int32_t task, int32_t* line) {
    return Read(card, line, SendKind::W, cmd::getcnctsrclinenr, OnFailure::zero, Returns::ran,
                TaskOrZero(task));
}

int32_t api::getcnctfh(CardRef card, int32_t task, char* header) {
    if (header == nullptr) return kStatusRefused;
    Transaction t(card);
    t.Put(TaskOrZero(task));
    t.Send(SendKind::W, cmd::getcnctfh);
    ReadOrClear(t, header, ZMUT5_TASK_FILE_HEADER, 1);
    return t.Result();
}

int32_t api::gettskstr(CardRef card, int32_t task, char* text, int32_t size) {
    if (text == nullptr) return 0;
    Transaction t(card);
    t.Put(task);
    t.Put(size);
    t.Send(SendKind::W, cmd::gettskstr);
    return ReadText(t, text, size, ZMUT5_MSGSTR_SIZE);
}

int32_t api::getmsgstr(CardRef card, int32_t index, char* text) {
    if (text == nullptr) return 0;
    Transaction t(card);
    t.Put(AxisOrZero(index));
    t.Send(SendKind::W, cmd::getmsgstr);
    return ReadText(t, text, ZMUT5_MSGSTR_SIZE, ZMUT5_MSGSTR_SIZE);
}

// ---- Common buffer ----------------------------------------------------------------------------

int32_t api::rdcbcnct(CardRef card, ZmuCommonBufferRequest* request) {
    return CommonBuffer(card, request, false);
}
int32_t api::wrcbcnct(CardRef card, ZmuCommonBufferRequest* request) {
    return CommonBuffer(card, request, true);
}

// ---- Common variables -------------------------------------------------------------------------

int32_t api::rdci(CardRef card, int32_t index, int32_t* values) {
    if (values == nullptr || (CountOf(index) == 0 && !IsVariable(index))) return kStatusRefused;
    const auto c = CardAt(card.index);
    std::int32_t* ci = c ? c->directory().ci() : nullptr;
    if (ci == nullptr) return wire::kInitNoMailbox;
    if (c->link().Failed())
        return wire::kMailboxResultTimeout;  // the values of a controller that stopped
    CopyVariables(ci, index, values);
    return 1;
}

int32_t api::rdcd(CardRef card, int32_t index, double* values) {
    if (values == nullptr || (CountOf(index) == 0 && !IsVariable(index))) return kStatusRefused;
    const auto c = CardAt(card.index);
    double* cd = c ? c->directory().cd() : nullptr;
    if (cd == nullptr) return wire::kInitNoMailbox;
    if (c->link().Failed()) return wire::kMailboxResultTimeout;
    CardLock lock(card.index);
    if (!lock.held()) return wire::kMailboxResultTimeout;
    CopyVariables(cd, index, values);
    return 1;
}

int32_t api::wrci(CardRef card, int32_t index, int32_t* values) {
    return WriteVariable(card, index, values, cmd::wrci);
}
int32_t api::wrcd(CardRef card, int32_t index, double* values) {
    return WriteVariable(card, index, values, cmd::wrcd);
}

int32_t api::wrci_(CardRef card, int32_t index, int32_t* values) {
    if (values == nullptr || !IsVariable(index)) return kStatusRefused;
    return Command(card, SendKind::N, cmd::wrci, Returns::ran, index, values[index]);
}

int32_t api::ClearCI(CardRef card, int32_t index) {
    return Command(card, SendKind::N, cmd::ClearCI, Returns::ran, index, std::int32_t{0});
}

int32_t api::ClearCI99(CardRef card) {
    return Command(card, SendKind::N, cmd::ClearCI99, Returns::ran, std::int32_t{99},
                   std::int32_t{0});
}

// ---- Flash ------------------------------------------------------------------------------------

int32_t api::burnaplpar(CardRef card, int32_t value) {
    if (value != 0) return 1;  // nothing to store, and not reported
    return Command(card, SendKind::W, cmd::burnaplpar, Returns::ran);
}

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

bool IsVariable(std::int32_t index) { return index >= 0 && index < ZMUT5_COMMON_VARIABLES; }

// rdci and rdcd take 100 and 1000 as counts from variable 0; 0 for a single index.
std::int32_t CountOf(std::int32_t index) { return index == 100 || index == 1000 ? index : 0; }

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

// The variable area of the selected card: CI or CD, null while it is not mapped.
template <class T>
T* VariableArea(const PciCard& card);
template <>
std::int32_t* VariableArea<std::int32_t>(const PciCard& card) { return card.ci(); }
template <>
double* VariableArea<double>(const PciCard& card) { return card.cd(); }

// wrci and wrcd: straight into the mapped area under the card mutex, else the command.
template <class T>
std::int32_t WriteVariable(std::int32_t index, T* values, std::int32_t op) {
    if (values == nullptr || !IsVariable(index)) return kStatusRefused;
    const std::int32_t card = SelectedCardIndex();
    const auto c = CardAt(card);
    T* area = c ? VariableArea<T>(*c) : nullptr;
    if (area == nullptr) return Command(SendKind::N, op, Returns::ran, index, values[index]);
    CardLock lock(card);
    if (!lock.held()) return wire::kMailboxResultTimeout;
    StoreVariable(area, index, values[index]);
    return 1;
}

std::int32_t TaskControl(std::int32_t op, std::int32_t task) {
    return Command(SendKind::W, op, Returns::ran, task);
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
std::int32_t WindowTransfer(Transaction& t, std::int32_t count, void* data, bool write) {
    constexpr std::int32_t kNoWindow = 4;
    const AppWindow w = SelectedAppWindow();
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

std::int32_t CommonBuffer(ZmuCommonBufferRequest* request, bool write) {
    if (request == nullptr) return kStatusRefused;
    const std::int32_t task = request->task;
    const std::int32_t count = request->count;
    void* const data = request->data;
    if (count > 0 && data == nullptr) return kStatusRefused;
    Transaction t(SelectedCardIndex());
    t.Put(task);
    t.Put(count);
    if (count <= ZMUT5_CBUF_MAILBOX_MAX) return MailboxTransfer(t, count, data, write);
    return WindowTransfer(t, count, data, write);
}

}  // namespace

// ---- Task control and information -------------------------------------------------------------

int32_t startcnct(int32_t task) { return TaskControl(cmd::startcnct, task); }
int32_t stopcnct(int32_t task) { return TaskControl(cmd::stopcnct, task); }
int32_t contcnct(int32_t task) { return TaskControl(cmd::contcnct, task); }
int32_t stepcnct(int32_t task) { return TaskControl(cmd::stepcnct, task); }

int32_t rdcncts(int32_t task, void* status) {
    if (status == nullptr) return kStatusRefused;
    Transaction t(SelectedCardIndex());
    t.Put(task);
    t.Send(SendKind::W, cmd::rdcncts);
    ReadOrClear(t, status, sizeof(ZmuTaskStatus), 4);
    return t.Result();
}

int32_t getcnctsrclinenr(int32_t task, int32_t* line) {
    return Read(line, SendKind::W, cmd::getcnctsrclinenr, OnFailure::zero, Returns::ran,
                TaskOrZero(task));
}

int32_t getcnctfh(int32_t task, char* header) {
    if (header == nullptr) return kStatusRefused;
    Transaction t(SelectedCardIndex());
    t.Put(TaskOrZero(task));
    t.Send(SendKind::W, cmd::getcnctfh);
    ReadOrClear(t, header, ZMUT5_TASK_FILE_HEADER, 1);
    return t.Result();
}

int32_t gettskstr(int32_t task, char* text, int32_t size) {
    if (text == nullptr) return 0;
    Transaction t(SelectedCardIndex());
    t.Put(task);
    t.Put(size);
    t.Send(SendKind::W, cmd::gettskstr);
    return ReadText(t, text, size, ZMUT5_MSGSTR_SIZE);
}

int32_t getmsgstr(int32_t index, char* text) {
    if (text == nullptr) return 0;
    Transaction t(SelectedCardIndex());
    t.Put(AxisOrZero(index));
    t.Send(SendKind::W, cmd::getmsgstr);
    return ReadText(t, text, ZMUT5_MSGSTR_SIZE, ZMUT5_MSGSTR_SIZE);
}

// ---- Common buffer ----------------------------------------------------------------------------

int32_t rdcbcnct(ZmuCommonBufferRequest* request) { return CommonBuffer(request, false); }
int32_t wrcbcnct(ZmuCommonBufferRequest* request) { return CommonBuffer(request, true); }

// ---- Common variables -------------------------------------------------------------------------

int32_t rdci(int32_t index, int32_t* values) {
    if (values == nullptr || (CountOf(index) == 0 && !IsVariable(index))) return kStatusRefused;
    const auto c = CardAt(SelectedCardIndex());
    std::int32_t* ci = c ? c->ci() : nullptr;
    if (ci == nullptr) return wire::kInitNoMailbox;
    CopyVariables(ci, index, values);
    return 1;
}

int32_t rdcd(int32_t index, double* values) {
    if (values == nullptr || (CountOf(index) == 0 && !IsVariable(index))) return kStatusRefused;
    const std::int32_t card = SelectedCardIndex();
    const auto c = CardAt(card);
    double* cd = c ? c->cd() : nullptr;
    if (cd == nullptr) return wire::kInitNoMailbox;
    CardLock lock(card);
    if (!lock.held()) return wire::kMailboxResultTimeout;
    CopyVariables(cd, index, values);
    return 1;
}

int32_t wrci(int32_t index, int32_t* values) { return WriteVariable(index, values, cmd::wrci); }
int32_t wrcd(int32_t index, double* values) { return WriteVariable(index, values, cmd::wrcd); }

int32_t wrci_(int32_t index, int32_t* values) {
    if (values == nullptr || !IsVariable(index)) return kStatusRefused;
    return Command(SendKind::N, cmd::wrci, Returns::ran, index, values[index]);
}

int32_t ClearCI(int32_t index) {
    return Command(SendKind::N, cmd::ClearCI, Returns::ran, index, std::int32_t{0});
}

int32_t ClearCI99(void) {
    return Command(SendKind::N, cmd::ClearCI99, Returns::ran, std::int32_t{99}, std::int32_t{0});
}

// ---- Flash ------------------------------------------------------------------------------------

int32_t burnaplpar(int32_t value) {
    if (value != 0) return 1;  // nothing to store, and not reported
    return Command(SendKind::W, cmd::burnaplpar, Returns::ran);
}

// The object interface (2100 to 2106), the option probes (2200 to 2202, 2500) and the EtherCAT
// master queries (2510 to 2519).
#include <cerrno>
#include <cstring>

#include "transfer/download.h"
#include "link/mxi.h"
#include "config/peers.h"
#include "ground/records.h"
#include "zmu/board/log.h"
#include "zmu/ecmaster/ethercat.h"
#include "zmu/tasks/objects.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/interbus.h"
#include "zmu/wire/objdesc.h"

namespace zmu::runtime {

using zmu::ecmaster::ec_ioctl_domain;
using zmu::ecmaster::ec_ioctl_domain_data;
using zmu::ecmaster::ec_ioctl_domain_fmmu;
using zmu::ecmaster::ec_ioctl_master;
using zmu::ecmaster::ec_ioctl_slave;
using zmu::ecmaster::ec_ioctl_slave_state;
using zmu::ecmaster::ec_ioctl_slave_sync;
using zmu::ecmaster::ec_ioctl_slave_sync_pdo;
using zmu::ecmaster::ec_ioctl_slave_sync_pdo_entry;
using zmu::ecmaster::ecrt_attach_master;
using zmu::ecmaster::kEcDomainRecord;
using zmu::ecmaster::kEcFmmuRecord;
using zmu::ecmaster::kEcMasterRecord;
using zmu::ecmaster::kEcPdoEntryRecord;
using zmu::ecmaster::kEcPdoRecord;
using zmu::ecmaster::kEcSlaveRecord;
using zmu::ecmaster::kEcSlaveStateRecord;
using zmu::ecmaster::kEcSyncRecord;

using zmu::board::printk;
using zmu::wire::ATDescriptor;
namespace cmd = zmu::wire::cmd;

namespace {

// ---- Object interface -------------------------------------------------------------------------

// The dispatcher's own status codes of an object access.
enum : std::int32_t {
    // BufferAccess and ValueAccess set this without calling HandleATDescriptor, so a mismatched
    // access never reaches the object.
    kObjWrongType = 0x40,  // access or data type does not fit the command
    kObjNegativeLength = 0x10,
    kObjNoBuffer = 0x1000,  // no buffer of that length
};
// ValueAccess accepts type 4 only for the double commands and refuses it for the integer ones;
// BufferAccess demands type 8. Type 9 widens an integer read's reply value from four to eight
// bytes.
constexpr std::int32_t kDtDouble = 4;
constexpr std::int32_t kDtBuffer = 8;
constexpr std::int32_t kDtInt64 = 9;

// The descriptor of commands 2101 to 2104.
ATDescriptor atd;
// The buffer of commands 2105 and 2106: no transfer is longer than the command data.
alignas(8) std::byte object_buffer[zmu::wire::kMxiCommandDataSize];

// Busy counts as success, so an access still in progress is neither logged nor flagged as a
// command error; the host sees it only in the status word.
bool Succeeded(std::int32_t status) {
    return status == zmu::wire::kObjBusy || status == zmu::wire::kObjDone;
}

// The access the failure message names.
const char* AccessText(std::int32_t command) {
    switch (command) {
        case cmd::wrOptionInt:
        case cmd::wrOptionBuf:
            return "Int-Write";
        case cmd::rdOptionInt:
            return "Int-Read";
        case cmd::wrOptionDbl:
            return "Dbl-Write";
        case cmd::rdOptionDbl:
            return "Dbl-Read";
        default:
            return "Buf-Read";
    }
}

// Logs and sets the command bit in ERRORREG, nothing more. The callers still send the status and a
// result word equal to the command number, so the host learns of a failed access from the status,
// not from the result.
void ReportFailure(std::int32_t command, const ATDescriptor& d, std::int32_t status) {
    if (Succeeded(status)) return;
    printk(KERN_ERR
           "UOI Access %s failed! (BN %li AT %li DT %li DN %li I %li SI %li ErrorCode: %X hex)\n",
           AccessText(command), static_cast<long>(d.BN), static_cast<long>(d.AT),
           static_cast<long>(d.DT), static_cast<long>(d.DN), static_cast<long>(d.I),
           static_cast<long>(d.SI), static_cast<unsigned>(status));
    gcncp.ERRORREG |= zmu::wire::kErrorregCommand;
}

// Commands 2101 to 2104: one int32, int64 or double value through the descriptor.
void ValueAccess(std::int32_t n) {
    // The read order is the order of the parameters in the link: the descriptor first, then the
    // value of a write. Swapping the reads would take the value from descriptor bytes.
    MXI_ReadLink(&atd, sizeof atd, 4);
    const bool is_double = n == cmd::wrOptionDbl || n == cmd::rdOptionDbl;
    const bool is_write = n == cmd::wrOptionInt || n == cmd::wrOptionDbl;
    // Zeroed because a read refused for its type still sends a value: the host then gets 0 and not
    // leftover stack bytes.
    alignas(8) std::byte value[8] = {};
    if (n == cmd::wrOptionInt) {
        const std::int32_t v = MXI_IntFromLink();
        std::memcpy(value, &v, sizeof v);
    } else if (n == cmd::wrOptionDbl) {
        const double v = MXI_DoubleFromLink();
        std::memcpy(value, &v, sizeof v);
    }
    std::int32_t status;
    // rdOptionDbl with DT 9 does not fit, nor does wrOptionInt with DT 4; both end as 0x40. An
    // access by handle skips this test and leaves the type to HandleATDescriptor.
    const bool fits = is_double ? atd.DT == kDtDouble : atd.DT != kDtDouble;
    if (atd.AT != zmu::wire::kAtHandle && !fits)
        status = kObjWrongType;
    else
        status = tasks::HandleATDescriptor(&atd, value, sizeof value, 1);
    ReportFailure(n, atd, status);
    MXI_IntToLink(atd.handle);
    // The reply is handle, value (reads only), status. The value's width follows the command and
    // DT even when the access failed, so the host can find the status behind it from its own
    // request.
    if (!is_write) {
        if (is_double) {
            double v;
            std::memcpy(&v, value, sizeof v);
            MXI_DoubleToLink(v);
        } else if (atd.DT == kDtInt64) {
            MXI_WriteLink(value, 8, 4);
        } else {
            std::int32_t v;
            std::memcpy(&v, value, sizeof v);
            MXI_IntToLink(v);
        }
    }
    MXI_IntToLink(status);
    MXI_ResultToLink(n);
}

// Commands 2105 and 2106: a byte buffer of SI bytes through the descriptor.
void BufferAccess(std::int32_t n) {
    ATDescriptor d;
    MXI_ReadLink(&d, sizeof d, 4);
    const bool is_write = n == cmd::wrOptionBuf;
    const std::int32_t length = d.SI;
    // A negative length becomes 0 before the cast. Cast directly, -1 would turn into the largest
    // size_t, and 8 + bytes would wrap around to 7 and pass the room check.
    const auto bytes = static_cast<std::size_t>(length > 0 ? length : 0);
    // Room for the data in the link: after the descriptor (write), after handle and status (read).
    const bool fits = is_write ? MxiReadable(bytes, 1) : MxiWritable(8 + bytes, 4);
    std::int32_t status;
    bool have_buffer = false;
    if (length < 0) {
        status = kObjNegativeLength;
    } else if (!fits) {
        printk(KERN_ERR "mxi: command %i: %i object bytes do not fit into the mailbox\n", n,
               length);
        status = kObjNoBuffer;
    } else {
        have_buffer = true;
        // The buffer is shared by all calls, so it is cleared over the requested length; a read
        // that is refused for its type, or filled only in part, then sends zeros and not bytes of
        // an earlier access.
        std::memset(object_buffer, 0, bytes);
        if (is_write) MXI_ReadLink(object_buffer, bytes, 1);
        // Both the access and the data type must match exactly; unlike in ValueAccess, a
        // descriptor with handle access gets no exception here.
        const std::int32_t access = is_write ? zmu::wire::kAtWrite : zmu::wire::kAtRead;
        if (d.AT != access || d.DT != kDtBuffer)
            status = kObjWrongType;
        else
            status = tasks::HandleATDescriptor(&d, object_buffer, bytes, 1);
    }
    ReportFailure(n, d, status);
    MXI_IntToLink(d.handle);
    MXI_IntToLink(status);
    // The data comes last, behind the 8 bytes of handle and status that the room check counted.
    // Without a buffer the reply ends at the status, so the host must look at the status before it
    // reads data.
    if (!is_write && have_buffer) MXI_WriteLink(object_buffer, bytes, 1);
    MXI_ResultToLink(n);
}

// The handle is passed by address and sent back after the call, so the reply carries whatever
// DeviceObjSetHandleInvalid left in it, followed by that call's result.
void ReleaseHandle(std::int32_t n) {
    std::int32_t handle;
    MXI_ReadLink(&handle, sizeof handle, 4);
    const std::int32_t result = tasks::DeviceObjSetHandleInvalid(&handle);
    MXI_IntToLink(handle);
    MXI_IntToLink(result);
    MXI_ResultToLink(n);
}

// ---- EtherCAT master queries ------------------------------------------------------------------

// Handles that command 2510 returned; the queries act on no other.
constexpr int kHandlesKept = 4;
// 0 marks a free slot. Attach fills the slots from the front, each handle once, and no code here
// empties one again.
std::int32_t attached[kHandlesKept];

bool Attached(std::int32_t handle) {
    // Needed because free slots hold 0: without this test, handle 0 would match an empty slot and
    // pass as attached.
    if (handle == 0) return false;
    for (std::int32_t h : attached)
        if (h == handle) return true;
    return false;
}

void Attach(std::int32_t n) {
    const std::int32_t handle = ecrt_attach_master(MXI_IntFromLink());
    // A failed attach yields 0 and is not kept, and attaching the same master again takes no
    // second slot. The host gets the handle in either case.
    if (handle != 0 && !Attached(handle)) {
        for (std::int32_t& h : attached) {
            if (h == 0) {
                h = handle;
                break;
            }
        }
    }
    MXI_IntToLink(handle);
    MXI_ResultToLink(n);
}

// The width written is that of T, so the casts at the calls decide the field size: a std::uint16_t
// at offset 0 fills bytes 0 and 1 and leaves 2 and 3 zero.
template <class T>
void Put(std::byte* record, std::size_t offset, T value) {
    std::memcpy(record + offset, &value, sizeof value);
}

// One query: the parameters after the handle fill the record's input fields; the reply is the
// master's result, the record's size and the record.
void Query(std::int32_t n) {
    const std::int32_t handle = MXI_IntFromLink();
    // One buffer serves every kind of query, so no size chosen below may exceed kEcSlaveRecord;
    // both the query and the reply work on this array.
    alignas(8) std::byte record[kEcSlaveRecord] = {};
    std::size_t size = 0;
    std::int32_t (*query)(std::int32_t, void*) = nullptr;
    switch (n) {
        case cmd::ec_mxi_ioctl_master:
            size = kEcMasterRecord;
            query = ec_ioctl_master;
            break;
        case cmd::ec_mxi_ioctl_slave:
            size = kEcSlaveRecord;
            query = ec_ioctl_slave;
            Put(record, 0, static_cast<std::uint16_t>(MXI_IntFromLink()));
            break;
        case cmd::ec_mxi_ioctl_slave_sync:
        case cmd::ec_mxi_ioctl_slave_sync_pdo:
        case cmd::ec_mxi_ioctl_slave_sync_pdo_entry:
            // The three commands share a growing parameter list, and each read advances through
            // the link, so the order matters. The entry query fills offsets 0, 4, 8 and 12, and
            // its size and function replace those set by the two steps before.
            Put(record, 0, static_cast<std::uint16_t>(MXI_IntFromLink()));
            Put(record, 4, MXI_IntFromLink());
            size = kEcSyncRecord;
            query = ec_ioctl_slave_sync;
            if (n != cmd::ec_mxi_ioctl_slave_sync) {
                Put(record, 8, MXI_IntFromLink());
                size = kEcPdoRecord;
                query = ec_ioctl_slave_sync_pdo;
            }
            if (n == cmd::ec_mxi_ioctl_slave_sync_pdo_entry) {
                Put(record, 12, MXI_IntFromLink());
                size = kEcPdoEntryRecord;
                query = ec_ioctl_slave_sync_pdo_entry;
            }
            break;
        case cmd::ec_mxi_ioctl_domain:
            Put(record, 0, MXI_IntFromLink());
            size = kEcDomainRecord;
            query = ec_ioctl_domain;
            break;
        case cmd::ec_mxi_ioctl_domain_fmmu:
            Put(record, 0, MXI_IntFromLink());
            Put(record, 4, MXI_IntFromLink());
            size = kEcFmmuRecord;
            query = ec_ioctl_domain_fmmu;
            break;
        // MxiOptionCommand passes only one command without a case of its own here. A query added
        // there but not here would be run as a slave state request.
        default:  // slave state request
            Put(record, 0, static_cast<std::uint16_t>(MXI_IntFromLink()));
            Put(record, 2, static_cast<std::uint8_t>(MXI_IntFromLink()));
            size = kEcSlaveStateRecord;
            query = ec_ioctl_slave_state;
            break;
    }
    // Stays the result for an unknown handle. The size and the record are sent all the same, so
    // the reply keeps its shape; the record then holds just the host's input fields and zeros.
    std::int32_t result = -EINVAL;
    if (Attached(handle))
        result = query(handle, record);
    else
        printk(KERN_ERR "mxi: command %i: %X is no attached master\n", n,
               static_cast<unsigned>(handle));
    MXI_IntToLink(result);
    MXI_IntToLink(static_cast<std::int32_t>(size));
    MXI_WriteLink(record, size, 1);
    MXI_ResultToLink(n);
}

// Command 2518: the domain's process data behind the result and the size.
void DomainData(std::int32_t n) {
    alignas(8) static std::byte data[zmu::wire::kMxiReplyDataSize];
    const std::int32_t handle = MXI_IntFromLink();
    const std::int32_t domain = MXI_IntFromLink();
    const std::int32_t size = MXI_IntFromLink();
    // The sign is tested before the cast, and the 8 bytes are the result and size words ahead of
    // the data. A refusal here answers -1 alone, whereas an unattached handle still gets a full
    // reply with -EINVAL.
    if (size < 0 || !MxiWritable(8 + static_cast<std::size_t>(size), 4)) {
        printk(KERN_ERR "mxi: command %i refused: %i bytes of process data\n", n, size);
        gcncp.ERRORREG |= zmu::wire::kErrorregCommand;
        MXI_ResultToLink(-1);
        return;
    }
    const auto bytes = static_cast<std::size_t>(size);
    // The array is static and keeps the last call's data; clearing it makes the reply for an
    // unattached handle zeros instead of an earlier domain's bytes.
    std::memset(data, 0, bytes);
    std::int32_t result = -EINVAL;
    if (Attached(handle))
        result = ec_ioctl_domain_data(handle, static_cast<std::uint32_t>(domain),
                                      static_cast<std::uint32_t>(size), data);
    else
        printk(KERN_ERR "mxi: command %i: %X is no attached master\n", n,
               static_cast<unsigned>(handle));
    MXI_IntToLink(result);
    MXI_IntToLink(size);
    MXI_WriteLink(data, bytes, 1);
    MXI_ResultToLink(n);
}

// Commands 2201 and 2202: the length of the Interbus block, then the block (length 0 and no
// block without the bus).
void InterbusData(std::int32_t n) {
    alignas(4) std::byte block[zmu::wire::interbus::kBlockSize];
    // The block is not initialised, so only the length reported here may be sent.
    const std::size_t bytes = InterbusBlock(n == cmd::rdIbsActDiag, block);
    MXI_IntToLink(static_cast<std::int32_t>(bytes));
    if (bytes > 0) MXI_WriteLink(block, bytes, 4);
    MXI_ResultToLink(n);
}

}  // namespace

// MxiTransferCommand tries the handlers in turn until one returns true. False must therefore come
// before anything is read from or written to the link, or the next handler would start at the
// wrong place.
bool MxiObjectCommand(std::int32_t n) {
    switch (n) {
        case cmd::freeOptionHandle:
            ReleaseHandle(n);
            return true;
        case cmd::wrOptionInt:
        case cmd::rdOptionInt:
        case cmd::wrOptionDbl:
        case cmd::rdOptionDbl:
            ValueAccess(n);
            return true;
        case cmd::wrOptionBuf:
        case cmd::rdOptionBuf:
            BufferAccess(n);
            return true;
        default:
            return false;
    }
}

// The last handler in MxiTransferCommand's chain: false from here makes the whole family report
// the command as not its own.
bool MxiOptionCommand(std::int32_t n) {
    switch (n) {
        case cmd::chkIbsOption:
            MXI_IntToLink(InterbusPresent() ? 1 : 0);
            MXI_ResultToLink(n);
            return true;
        case cmd::rdIbsActCfg:
        case cmd::rdIbsActDiag:
            InterbusData(n);
            return true;
        case cmd::ec_chk_option:
            MXI_IntToLink(1);  // the option functions: files, command line, EtherCAT queries
            MXI_ResultToLink(n);
            return true;
        case cmd::ec_mxi_attach_master:
            Attach(n);
            return true;
        case cmd::ec_mxi_ioctl_domain_data:
            DomainData(n);
            return true;
        case cmd::ec_mxi_ioctl_master:
        case cmd::ec_mxi_ioctl_slave:
        case cmd::ec_mxi_ioctl_slave_sync:
        case cmd::ec_mxi_ioctl_slave_sync_pdo:
        case cmd::ec_mxi_ioctl_slave_sync_pdo_entry:
        case cmd::ec_mxi_ioctl_domain:
        case cmd::ec_mxi_ioctl_domain_fmmu:
        case cmd::ec_mxi_ioctl_slave_state:
            Query(n);
            return true;
        default:
            return false;
    }
}

}  // namespace zmu::runtime

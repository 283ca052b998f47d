// HostApi over the entry-point table of the bound library: local slots with the local argument
// lists, web slots with the connection handle first.
#include <fstream>
#include <iterator>
#include <vector>

#include "zmu/gui/fileversion.h"
#include "zmu/ide/binding.h"
#include "zmu/ide/connection.h"
#include "zmu/ide/log.h"
#include "zmu/ide/remote_files.h"
#include "zmu/sysdata/systemdata.h"

namespace zmu::ide {
namespace {

using wire::AxisRecord;

// Each method looks its function up by name at the time of the call, so it follows whatever
// library is bound. The type given to local<> or web<> is the whole calling contract and must
// match the library's export, because the compiler cannot check it. An unbound entry gives a
// fallback, -1 for most calls; the exceptions are chosen per method.
class BoundHostApi : public HostApi {
  public:
    BoundHostApi(ZmuLibraryBinding& b, IdeLog& log, gui::Dialogs& dialogs, std::string program)
        : b_(b), log_(log), dialogs_(dialogs), program_(std::move(program)) {}

    int LoadZmuLibrary(int model_code, bool web) override {
        return b_.LoadZmuLibrary(model_code, web);
    }
    void UnloadZmuLibrary() override { b_.UnloadZmuLibrary(); }
    void ReportLibraryLoadError(int model_code) override {
        zmu::ide::ReportLibraryLoadError(log_, dialogs_, model_code);
    }
    void CheckDllVersion() override {
        // ZmuOpenLocal also comes here after a system file that could not be read, when no library
        // may be bound, and then there is no file to take a version from.
        if (!b_.bound()) return;
        const gui::CFileVersion library(b_.loaded_path());
        const gui::CFileVersion program(program_);
        // The namespace is spelled out because the member of the same name hides the free
        // function.
        zmu::ide::CheckDllVersion(log_, program, library);
    }

    // The handle selects the file system: null reads a file on this machine, anything else reads
    // through the web service.
    bool LoadSystemData(void* handle, const std::string& name, sysdata::SystemData& data) override {
        if (!handle) return sysdata::LoadSystemData(name, data) == sysdata::LoadStatus::Ok;
        return load_remote(handle, name, data);
    }

    std::int32_t CardSelect(std::int32_t index) override {
        auto f = b_.local<std::int32_t (*)(std::int32_t)>("CardSelect");
        return f ? f(index) : -1;
    }
    std::int32_t InitZmuSystem3(AxisRecord* r, OsInfoBlock* info, const char* file) override {
        auto f = b_.local<std::int32_t (*)(void*, void*, std::int32_t, const char*, std::int32_t*)>(
            "InitZmuSystem3");
        // The library writes through this address, so it has to be a valid integer even though the
        // value is not passed on.
        std::int32_t board = 0;
        return f ? f(r, info, 0, file, &board) : -1;
    }
    // True says that the entry was bound and called. The library function returns nothing, so
    // there is no result to report.
    bool ZmuClose() override {
        auto f = b_.local<void (*)()>("ZmuClose");
        if (f) f();
        return f != nullptr;
    }
    std::int32_t ZmuT5XOpen(const char* url, const char* device, std::int32_t timeout,
                            void** handle) override {
        auto f =
            b_.web<std::int32_t (*)(const char*, std::int32_t, const char*, std::int32_t, void**)>(
                "ZmuT5XOpen");
        return f ? f(url, 0, device, timeout, handle) : -1;
    }
    // As with ZmuClose, true means the call was made; the library's own return code is dropped.
    bool ZmuT5Close(void* handle) override {
        auto f = b_.web<std::int32_t (*)(void*)>("ZmuT5Close");
        if (f) f(handle);
        return f != nullptr;
    }
    std::int32_t InitZmuSystem(void* h, AxisRecord* r, OsInfoBlock* info,
                               const char* file) override {
        auto f = b_.web<std::int32_t (*)(void*, void*, void*, const char*, std::int32_t*)>(
            "InitZmuSystem");
        std::int32_t board = 0;
        return f ? f(h, r, info, file, &board) : -1;
    }
    // The fallback must be nonzero, because web_connect() takes 0 as a completed transfer and
    // would go on to open a file that was not sent.
    std::int32_t TransferFileToRemoteSystem(void* h, const char* local,
                                            const char* remote) override {
        auto f =
            b_.web<std::int32_t (*)(void*, const char*, const char*)>("TransferFileToRemoteSystem");
        return f ? f(h, local, remote) : 1;
    }
    std::int32_t fremoveX(void* h, const char* remote) override {
        auto f = b_.web<std::int32_t (*)(void*, const char*)>("fremoveX");
        return f ? f(h, remote) : -1;
    }
    void SetDllErrorRoutine(void* h, DllErrorRoutine routine) override {
        auto f = b_.web<std::int32_t (*)(void*, DllErrorRoutine)>("ZMUT5_SetDllErrorRoutine");
        if (f) f(h, routine);
    }

    std::int32_t rdaxst(void* h, AxisRecord* r) override { return record_call("rdaxst", h, r); }
    std::int32_t rdifs(void* h, AxisRecord* r) override { return record_call("rdifs", h, r); }
    std::int32_t rdNumDigIO(void* h, std::int32_t* v) override {
        if (h) {
            auto f = b_.web<std::int32_t (*)(void*, std::int32_t*)>("rdNumDigIO");
            return f ? f(h, v) : -1;
        }
        auto f = b_.local<std::int32_t (*)(std::int32_t*)>("rdNumDigIO");
        return f ? f(v) : -1;
    }
    std::int32_t wrci(void* h, std::int32_t i, std::int32_t* values) override {
        return array_call("wrci", h, i, values);
    }
    std::int32_t wrcd(void* h, std::int32_t i, double* values) override {
        return array_call("wrcd", h, i, values);
    }
    std::int32_t startcnct(void* h, std::int32_t task) override {
        return task_call("startcnct", h, task);
    }
    std::int32_t stopcnct(void* h, std::int32_t task) override {
        return task_call("stopcnct", h, task);
    }

    std::int32_t rs(void* h) override {
        if (h) {
            auto f = b_.web<std::int32_t (*)(void*)>("rs");
            return f ? f(h) : -1;
        }
        auto f = b_.local<std::int32_t (*)()>("rs");
        return f ? f() : -1;
    }
    std::int32_t BootFile(void* h, const char* file) override {
        return file_call("BootFile", h, file);
    }
    std::int32_t burnaplpar(void* h, std::int32_t axis) override {
        if (h) {
            auto f = b_.web<std::int32_t (*)(void*, std::int32_t)>("burnaplpar");
            return f ? f(h, axis) : -1;
        }
        auto f = b_.local<std::int32_t (*)(std::int32_t)>("burnaplpar");
        return f ? f(axis) : -1;
    }
    // The outputs are zeroed before the lookup, so the caller reads 0 and 0 when the entry is
    // unbound or only the no-op.
    void ReadLinkStatus(std::int32_t* number, std::int32_t* status) override {
        *number = *status = 0;
        // The slot can hold ZmuLibNoOp, which has another signature. Calling it through this type
        // would be undefined behaviour, so the address is compared first.
        auto f = b_.local<void (*)(std::int32_t*, std::int32_t*)>("ReadLinkStatus");
        if (f && f != reinterpret_cast<void (*)(std::int32_t*, std::int32_t*)>(&ZmuLibNoOp))
            f(number, status);
    }
    // The buffer goes out as one element of its full size, so a result of 1 means that everything
    // was written: 26428 bytes are sent as size 26428, count 1. The size is passed as an int32,
    // which limits a buffer to less than 2 GiB.
    bool WriteRemoteFile(void* h, const std::string& name,
                         const std::vector<std::uint8_t>& bytes) override {
        auto fopen_x = b_.web<std::int64_t (*)(void*, const char*, const char*)>("fopenX");
        auto fwrite_x =
            b_.web<std::int64_t (*)(void*, const void*, std::int32_t, std::int32_t, std::int64_t)>(
                "fwriteX");
        auto fclose_x = b_.web<std::int32_t (*)(void*, std::int64_t)>("fcloseX");
        // All three functions are checked before the open, so a file is not opened that could then
        // not be written or closed.
        if (!h || !fopen_x || !fwrite_x || !fclose_x) return false;
        const std::int64_t file = fopen_x(h, name.c_str(), "wb");
        if (file == 0) return false;
        const bool written =
            fwrite_x(h, bytes.data(), static_cast<std::int32_t>(bytes.size()), 1, file) == 1;
        // The close stands first on purpose. With `written` in front, a failed write would
        // short-circuit the expression and leave the remote file open. Success needs both the
        // write and the close.
        return fclose_x(h, file) == 0 && written;
    }

    // The entry has different names on the two sides, "txbf" for web and "txbf2" for local, so
    // file_call(), which uses one name for both, does not fit.
    std::int32_t txbf(void* h, const char* file) override {
        if (h) {
            auto f = b_.web<std::int32_t (*)(void*, const char*)>("txbf");
            return f ? f(h, file) : -1;
        }
        auto f = b_.local<std::int32_t (*)(const char*)>("txbf2");
        return f ? f(file) : -1;
    }
    std::int32_t contcnct(void* h, std::int32_t task) override {
        return task_call("contcnct", h, task);
    }
    std::int32_t stepcnct(void* h, std::int32_t task) override {
        return task_call("stepcnct", h, task);
    }
    std::int32_t rdcncts(void* h, std::int32_t task, void* status) override {
        return task_buffer_call("rdcncts", h, task, status);
    }
    // `true` marks a web function that returns a result. The buffer type has to be written out as
    // well, because the flag follows it in the template list.
    std::int32_t getcnctsrclinenr(void* h, std::int32_t task, std::int32_t* line) override {
        return task_buffer_call<std::int32_t, true>("getcnctsrclinenr", h, task, line);
    }
    std::int32_t getcnctfh(void* h, std::int32_t task, char* header) override {
        return task_buffer_call("getcnctfh", h, task, header);
    }
    std::int32_t gettskinfo(void* h, std::int32_t task, std::int32_t* info) override {
        return task_buffer_call<std::int32_t, true>("gettskinfo", h, task, info);
    }
    std::int32_t gettskstr(void* h, std::int32_t task, char* text, std::int32_t size) override {
        if (h) {
            auto f =
                b_.web<std::int32_t (*)(void*, std::int32_t, char*, std::int32_t)>("gettskstr");
            return f ? f(h, task, text, size) : -1;
        }
        auto f = b_.local<std::int32_t (*)(std::int32_t, char*, std::int32_t)>("gettskstr");
        return f ? f(task, text, size) : -1;
    }
    std::int32_t rdci(void* h, std::int32_t i, std::int32_t* values) override {
        return array_call("rdci", h, i, values);
    }
    std::int32_t rdcd(void* h, std::int32_t i, double* values) override {
        return array_call("rdcd", h, i, values);
    }
    // Uses the local slot alone, as there is no handle. An unbound entry gives 0 here and not -1.
    std::int32_t MonitorReadData(std::int32_t card, void* buffer) override {
        auto f = b_.local<std::int32_t (*)(std::int32_t, void*)>("zrMXI_MonitorReadData");
        return f ? f(card, buffer) : 0;
    }
    void MonitorWriteData(std::int32_t card, const void* data, std::int32_t count) override {
        auto f =
            b_.local<void (*)(std::int32_t, const void*, std::int32_t)>("zrMXI_MonitorWriteData");
        if (f) f(card, data, count);
    }
    // The card number matters only locally, since over the web the handle already stands for the
    // opened device. The fallbacks differ too: an unbound entry gives 0 over the web but 1
    // locally, so a local 1 does not prove that the library was asked.
    std::int32_t CheckOSRunning(void* h, std::int32_t card, double seconds) override {
        if (h) {
            auto f = b_.web<std::int32_t (*)(void*, double)>("ZmuT5CheckOSRunning");
            return f ? f(h, seconds) : 0;
        }
        auto f = b_.local<std::int32_t (*)(std::int32_t, double)>("zrMXI_CheckZrMosRunning");
        return f ? f(card, seconds) : 1;
    }
    // There is no local form. A null handle gives -1 without a call, which a caller sees in the
    // same way as an unbound entry.
    std::int32_t StopOS(void* h) override {
        auto f = b_.web<std::int32_t (*)(void*)>("ZmuT5StopOS");
        return h && f ? f(h) : -1;
    }
    std::int32_t CpuSoftReset(void* h) override {
        auto f = b_.web<std::int32_t (*)(void*)>("ZmuT5CpuSoftReset");
        return h && f ? f(h) : -1;
    }

  private:
    // For functions that return a code on both sides and share one name, such as BootFile.
    std::int32_t file_call(const char* name, void* h, const char* file) {
        if (h) {
            auto f = b_.web<std::int32_t (*)(void*, const char*)>(name);
            return f ? f(h, file) : -1;
        }
        auto f = b_.local<std::int32_t (*)(const char*)>(name);
        return f ? f(file) : -1;
    }
    // Task calls with one buffer; the web variants of some return nothing (0 then).
    template <class T, bool kWebResult = false>
    std::int32_t task_buffer_call(const char* name, void* h, std::int32_t task, T* buffer) {
        // kWebResult must tell the truth about the library: a result read from a function that
        // returns nothing would be an arbitrary value. Without the flag the web call is typed void
        // and 0 is made up after it. So rdcncts over the web gives 0 once the call was made, while
        // locally it gives the library's own code.
        if (h && kWebResult) {
            auto f = b_.web<std::int32_t (*)(void*, std::int32_t, T*)>(name);
            return f ? f(h, task, buffer) : -1;
        }
        if (h) {
            auto f = b_.web<void (*)(void*, std::int32_t, T*)>(name);
            if (!f) return -1;
            f(h, task, buffer);
            return 0;
        }
        auto f = b_.local<std::int32_t (*)(std::int32_t, T*)>(name);
        return f ? f(task, buffer) : -1;
    }
    // Here the web form does return a code, so it is passed on and not replaced by 0 as in
    // array_call() and task_call().
    std::int32_t record_call(const char* name, void* h, AxisRecord* r) {
        if (h) {
            auto f = b_.web<std::int32_t (*)(void*, AxisRecord*)>(name);
            return f ? f(h, r) : -1;
        }
        auto f = b_.local<std::int32_t (*)(AxisRecord*)>(name);
        return f ? f(r) : -1;
    }
    // T follows from the caller's buffer: int32 for wrci and rdci, double for wrcd and rdcd. The
    // web forms return nothing, so 0 from them says only that the call was made, not that the
    // controller accepted it.
    template <class T>
    std::int32_t array_call(const char* name, void* h, std::int32_t i, T* values) {
        if (h) {
            auto f = b_.web<void (*)(void*, std::int32_t, T*)>(name);
            if (!f) return -1;
            f(h, i, values);
            return 0;
        }
        auto f = b_.local<std::int32_t (*)(std::int32_t, T*)>(name);
        return f ? f(i, values) : -1;
    }
    // The same rule as for array_call(): over the web 0 means called and -1 unbound, and only the
    // local form brings back a code from the library.
    std::int32_t task_call(const char* name, void* h, std::int32_t task) {
        if (h) {
            auto f = b_.web<void (*)(void*, std::int32_t)>(name);
            if (!f) return -1;
            f(h, task);
            return 0;
        }
        auto f = b_.local<std::int32_t (*)(std::int32_t)>(name);
        return f ? f(task) : -1;
    }

    // SYSTEM.DAT through the web-service file functions.
    bool load_remote(void* h, const std::string& name, sysdata::SystemData& data) {
        // Collects the whole remote file in memory and leaves the judgement of its content to
        // DecodeSystemData, so remote data passes through a decoder before it reaches `data`.
        auto fopen_x = b_.web<std::int64_t (*)(void*, const char*, const char*)>("fopenX");
        auto fread_x =
            b_.web<std::int32_t (*)(void*, void*, std::int32_t, std::int32_t, std::int64_t)>(
                "freadX");
        auto fclose_x = b_.web<std::int32_t (*)(void*, std::int64_t)>("fcloseX");
        if (!fopen_x || !fread_x || !fclose_x) return false;
        const std::int64_t file = fopen_x(h, name.c_str(), "rb");
        if (file == 0) return false;
        std::vector<std::uint8_t> bytes;
        std::uint8_t chunk[10000];
        for (;;) {
            // The element size is 1, so the result counts bytes. A file of 26428 bytes arrives as
            // 10000, 10000 and 6428, and the next read, giving 0, ends the loop. A negative result
            // ends it as well, and the bytes read so far still go to the decoder.
            const std::int32_t n = fread_x(h, chunk, 1, sizeof chunk, file);
            if (n <= 0) break;
            // The count comes from the library; it is cut to the chunk size so that the copy
            // cannot run past the buffer.
            bytes.insert(bytes.end(), chunk, chunk + std::min<std::int32_t>(n, sizeof chunk));
            // Ends the loop even if the other side keeps delivering data. The test follows the
            // append, so at most one chunk beyond 1 MiB is held.
            if (bytes.size() > (1u << 20)) break;  // a system file is far smaller
        }
        fclose_x(h, file);
        return sysdata::DecodeSystemData(bytes, data) == sysdata::LoadStatus::Ok;
    }

    // The binding, the log and the dialogs are references and must outlive this object; the
    // program path is its own copy.
    ZmuLibraryBinding& b_;
    IdeLog& log_;
    gui::Dialogs& dialogs_;
    std::string program_;
};

// The directory-list records of the web library.
struct DirEntryDetails {
    // The library fills this record, so the order and width of the fields are part of the
    // interface and must stay as they are.
    std::int32_t st_dev, st_ino, st_mode, st_nlink, st_uid, st_gid, st_rdev, st_size, st_blksize,
        st_blocks, st_atime, st_mtime, st_ctime;
};
// Thirteen fields of 4 bytes make 52. The check catches an added, removed or widened field, but
// not two that were swapped.
static_assert(sizeof(DirEntryDetails) == 52);
// The nodes and what they point to belong to the library and are valid only until the release call
// in listing().
struct DirNode {
    char* FileName;
    DirEntryDetails* EntryDetails;
    DirNode* next;
};
struct ResultDirectoryList {
    std::int32_t error;
    DirNode* dirnode;
};

// Holds the address of the connection's handle, not its value. Each call reads the handle anew, so
// the object survives a reconnect, and while the handle is null the calls return their failure
// values without touching the library.
class BoundRemoteFiles : public RemoteFileSystem {
  public:
    BoundRemoteFiles(ZmuLibraryBinding& b, void* const* handle) : b_(b), handle_(handle) {}

    std::uint64_t open(const std::string& name, const char* mode) override {
        auto f = b_.web<std::int64_t (*)(void*, const char*, const char*)>("fopenX");
        // 0 stands for no file, whether the link is down, the entry is unbound or the library
        // refused. The cast between signed and unsigned keeps the bits, so the other methods give
        // the library back the number it issued.
        return f && *handle_ ? static_cast<std::uint64_t>(f(*handle_, name.c_str(), mode)) : 0;
    }
    int close(std::uint64_t file) override {
        auto f = b_.web<std::int32_t (*)(void*, std::int64_t)>("fcloseX");
        return f && *handle_ ? f(*handle_, static_cast<std::int64_t>(file)) : -1;
    }
    std::int64_t read(void* buffer, std::int32_t size, std::int32_t count,
                      std::uint64_t file) override {
        auto f = b_.web<std::int32_t (*)(void*, void*, std::int32_t, std::int32_t, std::int64_t)>(
            "freadX");
        return f && *handle_ ? f(*handle_, buffer, size, count, static_cast<std::int64_t>(file))
                             : 0;
    }
    std::int64_t write(const void* data, std::int32_t size, std::int32_t count,
                       std::uint64_t file) override {
        auto f =
            b_.web<std::int64_t (*)(void*, const void*, std::int32_t, std::int32_t, std::int64_t)>(
                "fwriteX");
        return f && *handle_ ? f(*handle_, data, size, count, static_cast<std::int64_t>(file)) : 0;
    }
    std::vector<RemoteEntry> list(const std::string& directory) override {
        return listing("readdirX", directory);
    }
    // lstatX answers with the same list as a directory read, and its first node is the entry asked
    // for. On failure `entry` keeps its former content.
    bool stat(const std::string& name, RemoteEntry& entry) override {
        const auto entries = listing("lstatX", name);
        if (entries.empty()) return false;
        entry = entries.front();
        return true;
    }
    int remove(const std::string& name) override {
        auto f = b_.web<std::int32_t (*)(void*, const char*)>("fremoveX");
        return f && *handle_ ? f(*handle_, name.c_str()) : -1;
    }

  private:
    // One use of a list function: the call with a record, the nodes copied, the release call.
    std::vector<RemoteEntry> listing(const char* function, const std::string& path) {
        std::vector<RemoteEntry> out;
        auto f = b_.web<std::int32_t (*)(void*, const char*, ResultDirectoryList*)>(function);
        if (!f || !*handle_) return out;
        // The error starts at -1, so a call that leaves the record untouched counts as failed and
        // no nodes are followed.
        ResultDirectoryList result{-1, nullptr};
        f(*handle_, path.c_str(), &result);
        if (result.error == 0)
            for (const DirNode* n = result.dirnode; n; n = n->next) {
                RemoteEntry e;
                // The library may leave the name or the details null. Such a node is still listed,
                // with an empty name or with the values that RemoteEntry starts with.
                e.name = n->FileName ? n->FileName : "";
                if (n->EntryDetails) {
                    e.mode = n->EntryDetails->st_mode;
                    e.size = n->EntryDetails->st_size;
                    e.mtime = n->EntryDetails->st_mtime;
                }
                out.push_back(std::move(e));
            }
        // Passing null in place of the record is the release. It must come after the loop, because
        // the names and details are read from the library's nodes there, and it is made after a
        // reported error too.
        f(*handle_, path.c_str(), nullptr);
        return out;
    }

    ZmuLibraryBinding& b_;
    void* const* handle_;
};

}  // namespace

// `handle` is the address of the variable that holds the connection handle; that variable and the
// binding must outlive the result.
std::unique_ptr<RemoteFileSystem> MakeBoundRemoteFiles(ZmuLibraryBinding& binding,
                                                       void* const* handle) {
    return std::make_unique<BoundRemoteFiles>(binding, handle);
}

// `program_file` is the program whose version CheckDllVersion compares with the library's.
std::unique_ptr<HostApi> MakeBoundHostApi(ZmuLibraryBinding& binding, IdeLog& log,
                                          gui::Dialogs& dialogs, std::string program_file) {
    return std::make_unique<BoundHostApi>(binding, log, dialogs, std::move(program_file));
}

}  // namespace zmu::ide

#include <chrono>
#include <cstdio>

#include "zmu/diagtool/esi/database.h"
#include "zmu/files/files.h"

namespace zmu::diagtool::esi {

int RunEsiDb(const std::string& dir, const std::string& cache, std::string& out, std::string& err) {
    // The cache is replaced by a new file at every rebuild: a cache name that is no regular file
    // (a device, a FIFO, a link, a folder) or one this user may not write is refused, with its
    // reason, before anything is read or written. Named
    // on the command line it is a wrong value.
    const std::string cache_path = cache.empty() ? DefaultCachePath() : cache;
    int refused = 0;
    if (const files::WriteStatus s = files::CheckWriteTarget(cache_path, refused);
        s != files::WriteStatus::Ok) {
        err += "the cache " + cache_path + " " + files::WriteFailureText(cache_path, s, refused) +
               "\n";
        return cache.empty() ? 1 : 2;
    }
    EcXmlDatabase db;
    db.SetCachePath(cache_path);
    db.SetNotify([&](const std::string& message) { err += message + "\n"; });
    const auto start = std::chrono::steady_clock::now();
    const std::string error = db.Open(dir);
    const auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!error.empty()) {
        err += error + "\n";
        return 3;
    }
    int hidden = 0;
    for (int d = 0; d < static_cast<int>(db.Devices().size()); ++d) hidden += db.DeviceHidden(d);
    char line[256];
    // Files: every description file of the folder, read or skipped; skipped: those of them whose
    // descriptions are not in the database (each named on standard error).
    std::snprintf(
        line, sizeof line,
        "files %zu skipped %zu vendors %zu groups %zu devices %zu hidden %d source %s ms %.1f\n",
        db.FilesFound(), db.FilesFound() - db.FilesRead(), db.Vendors().size(), db.Groups().size(),
        db.Devices().size(), hidden, db.Source() == OpenSource::Cache ? "cache" : "rebuilt", ms);
    out += line;
    return 0;
}

}  // namespace zmu::diagtool::esi

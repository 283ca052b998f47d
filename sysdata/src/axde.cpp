/*
 * Builds an AXDE record with default values and writes it to disk as raw bytes. MakeAxde fills the
 * record, and both SaveAxde forms encode it and replace the file, one of them dropping the error
 * number.
 */
#include "zmu/sysdata/axde.h"

#include <algorithm>
#include <cstring>

#include "zmu/sysdata/fileheader.h"

namespace zmu::sysdata {

AXDE MakeAxde(double jogAcceleration, double jogVelocity) {
    // Starts from all zeros, so each field not set below is written as zero.
    AXDE r{};
    r.jogAcceleration = jogAcceleration;
    r.jogVelocity = jogVelocity;
    r.value76 = 1000.0;
    r.value132 = 1.0;
    r.value172 = 1000.0;
    r.value212 = 100.0;
    SetTextField(r.colour220, "BLACK");
    SetTextField(r.colour236, "LBLUE");
    const char* shownColours[4] = {"WHITE", "LGREEN", "WHITE", "LBLUE"};
    for (int i = 0; i < 4; ++i) {
        SetTextField(r.colours252[i].name, shownColours[i]);
        r.colours252[i].shown = 1;
    }
    SetTextField(r.colour332, "LRED");
    r.value348 = 10.0;
    r.value356 = 1.0;
    r.value392 = 1.0;
    r.value416 = 1.0;
    r.value444 = 1;
    return r;
}

AxdeBytes EncodeAxde(const AXDE& record) {
    AxdeBytes bytes;
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

WriteStatus SaveAxde(const std::filesystem::path& path, const AXDE& record, std::size_t size) {
    int error = 0;
    return SaveAxde(path, record, size, error);
}

WriteStatus SaveAxde(const std::filesystem::path& path, const AXDE& record, std::size_t size,
                     int& error) {
    const AxdeBytes bytes = EncodeAxde(record);
    // The size is capped at the encoded length: a smaller one stores only the front of the record,
    // a larger one stores it whole.
    return WriteFileReplacing(ResolveFileName(path),
                              std::span(bytes).first(std::min(size, bytes.size())), error);
}

}  // namespace zmu::sysdata

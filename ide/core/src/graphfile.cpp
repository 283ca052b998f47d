#include "zmu/ide/graphfile.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace zmu::ide {

const char* PositionUnitName(int index) {
    return index >= 0 && index < static_cast<int>(kGraphPositionUnits.size()) ? kGraphPositionUnits[static_cast<std::size_t>(index)] : "";
}

const char* TimeUnitName(int index) {
    return index >= 0 && index < static_cast<int>(kGraphTimeUnits.size()) ? kGraphTimeUnits[static_cast<std::size_t>(index)] : "";
}

GraphFileStatus CheckGraphicBytes(const void* bytes, std::size_t size, int number_of_axes) {
    if (size != sizeof(LatchData)) return GraphFileStatus::wrong_size;
    const auto* p = static_cast<const char*>(bytes);
    if (std::memcmp(p, kGraphIdNewer, kGraphIdLength) != 0 && std::memcmp(p, kGraphIdOlder, kGraphIdLength) != 0)
        return GraphFileStatus::wrong_id;
    std::int32_t axis = 0;
    std::memcpy(&axis, p + offsetof(LatchData, params) + offsetof(LatchParams, axis), sizeof axis);
    if (axis < 0 || axis >= number_of_axes) return GraphFileStatus::wrong_axis;
    return GraphFileStatus::accepted;
}

GraphFileStatus ReadGraphicFile(const std::filesystem::path& file, int number_of_axes, LatchData& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return GraphFileStatus::cannot_open;
    // One byte more than a block is enough to tell a long file.
    std::vector<char> bytes(sizeof(LatchData) + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const auto size = static_cast<std::size_t>(in.gcount());
    const GraphFileStatus s = CheckGraphicBytes(bytes.data(), size, number_of_axes);
    if (s == GraphFileStatus::accepted) std::memcpy(&out, bytes.data(), sizeof out);
    return s;
}

bool WriteGraphicFile(const std::filesystem::path& file, const LatchData& data) {
    LatchData copy = data;
    std::memset(copy.id, 0, sizeof copy.id);
    std::memcpy(copy.id, kGraphIdNewer, kGraphIdLength);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&copy), sizeof copy);
    return static_cast<bool>(out);
}

}  // namespace zmu::ide

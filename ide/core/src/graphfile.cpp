/*
 * Turns a latch block into a graphic file and back, as a raw image of LatchData. Reading goes
 * through CheckGraphicBytes, which tests size, id and axis in that order, and the caller's block
 * is filled only when the bytes are accepted. Writing stamps the newer id, while reading takes the
 * newer or the older one. The unit names are table lookups that give an empty string for an index
 * outside the table.
 */
#include "zmu/ide/graphfile.h"

#include <cstring>
#include <span>
#include <vector>

#include "zmu/files/files.h"

namespace zmu::ide {

const char* PositionUnitName(int index) {
    return index >= 0 && index < static_cast<int>(kGraphPositionUnits.size())
               ? kGraphPositionUnits[static_cast<std::size_t>(index)]
               : "";
}

const char* TimeUnitName(int index) {
    return index >= 0 && index < static_cast<int>(kGraphTimeUnits.size())
               ? kGraphTimeUnits[static_cast<std::size_t>(index)]
               : "";
}

GraphFileStatus CheckGraphicBytes(const void* bytes, std::size_t size, int number_of_axes) {
    // The exact size is settled first because the id and axis reads below rely on a whole block.
    if (size != sizeof(LatchData)) return GraphFileStatus::wrong_size;
    const auto* p = static_cast<const char*>(bytes);
    if (std::memcmp(p, kGraphIdNewer, kGraphIdLength) != 0 &&
        std::memcmp(p, kGraphIdOlder, kGraphIdLength) != 0)
        return GraphFileStatus::wrong_id;
    std::int32_t axis = 0;
    // Copied out because the byte buffer need not be aligned for an int32.
    std::memcpy(&axis, p + offsetof(LatchData, params) + offsetof(LatchParams, axis), sizeof axis);
    if (axis < 0 || axis >= number_of_axes) return GraphFileStatus::wrong_axis;
    return GraphFileStatus::accepted;
}

GraphFileStatus ReadGraphicFile(const std::filesystem::path& file, int number_of_axes,
                                LatchData& out) {
    // One byte more than a block is enough to tell a long file. A FIFO, a device or a folder is
    // not opened.
    std::vector<std::uint8_t> bytes;
    if (!files::ReadFilePrefix(file, sizeof(LatchData) + 1, bytes))
        return GraphFileStatus::cannot_open;
    const GraphFileStatus s = CheckGraphicBytes(bytes.data(), bytes.size(), number_of_axes);
    if (s == GraphFileStatus::accepted) std::memcpy(&out, bytes.data(), sizeof out);
    return s;
}

bool WriteGraphicFile(const std::filesystem::path& file, const LatchData& data) {
    LatchData copy = data;
    // Clearing the whole field first keeps old bytes behind the id out of the file.
    std::memset(copy.id, 0, sizeof copy.id);
    std::memcpy(copy.id, kGraphIdNewer, kGraphIdLength);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&copy);
    return files::WriteFileReplacing(file, std::span(bytes, sizeof copy)) == files::WriteStatus::Ok;
}

}  // namespace zmu::ide

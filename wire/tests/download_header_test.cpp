// The download's header check: task number first, then the identification text.
#include "zmu/wire/download.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string_view>

namespace zmu::wire {
namespace {

// Builds file headers in memory and checks how the download code judges them: the verdict on task
// number and identification text, the name of a different model in the text, and the fit between a
// file's length and its kind. Header fills a zeroed block of kDownloadHeaderBytes with the task
// number and the text, and the bytes behind a short text stay zero. The caller must keep the text
// short enough to fit behind kFileIdOffset.
std::array<std::byte, kDownloadHeaderBytes> Header(std::int32_t task, std::string_view id) {
    std::array<std::byte, kDownloadHeaderBytes> h{};
    std::memcpy(h.data() + kFileTaskOffset, &task, sizeof task);
    std::memcpy(h.data() + kFileIdOffset, id.data(), id.size());
    return h;
}

TEST(DownloadHeader, TaskNumberThenIdentification) {
    struct Case {
        const char* what;
        std::int32_t task;
        std::string_view id;
        std::int32_t status;
        DownloadKind kind;
    };
    // The row with task 9 and the text nonsense has two faults and pins the order of the checks:
    // the task is reported, not the type. Tasks 0 to 3 pass, and -1 and 4 are the nearest refused
    // values. The text is matched by its beginning, so V2.60 beta passes while V2.5 does not.
    const Case cases[] = {
        {"task code of task 0", 0, kTaskFileId, kDownloadOk, DownloadKind::TaskCode},
        {"task code of task 3", 3, kTaskFileId, kDownloadOk, DownloadKind::TaskCode},
        {"system data", 0, kSystemFileId, kDownloadOk, DownloadKind::SystemData},
        {"a longer text", 1, "CNC ZMU-7100 V2.60 beta", kDownloadOk, DownloadKind::TaskCode},
        {"all 40 bytes used", 2, "CNC ZMU-7100 V2.60......................", kDownloadOk,
         DownloadKind::TaskCode},
        {"task 4", 4, kTaskFileId, kDownloadInvalidTask, DownloadKind::Refused},
        {"task -1", -1, kTaskFileId, kDownloadInvalidTask, DownloadKind::Refused},
        {"task 123456", 123456, kTaskFileId, kDownloadInvalidTask, DownloadKind::Refused},
        {"system data of task 4", 4, kSystemFileId, kDownloadInvalidTask, DownloadKind::Refused},
        {"task before text", 9, "nonsense", kDownloadInvalidTask, DownloadKind::Refused},
        {"another model", 0, "CNC ZMU-7000 V2.60", kDownloadInvalidType, DownloadKind::Refused},
        {"an older version", 0, "CNC ZMU-7100 V2.5", kDownloadInvalidType, DownloadKind::Refused},
        {"no text", 0, "", kDownloadInvalidType, DownloadKind::Refused},
        {"lower case", 0, "cnc zmu-7100 v2.60", kDownloadInvalidType, DownloadKind::Refused},
    };
    for (const Case& c : cases) {
        const auto header = Header(c.task, c.id);
        const DownloadVerdict v = CheckDownloadHeader(header.data());
        EXPECT_EQ(v.status, c.status) << c.what;
        EXPECT_EQ(v.kind, c.kind) << c.what;
    }
}

// A refused file of another model is named by what it holds and its model.
TEST(DownloadHeader, AnotherModelIsNamed) {
    struct Case {
        std::string_view id;
        std::string_view kind, model;  // empty: no other model named
    };
    // A name is given only for SYSFILE and CNC texts that carry a different ZMU model. The right
    // model with an old version, an OS text, or a text without a model gives nothing, even where
    // the header check refuses the file.
    const Case cases[] = {
        {"SYSFILE ZMU-7400 V2.60", "system data", "ZMU-7400"},
        {"CNC ZMU-7000 V2.60", "task code", "ZMU-7000"},
        {"SYSFILE ZMU-9 V2.00", "system data", "ZMU-9"},
        {"SYSFILE ZMU-7100 V2.60", "", ""},
        {"CNC ZMU-7100 V2.5", "", ""},
        {"OS ZMU-7400 V2.60", "", ""},
        {"SYSFILE nonsense", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const auto header = Header(0, c.id);
        const auto m = FindModelMismatch(header.data());
        // An empty optional is compared as two empty views, which lets one table cover both
        // outcomes.
        EXPECT_EQ(m ? m->kind : std::string_view(), c.kind) << c.id;
        EXPECT_EQ(m ? m->model : std::string_view(), c.model) << c.id;
    }
    EXPECT_EQ(ModelMismatchWords({"system data", "ZMU-7400"}),
              "the file holds system data of a ZMU-7400, the controller is a ZMU-7100");
}

// The length a file holds against what its header calls for: a file cut inside its header, a
// task code file without its event block or a first instruction, and one that ends inside a code
// word are named with both sizes; system data has its own check of its records.
TEST(DownloadLength, CutOrGrownFilesAreNamedWithBothSizes) {
    struct Case {
        std::int64_t length;
        DownloadKind kind;
        const char* words;  // empty: the length is sound
    };
    // 1540 is 1536 bytes of header and event block plus one 4-byte instruction, so a sound task
    // code length is 1536 + 4n with n at least 1. 1607 is 67 bytes past 1540, 3 more than a
    // multiple of 4, so the words name 1604 and 1608 as its neighbours. The same 1607 gives no
    // words for a refused kind, and system data needs only the 556 header bytes: 26427 is odd and
    // still passes.
    const Case cases[] = {
        {1, DownloadKind::TaskCode,
         "the file holds 1 byte, fewer than the 556 bytes of a file header"},
        {16, DownloadKind::TaskCode,
         "the file holds 16 bytes, fewer than the 556 bytes of a file header"},
        {555, DownloadKind::SystemData,
         "the file holds 555 bytes, fewer than the 556 bytes of a file header"},
        {556, DownloadKind::TaskCode,
         "the task code file holds 556 bytes, fewer than the 1540 bytes of its header, its event "
         "block "
         "and one instruction"},
        {1536, DownloadKind::TaskCode,
         "the task code file holds 1536 bytes, fewer than the 1540 bytes of its header, its event "
         "block "
         "and one instruction"},
        {1540, DownloadKind::TaskCode, ""},
        {1608, DownloadKind::TaskCode, ""},
        {1607, DownloadKind::TaskCode,
         "the task code file holds 1607 bytes and ends inside a code word: a whole file holds 1604 "
         "or "
         "1608 bytes (cut short or grown)"},
        {1609, DownloadKind::TaskCode,
         "the task code file holds 1609 bytes and ends inside a code word: a whole file holds 1608 "
         "or "
         "1612 bytes (cut short or grown)"},
        {556, DownloadKind::SystemData, ""},
        {26427, DownloadKind::SystemData, ""},
        {1607, DownloadKind::Refused, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DownloadLengthFault(c.length, c.kind), c.words) << c.length;
}

}  // namespace
}  // namespace zmu::wire

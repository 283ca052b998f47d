// The download's header check: task number first, then the identification text.
#include "zmu/wire/download.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string_view>

namespace zmu::wire {
namespace {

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
        EXPECT_EQ(m ? m->kind : std::string_view(), c.kind) << c.id;
        EXPECT_EQ(m ? m->model : std::string_view(), c.model) << c.id;
    }
    EXPECT_EQ(ModelMismatchWords({"system data", "ZMU-7400"}),
              "the file holds system data of a ZMU-7400, the controller is a ZMU-7100");
}

}  // namespace
}  // namespace zmu::wire

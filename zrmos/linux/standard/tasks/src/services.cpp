// The records and services of the task library (zmu/tasks/services.h).
#include "services_internal.h"

namespace zmu::tasks {

detail::Env detail::g_env;

void TaskAttach(const TaskRecords& records, const TaskServices& services) {
    detail::g_env = {records, services};
}

const TaskRecords& TaskRecordsOf() {
    return detail::g_env.rec;
}

const TaskServices& TaskServicesOf() {
    return detail::g_env.svc;
}

}  // namespace zmu::tasks

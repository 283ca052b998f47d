// A program of the task library with the axis controllers taken off its link line and no fake in
// their place: it must not link. The test built from it shows that a call of the task library
// into the axis controllers without a fake is an undefined reference, never the real library.
#include "zmu/tasks/sync.h"

int main() {
    zmu::tasks::SyncReset();
    return 0;
}

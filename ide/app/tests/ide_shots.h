// The folder of AXDE's widget-test screenshots: IDE_SHOTS_DIR from the environment when it is
// set, so that a run of one's own leaves the shared build's screenshots as they are; else the
// build's ide-shots folder.
#pragma once

#include <string>

#include "zmu/gui/testing/widgets.h"

inline std::string IdeShots() {
    return zmu::gui::testing::ShotsFolder("IDE_SHOTS_DIR", IDE_SHOTS_BUILT_IN);
}

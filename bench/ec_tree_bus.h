// A bus description of `slaves` slaves in a tree for the benchmarks: EK1122 junctions on a line,
// each with a branch on its port D (an EK1100 coupler and 20 terminals of eight kinds), the next
// junction on its port C.
#pragma once

#include <string>

namespace zmu::bench {

inline std::string TreeBus(int slaves) {
    std::string text = "ECSIM V1.0\n";
    const char* terminals[] = {"EL1014", "EL2008", "EL1809", "EL2809",
                               "EL3064", "EL4132", "EL5101", "EL3102"};
    int n = 0;
    int junction = -1;
    while (n < slaves) {
        text += junction < 0 ? "EK1122\n" : "EK1122 on=" + std::to_string(junction) + ":C\n";
        junction = n++;
        if (n < slaves) text += "EK1100 on=" + std::to_string(junction) + ":D\n", ++n;
        for (int t = 0; t < 20 && n < slaves; ++t, ++n)
            text += std::string(terminals[t % 8]) + "\n";
    }
    return text;
}

}  // namespace zmu::bench

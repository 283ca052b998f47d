/*
 * Fills the input and output name tables of a controller from its model code, axis count, options
 * and reported counts. BuildIoNames picks the builder for the model family, sets the file filter
 * for the OS image, and then lays the KVU names over the result through TestOption. That last step
 * has to come after the builder, because it overwrites single slots and reads the ExtendedIoLayout
 * flag the builder sets. A model code of neither family leaves the tables as they were, apart from
 * the reset flag and the filter.
 */
#include "zmu/ide/ionames.h"

#include <algorithm>

namespace zmu::ide {
namespace {

constexpr bool is_7_family(std::uint8_t m) {
    return m == 1 || m == 4 || m == 16 || m == 32;
}
constexpr bool has_kvu_option(std::uint8_t m) {
    return m == 4 || m == 32;
}

struct IoLimit {
    int kvu_in, kvu_out, in, out;
};

// Input and output counts of the ZMU-7000 and ZMU-7100 by their number of axes.
IoLimit io_limit(int axes, bool extended) {
    if (axes >= 1 && axes <= 3) return {23, 12, 16, 8};
    if (axes == 4) return {23, 12, 24, 12};
    if (axes == 5 || (axes == 6 && !extended)) return {46, 24, 32, 16};
    if (axes >= 6 && axes <= 8) return {46, 24, 40, 20};
    return {54, 28, 40, 20};
}

// The extended layout leaves a gap of eight slots at 24 to 31. With 32 inputs, slots 0 to 23 are
// I1 to I24, slots 32 to 39 are I25 to I32, and slot 40 is "n.a.".
std::string input_name(int i, int inputs, bool extended) {
    if (extended) {
        if (i >= inputs + 8) return "n.a.";
        if (i >= 32) return "I" + std::to_string(i - 7);
        if (i >= 24) return "n.a.";
        return "I" + std::to_string(i + 1);
    }
    return i < inputs ? "I" + std::to_string(i + 1) : "n.a.";
}

// Same scheme with a gap of four: with 16 outputs, slots 0 to 11 are O1 to O12, slots 16 to 19 are
// O13 to O16.
std::string output_name(int j, int outputs, bool extended) {
    if (extended) {
        if (j >= outputs + 4) return "n.a.";
        if (j >= 16) return "O" + std::to_string(j - 3);
        if (j >= 12) return "n.a.";
        return "O" + std::to_string(j + 1);
    }
    return j < outputs ? "O" + std::to_string(j + 1) : "n.a.";
}

void build_7_family(IoNames& names, const IoContext& ctx) {
    int inputs = kNewerInputs, outputs = kNewerOutputs;
    if (ctx.io_counts) {
        // The low half holds the inputs, the high half the outputs. 0x80100020 gives 32 inputs, 16
        // outputs and the extended layout.
        inputs = static_cast<int>(*ctx.io_counts & 0xFFFF);
        outputs = static_cast<int>(*ctx.io_counts >> 16);
        if (outputs & 0x8000) {  // bit 15 of the output half: the extended layout
            outputs &= 0x7FFF;
            names.ExtendedIoLayout = true;
        }
    }
    // A zero half counts as not reported and takes the default.
    if (inputs == 0) inputs = kNewerInputs;
    if (outputs == 0) outputs = kNewerOutputs;
    // The limits by axis count apply only while both counts are at their defaults; other reported
    // counts are kept as they are.
    if (has_kvu_option(ctx.model_code) && inputs == kNewerInputs && outputs == kNewerOutputs) {
        const IoLimit l = io_limit(ctx.number_of_axes, names.ExtendedIoLayout);
        inputs = std::min(inputs, ctx.option_kvu ? l.kvu_in : l.in);
        outputs = std::min(outputs, ctx.option_kvu ? l.kvu_out : l.out);
    }
    for (int i = 0; i < kNewerInputs; ++i)
        names.InputNames[i] = input_name(i, inputs, names.ExtendedIoLayout);
    for (int j = 0; j < kNewerOutputs; ++j)
        names.OutputNames[j] = output_name(j, outputs, names.ExtendedIoLayout);
    names.IndexInputName = "NDX";
}

void build_9_family(IoNames& names) {
    // Each axis owns 8 input and 9 output slots, and the name joins axis and number: a = 2, k = 0
    // gives "I31" in slot 16 and "O31" in slot 18.
    for (int a = 0; a < 26; ++a) {
        for (int k = 0; k < 8; ++k)
            names.InputNames[a * 8 + k] = "I" + std::to_string(a + 1) + std::to_string(k + 1);
        for (int k = 0; k < 9; ++k)
            names.OutputNames[a * 9 + k] = "O" + std::to_string(a + 1) + std::to_string(k + 1);
    }
    names.IndexInputName = "NDX";
}

}  // namespace

void BuildIoNames(IoNames& names, const IoContext& ctx) {
    names.ExtendedIoLayout = false;
    if (is_7_family(ctx.model_code))
        build_7_family(names, ctx);
    else if (ctx.model_code == 2 || ctx.model_code == 8)
        build_9_family(names);
    names.OsImageFilter =
        (ctx.model_code == 1 || ctx.model_code == 2) ? kBootableFilter : kElfFilter;
    TestOption(names, ctx, 2);
}

void SetKvuIoNames(IoNames& names, const IoContext& ctx, bool on) {
    static constexpr const char* kSignals[] = {"KVU - LSL",      "KVU - LSR",  "KVU - OT",
                                               "KVU - PAEH",     "KVU - PAES", "KVU - OC",
                                               "KVU - SCI RXERR"};
    // The groups start 23 slots apart, the same step InputNameBase uses for the KVU option, so
    // each block of four axes finds its seven signals at offset 16.
    static constexpr int kGroups[] = {16, 39, 62};
    if (on) {
        for (int g : kGroups)
            for (int k = 0; k < 7; ++k) names.InputNames[g + k] = kSignals[k];
        for (int k = 0; k < 4; ++k) names.OutputNames[32 + k] = "O" + std::to_string(29 + k);
        return;
    }
    // Without the option there is nothing to take back on other models, and in the extended layout
    // the names of the builder stay.
    if (!has_kvu_option(ctx.model_code) || names.ExtendedIoLayout) return;
    for (int k = 0; k < 7; ++k) names.InputNames[16 + k] = "I" + std::to_string(17 + k);
    names.InputNames[39] = "I40";
    for (int i = 40; i <= 45; ++i) names.InputNames[i] = "n.a.";
    for (int i = 62; i <= 68; ++i) names.InputNames[i] = "n.a.";
    for (int k = 0; k < 4; ++k) names.OutputNames[32 + k] = "n.a.";
}

// Kind 2 is more than a query: it also rewrites the KVU slots of the name tables to match the
// answer. Kind 1 changes nothing.
int TestOption(IoNames& names, const IoContext& ctx, int kind) {
    switch (kind) {
        case 1:
            return ctx.option_qrix5200 && ctx.model_code == 1 ? 1 : 0;
        case 2: {
            const bool on = ctx.option_kvu && has_kvu_option(ctx.model_code);
            SetKvuIoNames(names, ctx, on);
            return on ? 1 : 0;
        }
        default:
            return 0;
    }
}

}  // namespace zmu::ide

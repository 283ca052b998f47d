// The power-stage panel (KVU-2260) without its window: the parameter table with its scalings,
// the derived filter and current values ("n/a" where a division has no result), the requests
// with their bounded repetition and the unlock words before every write, the three sub-pages'
// refreshes and the edits, and the labels' captions and colours as data.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zmu/diagctrl/optionport.h"

namespace zmu::diagctrl::kvu {

enum class Page { Realtime, Config, Motor };
enum class Show {
    Raw,
    Temperature,
    HalfDegree,
    Hex,
    Firmware,
    Milli,
    Centi,
    Kpd,
    Tsti,
    CurrentMax,
    Current
};
enum class Scale { None, Value, Milli, Centi, Times256, Current, Filter };
enum class Editor { None, Integer, Double };

struct Param {
    const char* control;
    Page page;
    std::int32_t rd_index, rd_sub;  // 0: derived, not read
    std::int32_t wr_index, wr_sub;  // 0: not written through its own request
    Show show;
    Scale write;
    Editor editor;
    const char* unit;
};
std::span<const Param> Params();
const Param* FindParam(const std::string& control);

inline constexpr const char* kNotAvailable = "n/a";
inline constexpr const char* kRecoverLink = "Recover from communication errors";

// Shortest form of a value with up to 15 significant digits, without the locale.
std::string FormatValue(double v);
// ceil(x × 1000) × 0.001
double Ceil3(double x);
// The peak current of the current-sense resistor and gain (raw values); none when either is 0.
std::optional<double> CurrentMax(std::int32_t gain_raw, std::int32_t resistor_raw);
// The caption of a read value (not for the derived ones).
std::string ShowRaw(Show show, std::int32_t raw);
// The raw value a scaled edit writes (not for Current and Filter).
std::int32_t ScaledRaw(Scale scale, double value);
// ceil(512 × value / Imax); none without a peak current.
std::optional<std::int32_t> TripCurrentRaw(double value, std::optional<double> imax);

// The number a value label's caption puts into its editor, converted as the class library
// converts it: a whole number for the integer editor, a floating-point one for the other. A
// caption that is not such a number (an empty one before the first read, "n/a") gives the
// conversion error's text instead, and the editor is not opened.
struct CaptionValue {
    double value = 0;
    std::string error;
};
CaptionValue ConvertCaption(Editor editor, const std::string& caption);

enum class Colour { Normal, Blue, Red };
struct Label {
    std::string caption;
    Colour colour = Colour::Normal;
};

// The node selector offers nodes 1 to 4 whose axis bit is set.
std::vector<int> SelectorNodes(std::uint32_t axis_mask);

class Panel {
  public:
    explicit Panel(OptionPort& port) : port_(port) {}

    // Fills the descriptors of the nodes of the mask and sends the recovery request once: 0 when
    // it answers done, else -1.
    int Setup(std::uint32_t axis_mask);
    // The refreshes of the sub-pages; without a node nothing is sent.
    void UpdateRealtime(std::optional<int> node);
    void UpdateConfig(std::optional<int> node);
    void UpdateMotor(std::optional<int> node);
    // "Set" of the integer and the floating-point dialog: an empty text, or the reason nothing
    // was written (shown in a box).
    std::string WriteInteger(const std::string& control, std::optional<int> node,
                             std::int32_t value);
    std::string WriteDouble(const std::string& control, std::optional<int> node, double value);

    const Label& label(const std::string& control) { return labels_[control]; }
    bool recover_link_shown() const { return recover_shown_; }
    // "Label=value" lines of the real-time, configuration and motor values of the node.
    std::string Report(int node);

    std::int32_t ReadValue(int node, const Param& p, std::int32_t& raw, const std::string& label);
    std::int32_t WriteValue(int node, std::int32_t index, std::int32_t sub, std::int32_t value,
                            const std::string& label);

  private:
    ATDescriptor& Descriptor(int node, std::int32_t access, std::int32_t index, std::int32_t sub);
    void Unlock(int node);
    void Outcome(int budget, const std::string& label);
    void UpdateList(int node, std::span<const char* const> controls);
    void Show(const std::string& control, const std::string& caption);
    std::optional<double> ReadCurrentMax(int node);

    OptionPort& port_;
    std::map<std::tuple<int, std::int32_t, std::int32_t, std::int32_t>, ATDescriptor> descriptors_;
    std::map<std::string, Label> labels_;
    bool recover_shown_ = false;
};

}  // namespace zmu::diagctrl::kvu

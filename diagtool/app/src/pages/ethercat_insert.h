// The modal dialog TFInsertEcDevice: a device of the description database and the port of the
// selected slave it is to hang on; devices offered only for the chosen port's kind.
#pragma once

#include <QDialog>
#include <QIcon>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zmu/diag/ec/insert.h"

class QLabel;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace zmu::diagtool::esi {
class EcXmlDatabase;
}

namespace zmu::diag {

// A picture of the description files (a Windows bitmap file, magenta transparent); a null icon
// when the data is no bitmap.
QIcon BitmapIcon(const std::vector<std::uint8_t>& data);
// An image of the page's own image list: a coloured square per index, none for index 0.
QIcon ListImage(int index);

class InsertEcDeviceDialog : public QDialog {
  public:
    // Results besides Accepted (1) and Rejected: the port kind changed, show again.
    static constexpr int kShowAgain = 4;
    static constexpr int kCancelled = 2;

    explicit InsertEcDeviceDialog(QWidget* parent);
    // Sets the dialog up for a slave of this physics and these port labels (none: the master
    // of an empty slave list) in `mode`, with the tree of `db`; then exec() it.
    void Prepare(const std::string& physics, const std::array<std::string, 4>& labels,
                 bool has_slave, ec::InsertMode mode, const diagtool::esi::EcXmlDatabase& db);
    int ChosenDevice() const { return chosen_; }
    // The ticked port: 0 for A to 3 for D.
    int ChosenPort() const;

  private:
    void PortClicked(QRadioButton* b);
    void Ok();
    std::array<QRadioButton*, 4> ports_{};
    std::array<QLabel*, 4> labels_{};
    QTreeWidget* tree_ = nullptr;
    char kind_ = 0;
    bool first_show_ = true;
    bool preparing_ = false;
    int chosen_ = 0;
};

}  // namespace zmu::diag

// The insert dialog of the EtherCAT configuration tree.
#include "ethercat_insert.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QBitmap>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "zmu/diag/ec/catalogue.h"
#include "zmu/diag/ec/config.h"
#include "zmu/diagtool/esi/database.h"

namespace zmu::diag {

// Only data starting with the letters BM is handed to Qt. Empty, short or undecodable data gives a
// null icon, which ChoiceIcon takes as its cue to fall back on the list image.
QIcon BitmapIcon(const std::vector<std::uint8_t>& data) {
    if (data.size() < 2 || data[0] != 'B' || data[1] != 'M') return {};
    QImage image;
    if (!image.loadFromData(data.data(), static_cast<int>(data.size()), "BMP")) return {};
    QPixmap pixmap = QPixmap::fromImage(image);
    // BMP pictures mark their background with pure magenta (255, 0, 255); the mask makes exactly
    // that colour transparent.
    pixmap.setMask(pixmap.createMaskFromColor(QColor(255, 0, 255)));
    return QIcon(pixmap);
}

// Draws a coloured square in place of a stored picture. The hue steps by 47 degrees per index and
// wraps at 360, so index 1 gives 47 and index 8 gives 376 % 360 = 16. Zero or a negative index
// gives a null icon.
QIcon ListImage(int index) {
    if (index <= 0) return {};
    QPixmap p(14, 14);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.fillRect(1, 1, 12, 12, QColor::fromHsv((index * 47) % 360, 200, 200));
    return QIcon(p);
}

namespace {
// The description's picture of a node, else the image of the list.
QIcon ChoiceIcon(const ec::ChoiceNode& n) {
    QIcon icon = BitmapIcon(n.icon);
    return icon.isNull() ? ListImage(n.image) : icon;
}
}  // namespace

InsertEcDeviceDialog::InsertEcDeviceDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("TFInsertEcDevice");
    setWindowTitle("Insert EtherCAT device");
    resize(460, 520);
    auto* l = new QVBoxLayout(this);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName("TVInsertEcDevice");
    tree_->setHeaderHidden(true);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    l->addWidget(tree_, 1);
    auto* group = new QGroupBox("[ Port ]", this);
    group->setObjectName("GBInsertEcDevice");
    auto* gl = new QHBoxLayout(group);
    const char* letters = "ABCD";
    for (int p = 0; p < 4; ++p) {
        auto* col = new QVBoxLayout;
        ports_[p] = new QRadioButton(QString(letters[p]), group);
        ports_[p]->setObjectName(QString("RBInsertEcDevicePort") + letters[p]);
        labels_[p] = new QLabel(group);
        labels_[p]->setObjectName(QString("LInsertEcDevicePort") + letters[p]);
        col->addWidget(ports_[p]);
        col->addWidget(labels_[p]);
        gl->addLayout(col);
        QRadioButton* b = ports_[p];
        // A change of port toggles two buttons, one off and one on; only the one going on is
        // passed on. The signal also fires for setChecked in Prepare, not just for user clicks.
        connect(b, &QRadioButton::toggled, this, [this, b](bool on) {
            if (on) PortClicked(b);
        });
    }
    l->addWidget(group);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("BInsertEcDeviceOk");
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("BInsertEcDeviceCancel");
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    l->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] { Ok(); });
    connect(cancel, &QPushButton::clicked, this, [this] {
        // Makes the next Prepare start again from the first offered port instead of keeping this
        // one.
        first_show_ = true;
        done(kCancelled);
    });
}

// The result 0 can mean port A or no usable tick at all, so Prepare checks the button itself
// again.
int InsertEcDeviceDialog::ChosenPort() const {
    for (int p = 0; p < 4; ++p)
        if (ports_[p]->isChecked() && ports_[p]->isEnabled()) return p;
    return 0;
}

// The tree lists devices for one port kind only. A port of the same kind leaves the dialog open;
// another kind closes it with kShowAgain, and Prepare must run before the next showing to refill
// the tree. first_show_ stays false here, so the port just picked survives that.
void InsertEcDeviceDialog::PortClicked(QRadioButton* b) {
    const char kind = ec::PortKind(b->text().toStdString());
    if (kind == kind_) return;
    kind_ = kind;
    if (preparing_) return;  // the tree is built for the new kind right after
    done(kShowAgain);
}

void InsertEcDeviceDialog::Prepare(const std::string& physics,
                                   const std::array<std::string, 4>& labels, bool has_slave,
                                   ec::InsertMode mode, const diagtool::esi::EcXmlDatabase& db) {
    chosen_ = 0;
    const auto offers = ec::PortOffers(physics, labels, mode, has_slave);
    // Ticking a port below fires PortClicked, which would otherwise end the dialog with
    // kShowAgain.
    preparing_ = true;
    for (int p = 0; p < 4; ++p) {
        ports_[p]->setText(QString::fromStdString(offers[p].caption));
        ports_[p]->setEnabled(offers[p].enabled);
        labels_[p]->setText(QString::fromStdString(offers[p].label));
    }
    // A port no longer offered is not kept ticked; the first offer is ticked then.
    if (first_show_ || !ports_[ChosenPort()]->isEnabled() || !ports_[ChosenPort()]->isChecked())
        for (int p = 3; p >= 0; --p)
            if (offers[p].enabled) {
                ports_[p]->setChecked(false);
                ports_[p]->setChecked(true);
            }
    preparing_ = false;
    first_show_ = false;
    // Worked out afresh because a caption may have changed without any button toggling, in which
    // case PortClicked never ran.
    kind_ = ec::PortKind(ports_[ChosenPort()]->text().toStdString());
    tree_->clear();
    for (const auto& v : ec::DeviceChoices(db, kind_)) {
        auto* vi = new QTreeWidgetItem(tree_, {QString::fromStdString(v.text)});
        // Ok reads this number back to tell a device from the levels above it and to find its
        // index.
        vi->setData(0, Qt::UserRole, v.data);
        vi->setIcon(0, ChoiceIcon(v));
        for (const auto& g : v.children) {
            auto* gi = new QTreeWidgetItem(vi, {QString::fromStdString(g.text)});
            gi->setData(0, Qt::UserRole, g.data);
            gi->setIcon(0, ChoiceIcon(g));
            for (const auto& d : g.children) {
                auto* di = new QTreeWidgetItem(gi, {QString::fromStdString(d.text)});
                di->setData(0, Qt::UserRole, d.data);
                di->setIcon(0, ChoiceIcon(d));
            }
        }
    }
    tree_->expandAll();
}

void InsertEcDeviceDialog::Ok() {
    QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr) return;
    const auto data = item->data(0, Qt::UserRole).toUInt();
    // Double-clicking or confirming a parent node ends here, leaving the dialog open.
    if (ec::DataKind(data) != ec::kNodeSlave || data == 0) return;
    first_show_ = true;
    chosen_ = ec::DataIndex(data);
    done(QDialog::Accepted);
}

}  // namespace zmu::diag

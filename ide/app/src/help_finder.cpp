/*
 * Shows help topics in a dialog with a search field, a list of matches and a text pane, and loads
 * such topics from a file. Each edit of the search text rebuilds the list, and a change of the
 * current row renders its topic. List rows carry indices into topics_, which therefore must keep
 * its order while the dialog lives.
 */
#include "zmu/ide/help_finder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <fstream>
#include <sstream>

namespace zmu::ide {

THelpFinder::THelpFinder(std::vector<HelpTopic> topics, QWidget* parent)
    : QDialog(parent), topics_(std::move(topics)) {
    setObjectName("HelpFinder");
    setWindowTitle("Help Topics: AXDE");
    resize(720, 480);
    find_ = new QLineEdit(this);
    find_->setObjectName("HelpFind");
    find_->setPlaceholderText("Type words to find");
    list_ = new QListWidget(this);
    list_->setObjectName("HelpTopicList");
    text_ = new QTextBrowser(this);
    text_->setObjectName("HelpText");
    auto* left = new QVBoxLayout;
    auto* find_label = new QLabel("&Find:", this);
    find_label->setBuddy(find_);
    left->addWidget(find_label);
    left->addWidget(find_);
    left->addWidget(list_, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addWidget(text_, 2);
    connect(find_, &QLineEdit::textChanged, this, &THelpFinder::Find);
    connect(list_, &QListWidget::currentRowChanged, this, &THelpFinder::ShowTopic);
    // Runs after the connects, so that selecting the first row also fills the text pane.
    Find();
}

void THelpFinder::Find() {
    list_->clear();
    for (std::size_t i : FindHelpTopics(topics_, find_->text().toStdString())) {
        auto* item = new QListWidgetItem(QString::fromStdString(topics_[i].title), list_);
        // Rows and topics differ once filtered: if topics 2 and 5 match, row 1 stores 5.
        item->setData(Qt::UserRole, static_cast<qulonglong>(i));
    }
    if (list_->count() > 0)
        list_->setCurrentRow(0);
    else
        text_->clear();
}

void THelpFinder::ShowTopic() {
    const QListWidgetItem* item = list_->currentItem();
    // Clearing the list leaves no current item.
    if (item == nullptr) return;
    const HelpTopic& topic = topics_[item->data(Qt::UserRole).toULongLong()];
    text_->setMarkdown(QString::fromStdString("# " + topic.title + "\n\n" + topic.text));
}

// On failure returns nullopt and sets error; on success error stays untouched.
std::optional<std::vector<HelpTopic>> ReadHelpFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Cannot open the help file " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    // An empty file sets only the stream's failbit; str() still yields an empty string.
    text << in.rdbuf();
    auto topics = ParseHelpTopics(text.str());
    if (topics.empty()) {
        error = "The help file " + path + " holds no topic";
        return std::nullopt;
    }
    return topics;
}

}  // namespace zmu::ide

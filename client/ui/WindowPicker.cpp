/*
 * Shows a list of windows and reports the chosen one with windowChosen(). The constructor copies
 * the entries, and fillList() adds one row per entry in the same order, so the row number finds
 * the entry again. The share button, Enter and a double click all end in choose(), while
 * cancelling goes straight to reject().
 */
#include "WindowPicker.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIconSide = 32;

// A window without an icon gets an empty one, so that the titles line up.
QIcon iconOf(const QImage& image) {
    if (image.isNull()) {
        QPixmap blank(kIconSide, kIconSide);
        blank.fill(Qt::transparent);
        return QIcon(blank);
    }
    // Keeps the proportions: an image of 64×32 becomes 32×16.
    return QIcon(QPixmap::fromImage(image.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

}  // namespace

WindowPicker::WindowPicker(const QVector<Entry>& windows, QWidget* parent) : QDialog(parent), windows_(windows) {
    // Closing deletes the dialog, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("选择要共享的窗口"));
    setAccessibleName(windowTitle());
    resize(420, 360);

    auto* prompt = new QLabel(windows_.isEmpty() ? tr("没有可以共享的窗口。") : tr("投屏时只共享这个窗口："), this);
    list_ = new QListWidget(this);
    list_->setAccessibleName(tr("窗口"));
    list_->setIconSize(QSize(kIconSide, kIconSide));
    prompt->setBuddy(list_);
    fillList();

    auto* buttons = new QDialogButtonBox(this);
    share_ = buttons->addButton(tr("共享"), QDialogButtonBox::AcceptRole);
    share_->setAccessibleName(tr("共享所选窗口"));
    QPushButton* cancel = buttons->addButton(tr("取消"), QDialogButtonBox::RejectRole);
    cancel->setAccessibleName(tr("取消"));
    // fillList() has selected its row before the connection below exists, so the first state is
    // set by hand.
    share_->setEnabled(list_->currentRow() >= 0);

    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { share_->setEnabled(row >= 0); });
    // Enter presses the default button; a double click picks at once.
    share_->setDefault(true);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { choose(); });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { choose(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    list_->setFocus();
}

void WindowPicker::fillList() {
    for (const Entry& window : windows_) {
        // An untitled window is still one the user may want.
        const QString title = window.title.isEmpty() ? tr("（无标题）") : window.title;
        // Passing list_ appends the item and makes the list its owner.
        auto* item = new QListWidgetItem(iconOf(window.icon), title, list_);
        item->setToolTip(title);
    }
    if (!windows_.isEmpty())
        list_->setCurrentRow(0);
}

void WindowPicker::choose() {
    const int row = list_->currentRow();
    // An empty list has current row -1, which leaves the dialog open.
    if (row < 0 || row >= windows_.size())
        return;
    // Sent before accept(), as closing leads to the deletion of the dialog and of the entry passed
    // by reference.
    emit windowChosen(windows_[row]);
    accept();
}

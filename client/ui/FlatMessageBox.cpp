/*
 * Builds the message box from ordinary widgets and runs it in an event loop of its own. present()
 * makes the box on the stack and calls run(), which shows it and waits; a button accepts or
 * rejects the dialog, which hides it, and hideEvent then ends the loop. loop_ and remapping_ link
 * these steps: the first says that run() is waiting, the second that a hide is just half of a
 * remapping.
 */
#include "FlatMessageBox.h"

#include "GraphicsStyle.h"

#include <QDebug>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

constexpr int kWidth = 300;
constexpr int kBadgeSize = 25;

}  // namespace

FlatMessageBox::FlatMessageBox(Kind kind, const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    const GraphicsStyle& style = GraphicsStyle::instance();
    setWindowTitle(title);
    setModal(true);
    setFixedWidth(kWidth);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, style.rowTextColor);
    setPalette(palette);

    auto* heading = new QLabel(title, this);
    heading->setFont(GraphicsStyle::yaHei(12, 63));
    heading->setStyleSheet(QStringLiteral("color:%1;").arg(style.accentTextColor.name()));

    auto* icon = new QLabel(this);
    icon->setPixmap(badge(kind));
    icon->setAlignment(Qt::AlignTop);
    auto* message = new QLabel(text, this);
    message->setFont(GraphicsStyle::yaHei(11));
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* body = new QHBoxLayout;
    body->setSpacing(12);
    body->addWidget(icon, 0, Qt::AlignTop);
    body->addWidget(message, 1);

    // The standard buttons carry accept and reject roles, so the box's two signals are enough to
    // close the dialog with the right result.
    auto* buttons = new QDialogButtonBox(
        kind == Kind::Question ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel : QDialogButtonBox::Ok, this);
    for (QAbstractButton* button : buttons->buttons()) {
        button->setStyleSheet(GraphicsStyle::accentButtonStyleSheet());
        button->setFont(GraphicsStyle::yaHei(10, QFont::Bold));
        button->setFixedSize(80, 26);
        button->setIcon(QIcon());  // some desktops' themes put a tick on dialog buttons
    }
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(14);
    column->addWidget(heading);
    column->addLayout(body);
    column->addWidget(buttons);
}

bool FlatMessageBox::present(Kind kind, QWidget* parent, const QString& title, const QString& text) {
    FlatMessageBox box(kind, title, text, parent);
    return box.run() == QDialog::Accepted;
}

// exec() would end as soon as the box hides, also when it hides to come back.
int FlatMessageBox::run() {
    QEventLoop loop;
    // loop_ points to a local, so it has to be cleared before this method returns; hideEvent would
    // otherwise use a loop that is gone.
    loop_ = &loop;
    // Zero is QDialog::Rejected, so a box that is hidden without an answer counts as cancelled.
    setResult(0);
    QMetaObject::Connection focusWatch;
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        focusWatch = connect(qApp, &QGuiApplication::focusWindowChanged, this, &FlatMessageBox::comeBackOnTop);
    show();  // modal: the program's other windows take no input meanwhile
    // Had the box been hidden again during show(), quit() would have come before the loop ran and
    // had no effect, and exec() would wait for good.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    // On other platforms the connection is empty and this does nothing.
    disconnect(focusWatch);
    loop_ = nullptr;
    return result();
}

void FlatMessageBox::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // accept() and reject() both arrive here by hiding the dialog.
    if (loop_ && !remapping_)
        loop_->quit();
}

// The focus reaches a window the box blocks only from the compositor: Qt
// itself never hands it past a modal window.
void FlatMessageBox::comeBackOnTop(QWindow* focus) {
    // No remapping when the focus left the program, is on the box itself or on a window belonging
    // to it, such as a popup, or when the box is already hidden.
    if (!focus || focus == windowHandle() || focus->transientParent() == windowHandle() || !isVisible())
        return;
    qDebug() << "message box: the window it blocks has the focus; showing it again on top";
    // hide() calls hideEvent before it returns, so the flag must be set first, or the loop would
    // end and the message would close unanswered.
    remapping_ = true;
    hide();
    show();
    remapping_ = false;
}

void FlatMessageBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(GraphicsStyle::instance().accentPen);
    // With a thin pen the outline covers one pixel more than the rectangle's width: 300 is cut to
    // 299, which puts the right edge in column 299, the last one inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The info disc of the host rows, or the same disc in orange with a "!".
QPixmap FlatMessageBox::badge(Kind kind) const {
    // A question shares the info disc with plain information.
    if (kind != Kind::Warning)
        return GraphicsStyle::pixmap(QStringLiteral(":/windows/info.png"));
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 2 it has 50
    // by 50 pixels, while the drawing below still uses 25 by 25.
    QPixmap pixmap(QSize(kBadgeSize, kBadgeSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(GraphicsStyle::instance().orangeColor);
    painter.drawEllipse(QRectF(0, 0, kBadgeSize, kBadgeSize));
    painter.setPen(Qt::white);
    painter.setFont(GraphicsStyle::yaHei(12, QFont::Bold));
    painter.drawText(QRectF(0, 0, kBadgeSize, kBadgeSize), Qt::AlignCenter, QStringLiteral("!"));
    return pixmap;
}

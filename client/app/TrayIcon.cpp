/*
 * Turns clicks on a tray icon and its menu into queued signals, and shows the mirroring state its
 * caller hands in. setStatus refreshes icon, tooltip and menu texts together and reads held_ as
 * last set, so setHeld has to come before it. While the window is hidden, a timer looks for the
 * tray and asks for the window back once it is gone.
 */
#include "TrayIcon.h"

#include "GraphicsStyle.h"

#include <QAction>

namespace {

// Copies each size the icon lists in its disabled look; an icon that lists no sizes gives an empty
// one.
QIcon greyed(const QIcon& icon) {
    QIcon grey;
    for (const QSize& size : icon.availableSizes())
        grey.addPixmap(icon.pixmap(size, QIcon::Disabled));
    return grey;
}

}  // namespace

// heldIcon_ is made from mirroringIcon_, so that member must stay declared before it.
TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent),
      icon_(GraphicsStyle::applicationIcon()),
      idleIcon_(GraphicsStyle::applicationIcon()),
      mirroringIcon_(GraphicsStyle::instance().mirroringIcon()),
      heldIcon_(greyed(mirroringIcon_)) {
    statusAction_ = menu_.addAction(QString());
    statusAction_->setEnabled(false);  // says, does nothing
    menu_.addSeparator();
    connect(menu_.addAction(tr("显示窗口")), &QAction::triggered, this, &TrayIcon::showWindowRequested,
            Qt::QueuedConnection);
    mirrorAction_ = menu_.addAction(tr("开始投屏"));
    connect(mirrorAction_, &QAction::triggered, this, &TrayIcon::mirrorRequested, Qt::QueuedConnection);
    menu_.addSeparator();
    connect(menu_.addAction(tr("退出")), &QAction::triggered, this, &TrayIcon::quitRequested, Qt::QueuedConnection);
    icon_.setContextMenu(&menu_);
    connect(&icon_, &QSystemTrayIcon::activated, this, &TrayIcon::onActivated);
    setStatus(QString(), QString(), false, false);
    trayWatch_.setInterval(kTrayWatchMs);
    connect(&trayWatch_, &QTimer::timeout, this, &TrayIcon::checkTrayIsThere);
}

bool TrayIcon::available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayIcon::show() { icon_.show(); }

void TrayIcon::hide() {
    trayWatch_.stop();
    icon_.hide();
}

void TrayIcon::windowHidden() { trayWatch_.start(); }

void TrayIcon::windowShown() { trayWatch_.stop(); }

void TrayIcon::checkTrayIsThere() {
    if (available())
        return;
    // Stopped first, so that one lost tray asks for the window once, not again each second.
    trayWatch_.stop();
    QMetaObject::invokeMethod(this, &TrayIcon::showWindowRequested, Qt::QueuedConnection);
}

void TrayIcon::setStatus(const QString& state, const QString& receiver, bool mirroring, bool canStart) {
    const QString chosen = receiver.isEmpty() ? tr("未选择主机") : receiver;
    icon_.setToolTip(state.isEmpty() ? QStringLiteral("TaviClient") : tr("TaviClient：%1（%2）").arg(state, chosen));
    statusAction_->setText(state.isEmpty() ? QStringLiteral("TaviClient") : tr("%1：%2").arg(state, chosen));
    icon_.setIcon(!mirroring ? idleIcon_ : held_ ? heldIcon_ : mirroringIcon_);
    mirrorAction_->setText(mirroring ? tr("结束投屏") : tr("开始投屏"));
    // Stopping stays possible while mirroring even when canStart is false.
    mirrorAction_->setEnabled(mirroring || canStart);
}

void TrayIcon::addMirrorActions(const QList<QAction*>& actions) {
    // The menu is built as status, separator, show, start/stop, separator, quit: start/stop is at
    // 3, so the new entries go in before the separator at 4. A second call puts its entries ahead
    // of the first call's.
    const QList<QAction*> entries = menu_.actions();
    menu_.insertActions(entries.value(entries.indexOf(mirrorAction_) + 1), actions);
}

// On an XEmbed tray the icon is a small window of ours: hiding the icon
// deletes it, and a right-button press is followed by a context-menu event
// for that window once the press has been handled. So nothing is hidden
// from here, and the right button only opens the menu.
void TrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Context)
        return;
    QMetaObject::invokeMethod(this, &TrayIcon::showWindowRequested, Qt::QueuedConnection);
}

// The client's icon in the desktop's tray, there for as long as the program
// runs, with a dot while it mirrors (greyed while the mirror is held). A click (left, middle or double) asks
// for the window back; the right button opens its menu: what it is doing and
// with which receiver, show the window, start or stop mirroring, quit. Its
// tooltip says the same. A window hidden in the tray comes back when the
// tray goes away. GUI thread.
#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

class QAction;

class TrayIcon : public QObject {
    Q_OBJECT

public:
    explicit TrayIcon(QObject* parent = nullptr);

    // Whether the desktop has a tray to show the icon in.
    static bool available();

    void show();
    // Also ends the watch of windowHidden.
    void hide();
    // The window went into the tray, the only way back to it: should the
    // tray go away (its panel quits or crashes) while the window is hidden,
    // showWindowRequested asks for the window back. Until windowShown.
    void windowHidden();
    void windowShown();
    bool isVisible() const { return icon_.isVisible(); }

    // state is what the tooltip and the menu say about mirroring (for
    // example "正在投屏"), receiver the chosen receiver's name (empty for
    // none); mirroring says whether the menu offers to stop or to start, and
    // canStart whether starting is possible at all.
    void setStatus(const QString& state, const QString& receiver, bool mirroring, bool canStart);
    // Whether the mirror is paused or blanked, for the next setStatus's icon.
    void setHeld(bool held) { held_ = held; }
    // Entries for the mirror, placed after start/stop.
    void addMirrorActions(const QList<QAction*>& actions);

    const QSystemTrayIcon& icon() const { return icon_; }
    QMenu& menu() { return menu_; }

signals:
    // All queued: the icon may be hidden, and its window deleted, in
    // response, which must not happen inside the tray's own event handling.
    void showWindowRequested();
    void mirrorRequested();
    void quitRequested();

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void checkTrayIsThere();

    QSystemTrayIcon icon_;
    QMenu menu_;
    QAction* statusAction_ = nullptr;
    QAction* mirrorAction_ = nullptr;
    const QIcon idleIcon_;
    const QIcon mirroringIcon_;
    const QIcon heldIcon_;
    bool held_ = false;
    // Qt tells nobody when the tray goes: it is looked for while the window
    // is hidden in it.
    QTimer trayWatch_;
    static constexpr int kTrayWatchMs = 1000;
};

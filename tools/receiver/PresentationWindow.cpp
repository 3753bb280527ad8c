#include "PresentationWindow.h"

#include "EventLog.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

// Only on X11 does the X server blank the screen by itself.
bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

PresentationWindow::PresentationWindow(QWidget* content, const QString& screenName, EventLog& events, QObject* parent)
    : QObject(parent),
      content_(content),
      screenName_(screenName),
      events_(events),
      idle_(QDBusConnection::sessionBus(), onX11()) {
    content_->setWindowFlag(Qt::FramelessWindowHint);
    content_->setCursor(Qt::BlankCursor);
    // A screen that comes or goes may change which one is ours.
    connect(qApp, &QGuiApplication::screenAdded, this, &PresentationWindow::place);
    connect(qApp, &QGuiApplication::screenRemoved, this, &PresentationWindow::place, Qt::QueuedConnection);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &PresentationWindow::place);
}

PresentationWindow::~PresentationWindow() { idle_.release(); }

void PresentationWindow::show() {
    place();
    idle_.hold();
}

QScreen* PresentationWindow::chooseScreen() const {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == screenName_)
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

void PresentationWindow::place() {
    QScreen* screen = chooseScreen();
    if (!screen || (screen == screen_ && content_->isVisible()))
        return;
    if (!screenName_.isEmpty() && screen->name() != screenName_)
        events_.write(QStringLiteral("screenMissing"), {{"screen", screenName_}, {"instead", screen->name()}});
    screen_ = screen;
    // Full screen applies to the screen the window is on, and a Wayland
    // compositor places a window only as it is mapped: a shown window is
    // taken down and shown again there.
    if (content_->isVisible())
        content_->hide();
    content_->winId();  // makes the native window, which is given the screen
    content_->windowHandle()->setScreen(screen);
    content_->setGeometry(screen->geometry());
    content_->showFullScreen();
    const QRect area = screen->geometry();
    events_.write(QStringLiteral("presenting"),
                  {{"screen", screen->name()}, {"width", area.width()}, {"height", area.height()}});
}

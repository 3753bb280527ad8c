// TaviClient: mirrors this desktop to a Tavi receiver.
#include <QApplication>
#include <QDebug>
#include <QLocale>

#include "ClientLog.h"
#include "CrashDumpWriter.h"
#include "GraphicsStyle.h"
#include "HostWidget.h"
#include "MainWindow.h"
#include "MessageBoxPresenter.h"
#include "OwnerOnlyFiles.h"
#include "RasterGraphics.h"
#include "SingleInstance.h"
#include "StewardIntf.h"
#include "SystemEvents.h"
#include "TerminationSignals.h"
#include "Translations.h"
#include "WindowSystem.h"

int main(int argc, char* argv[]) {
    OwnerOnlyFiles::install();
    CrashDumpWriter::install("TaviClient.dmp");
    ClientLog::install();

    WindowSystem::preferNativeWayland();
    RasterGraphics::keepOpenGlUnloaded();
    WindowSystem::followDesktopScale();
    QApplication app(argc, argv);
    // Watched from the start: a signal while the program starts up is a quit
    // that waits for the event loop, not the end of a half-made program.
    TerminationSignals termination;
    // The desktop entry's name: Wayland compositors match windows to it, X11
    // desktops go by the window class, which is the program's name.
    QGuiApplication::setDesktopFileName(QStringLiteral("tavi-client"));
    QApplication::setWindowIcon(GraphicsStyle::applicationIcon());

    SingleInstance instance(QStringLiteral("TaviClient"));
    if (!instance.acquire()) {
        qInfo() << "TaviClient runs already: its window comes forward, this start ends";
        ClientLog::flush();
        return -1;
    }

    Translations::install(app, QLocale::system());
    GraphicsStyle::installFontSubstitutions();

    MessageBoxPresenter messages;
    HostWidget host;
    auto* window = new MainWindow(&host, createSteward, &messages);
    host.setContent(window);
    host.show();

    // Started again while running (perhaps hidden in the tray): the user
    // wants this window.
    QObject::connect(&instance, &SingleInstance::knocked, window, &MainWindow::bringForward);

    QObject::connect(&termination, &TerminationSignals::quitRequested, window, &MainWindow::quitProgram);
    QObject::connect(window, &MainWindow::quitReady, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    SystemEvents events;
    QObject::connect(&events, &SystemEvents::lock, window, &MainWindow::stop, Qt::QueuedConnection);
    QObject::connect(&events, &SystemEvents::displayChange, window, &MainWindow::displayChange, Qt::QueuedConnection);

    return app.exec();
}

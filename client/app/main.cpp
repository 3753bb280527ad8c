// TaviClient: mirrors this desktop to a Tavi receiver.
#include <QApplication>
#include <QLocale>

#include "CrashDumpWriter.h"
#include "GraphicsStyle.h"
#include "HostWidget.h"
#include "MainWindow.h"
#include "MessageBoxPresenter.h"
#include "RasterGraphics.h"
#include "SingleInstance.h"
#include "StewardIntf.h"
#include "SystemEvents.h"
#include "TerminationSignals.h"
#include "Translations.h"

int main(int argc, char* argv[])
{
    CrashDumpWriter::install("TaviClient.dmp");

    RasterGraphics::keepOpenGlUnloaded();
    QApplication::setAttribute(Qt::AA_Use96Dpi);
    QApplication app(argc, argv);

    SingleInstance instance(QStringLiteral("TaviClient"));
    if (!instance.acquire())
        return -1;

    Translations::install(app, QLocale::system());
    GraphicsStyle::installFontSubstitutions();

    MessageBoxPresenter messages;
    HostWidget host;
    auto* window = new MainWindow(&host, createSteward, &messages);
    host.setContent(window);
    host.show();

    TerminationSignals termination;
    SystemEvents events;
    QObject::connect(&events, &SystemEvents::lock, window, &MainWindow::stop, Qt::QueuedConnection);
    QObject::connect(&events, &SystemEvents::displayChange, window, &MainWindow::displayChange,
                     Qt::QueuedConnection);

    return app.exec();
}

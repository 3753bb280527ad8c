// The client's main window: the mirror button, the receiver selector and the
// host panel, the periodic detection sweep, the tray icon, and the glue that
// turns the engine's callbacks into work on the GUI thread.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

#include "GraphicsWindow.h"
#include "HistoryList.h"
#include "ServerList.h"
#include "StewardIntf.h"

class ConfigWindow;
class ExitButton;
class FullscreenButton;
class GraphicsStyle;
class MainButton;
class MessagePresenter;
class QGraphicsWidget;
class QPinLineEdit;
class QSystemTrayIcon;
class RoundedRectButton;
class ServerPanel;

class MainWindow : public GraphicsWindow, public StewardNotify {
    Q_OBJECT

public:
    using EngineFactory = std::function<StewardIntf*(StewardNotify*)>;

    // host is the widget the window sits in (it is hidden, shown and closed
    // with the window); createEngine builds the engine, messages shows the
    // user-facing messages. The window owns neither host nor messages.
    MainWindow(QWidget* host, const EngineFactory& createEngine, MessagePresenter* messages);
    ~MainWindow() override;

    // The engine's mirror mode right after start-up.
    static constexpr int kStartupMirrorMode = 2;

    // StewardNotify: engine threads; each only queues a signal.
    void onServerDetected(const _ServerInfo* info) override;
    void onCallEnd(const Reason& reason) override;
    void onCallUpdate(bool fullscreen) override;

signals:
    void callEndSignal(Reason reason);
    void callUpdateSignal(bool fullscreen);
    void addServerSignal(ServerList::ServerInfo info);

public slots:
    void mirror(bool start);
    void mirror1(bool start);
    void mirrorok(bool start);
    void mirrorpin(QString sPin);
    void fullscreen(bool request);
    void callEndSlot(Reason reason);
    void callUpdateSlot(bool fullscreen);
    void stop();
    void serverTimeout1();
    void requestServerPanel();
    void selectServer(int index);
    void addServerSlot(QUrl url);
    void serverTimeout();
    void displayChange();
    void requestConfigPanel();

private slots:
    void addServerSlot(ServerList::ServerInfo info);
    void closeSlot();
    void minimizeSlot();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildScene();
    void buildTrayIcon();
    void setCurrentServer(int index);
    void failureReset();
    void applyStartedState();
    void applyStoppedState();
    // Logs in to current and starts mirroring, asking for a PIN first when
    // the receiver wants one and none is remembered.
    void loginAndStart(const char* beforePinLogin, const char* afterPinLogin);
    void showPinDialog();
    void informLoginFailed();
    const ServerList::ServerInfo* discoveredAt(int index) const;

    QWidget* host_;
    MessagePresenter* messages_;
    std::unique_ptr<GraphicsStyle> style_;
    StewardIntf* engine_ = nullptr;
    std::unique_ptr<ConfigWindow> configWindow_;

    ServerList discovered_;
    HistoryList history_;
    int currentIndex_ = -1;
    ServerList::ServerInfo selected_;  // the receiver the selector shows
    ServerList::ServerInfo current_;
    ServerList::ServerInfo pending_;
    bool pendingStart_ = false;
    bool autoSelect_ = true;
    bool sweepFresh_ = false;
    quint32 lastMask_ = kNoMask;
    QString pin_;  // the casting PIN in use; never written to any log

    QTimer sweepTimer_;
    QTimer confirmTimer_;
    QSystemTrayIcon* trayIcon_ = nullptr;
    QPointer<QPinLineEdit> pinDialog_;

    QGraphicsWidget* container_ = nullptr;
    MainButton* mirrorButton_ = nullptr;
    FullscreenButton* fullscreenButton_ = nullptr;
    RoundedRectButton* selector_ = nullptr;
    ServerPanel* serverPanel_ = nullptr;

    // lastMask's value before any mirroring.
    static constexpr quint32 kNoMask = 2;
};

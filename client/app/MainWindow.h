// The client's main window: the mirror button, the receiver selector and the
// host panel, the periodic detection sweep, the tray icon, and the glue that
// turns the engine's callbacks into work on the GUI thread. The mirroring
// itself is the controller's; the window shows its state.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

#include "DiscoveryInbox.h"
#include "GraphicsWindow.h"
#include "HistoryList.h"
#include "MirrorController.h"
#include "ServerList.h"
#include "StewardIntf.h"
#include "UserChoices.h"

class ConfigWindow;
class ExitButton;
class FullscreenButton;
class GraphicsStyle;
class MainButton;
class MessagePresenter;
class QGraphicsWidget;
class QPinLineEdit;
class RoundedRectButton;
class ServerPanel;
class TrayIcon;

class MainWindow : public GraphicsWindow, public StewardNotify {
    Q_OBJECT

public:
    using EngineFactory = std::function<StewardIntf*(StewardNotify*)>;

    // host is the widget the window sits in (it is hidden, shown and closed
    // with the window); createEngine builds the engine, messages shows the
    // user-facing messages. The window owns neither host nor messages.
    MainWindow(QWidget* host, const EngineFactory& createEngine, MessagePresenter* messages);
    ~MainWindow() override;

    const MirrorController& mirroring() const { return *mirroring_; }
    // The receivers of the current sweep.
    const ServerList& discovered() const { return discovered_; }

    // StewardNotify: engine threads; each only queues a signal.
    void onServerDetected(const _ServerInfo* info) override;
    void onCallEnd(const Reason& reason) override;
    void onCallUpdate(bool fullscreen) override;

signals:
    void callEndSignal(Reason reason);
    void callUpdateSignal(bool fullscreen);

public slots:
    // The mirror button (or the tray's entry) was clicked: what it does
    // follows the mirroring flow's state, which the button only shows.
    void mirrorButtonClicked();
    void fullscreen(bool request);
    void callEndSlot(Reason reason);
    void callUpdateSlot(bool fullscreen);
    // Session lock: mirroring stops, an attempt is given up.
    void stop();
    void requestServerPanel();
    void selectServer(int index);
    void addServerSlot(QUrl url);
    // A detection sweep: the discovered list starts afresh and every network
    // and every remembered receiver is asked again. The sweep timer, the
    // receiver list and the mirroring flow run one.
    void sweep();
    void displayChange();
    void requestConfigPanel();
    // Shows the window wherever it was (tray, minimised, behind others) and
    // gives it the focus.
    void bringForward();

private slots:
    void addServerSlot(ServerList::ServerInfo info);
    // The replies that arrived since the last time, in one go.
    void takeReplies();
    void closeSlot();
    void minimizeSlot();
    void showMirrorState(MirrorController::State state);
    void mirrorFailed(MirrorController::Failure failure);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    using Choices = UserChoices::Choices;

    void buildScene();
    void buildConfigWindow();
    template <typename Value>
    void keepChoice(Value Choices::*choice, Value value);
    void tellHistoryProblem(HistoryList::Problem problem);
    // Shows a warning once the event loop runs again.
    void tellLater(const QString& text);
    void buildTrayIcon();
    void setCurrentServer(int index);
    bool receiverChosen() const { return !selected_.ip.isEmpty(); }
    void blinkCue();
    bool mayMirrorWithoutPin();
    void showPinDialog();
    void updateTrayStatus();
    const ServerList::ServerInfo* discoveredAt(int index) const;

    QWidget* host_;
    MessagePresenter* messages_;
    std::unique_ptr<GraphicsStyle> style_;
    StewardIntf* engine_ = nullptr;
    std::unique_ptr<MirrorController> mirroring_;
    std::unique_ptr<ConfigWindow> configWindow_;
    UserChoices userChoices_;
    Choices choices_;
    bool choicesUnsavedTold_ = false;  // once a run
    QStringList audioDevices_;         // as the engine named them at start-up
    QStringList screenNames_;

    ServerList discovered_;
    DiscoveryInbox inbox_;
    // Replies are taken this long after the first of a batch arrived.
    static constexpr int kReplyBatchMs = 50;
    QTimer inboxTimer_;
    HistoryList history_;
    ServerList::ServerInfo selected_;   // the receiver the selector shows, empty for none
    ServerList::ServerInfo confirmed_;  // the receiver found again for the attempt under way
    bool autoSelect_ = true;
    bool sweepFresh_ = false;

    QTimer sweepTimer_;
    // The selector blinks this many times, at this pace, when the mirror
    // button is pressed with no receiver chosen.
    static constexpr int kCueBlinks = 6;
    static constexpr int kCueBlinkMs = 150;
    QTimer cueTimer_;
    int cueBlinks_ = 0;
    TrayIcon* tray_ = nullptr;
    QPointer<QPinLineEdit> pinDialog_;

    QGraphicsWidget* container_ = nullptr;
    MainButton* mirrorButton_ = nullptr;
    FullscreenButton* fullscreenButton_ = nullptr;
    RoundedRectButton* selector_ = nullptr;
    ServerPanel* serverPanel_ = nullptr;
};

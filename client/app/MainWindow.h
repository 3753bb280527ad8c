// The client's main window: the mirror button, the receiver selector and the
// host panel, the periodic detection sweep, the tray icon, and the glue that
// turns the engine's callbacks into work on the GUI thread. The mirroring
// itself is the controller's; the window shows its state. It also decides
// when the program ends: only when the user quits (closing a dialog, or the
// window itself into the tray, never does). GUI thread, except the
// StewardNotify callbacks.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

#include "DiscoveryInbox.h"
#include "GraphicsWindow.h"
#include "HistoryList.h"
#include "IdleInhibitor.h"
#include "MirrorController.h"
#include "MirrorKeeper.h"
#include "ServerList.h"
#include "SleepInhibitor.h"
#include "StewardIntf.h"
#include "UserChoices.h"

class ConfigWindow;
class ExitButton;
class FullscreenButton;
class GraphicsStyle;
class MainButton;
class MessagePresenter;
class QGraphicsSimpleTextItem;
class QGraphicsWidget;
class QPinLineEdit;
class RoundedRectButton;
class ServerPanel;
class HoldActions;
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
    MirrorController& mirroring() { return *mirroring_; }
    // The receivers of the current sweep.
    const ServerList& discovered() const { return discovered_; }
    // What the status line under the mirror button says in full.
    QString statusText() const;

    // StewardNotify: engine threads; each only queues a signal.
    void onServerDetected(const _ServerInfo* info) override;
    void onCallEnd(const Reason& reason) override;
    void onCallUpdate(bool fullscreen) override;
    void onLinkSilent(bool silent) override;
    void onMediaFailure(const char* why) override;

signals:
    void callEndSignal(Reason reason);
    void callUpdateSignal(bool fullscreen);
    void linkSilentSignal(bool silent);
    void mediaFailureSignal(QString why);
    // quitProgram is done: the event loop may end (main ends it).
    void quitReady();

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
    // Ends the program as the user asked (exit button, the tray's quit, a
    // termination signal): the windows go, the call is hung up as the stop
    // button does, for at most kQuitHangUpBoundMs, then quitReady is emitted.
    void quitProgram();

private slots:
    void addServerSlot(ServerList::ServerInfo info);
    // The replies that arrived since the last time, in one go.
    void takeReplies();
    void closeSlot();
    void minimizeSlot();
    void showMirrorState(MirrorController::State state);
    void mirrorFailed(MirrorController::Failure failure, int code);
    void showAnswering(bool answering);

protected:
    void closeEvent(QCloseEvent* event) override;
    // The host's close (the window manager's, Alt+F4) is the close button's.
    bool eventFilter(QObject* watched, QEvent* event) override;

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
    void showPinDialog(MirrorController::PinRequest why);
    // What the window says under the mirror button; empty for nothing.
    void setStatus(const QString& text);
    void keepMirroring();
    // The media library's failure, told by what it said about it.
    void showMediaFailure(bool whileMirroring);
    void endProgram();
    void updateTrayStatus();
    // Pause, blank and resume in the tray's menu and the mirror button's.
    void buildHoldControls();
    void showHold(MirrorController::Hold hold);
    // What the tray says of a call held so.
    QString holdText(MirrorController::Hold hold) const;
    const ServerList::ServerInfo* discoveredAt(int index) const;

    QWidget* host_;
    MessagePresenter* messages_;
    std::unique_ptr<GraphicsStyle> style_;
    StewardIntf* engine_ = nullptr;
    std::unique_ptr<MirrorController> mirroring_;
    // No idle lock while mirroring, and a hang-up before the computer sleeps.
    std::unique_ptr<IdleInhibitor> idleInhibitor_;
    std::unique_ptr<SleepInhibitor> sleepInhibitor_;
    std::unique_ptr<MirrorKeeper> keeper_;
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
    HoldActions* holdActions_ = nullptr;
    QPointer<QPinLineEdit> pinDialog_;
    QGraphicsSimpleTextItem* status_ = nullptr;
    QString mediaWhy_;  // the media library's last word on a failure

    // A receiver that does not take the hang-up holds the exit this long.
    static constexpr int kQuitHangUpBoundMs = 2000;
    bool quitting_ = false;
    bool quitReadySent_ = false;
    QTimer quitBound_;

    QGraphicsWidget* container_ = nullptr;
    MainButton* mirrorButton_ = nullptr;
    FullscreenButton* fullscreenButton_ = nullptr;
    RoundedRectButton* selector_ = nullptr;
    ServerPanel* serverPanel_ = nullptr;
};

// Runs the client's main window in its host widget, as the program does, and
// works it the way a user would: clicks on its drawn buttons, digits typed
// into the PIN dialog. Messages are recorded instead of shown.
#pragma once

#include <QStringList>
#include <memory>

#include "HostWidget.h"
#include "MainWindow.h"
#include "MessagePresenter.h"

class FullscreenButton;
class MainButton;
class QGraphicsItem;
class QPinLineEdit;
class RoundedRectButton;

class RecordingPresenter : public MessagePresenter {
public:
    void information(QWidget*, const QString&, const QString& text) override;
    void warning(QWidget*, const QString&, const QString& text) override;
    // Answers with confirmAnswer.
    bool confirm(QWidget*, const QString&, const QString& text) override;

    // "information: <text>", "warning: <text>" or "confirm: <text>", in order.
    QStringList shown;
    bool confirmAnswer = true;
};

class ClientDriver {
public:
    // messages shows the window's messages; without, they are recorded.
    explicit ClientDriver(const MainWindow::EngineFactory& createEngine, MessagePresenter* messages = nullptr);
    ~ClientDriver();

    MainWindow* window() const { return window_; }
    HostWidget* host() const { return host_.get(); }
    // The messages recorded so far (none when another presenter shows them).
    QStringList& messages() { return messages_.shown; }
    RecordingPresenter& presenter() { return messages_; }

    MainButton* mirrorButton() const;
    FullscreenButton* fullscreenButton() const;
    RoundedRectButton* selector() const;
    // What the selector shows: a receiver's name or the prompt to choose one.
    QString selection() const;
    // The texts of the receiver list's rows, while it is shown.
    QStringList receiverRows() const;

    // A press and release on the item's centre; false if it is not shown.
    bool click(QGraphicsItem* item) const;
    bool clickMirror() const;

    // The PIN dialog on screen, if any.
    static QPinLineEdit* pinDialog();
    // Types digits into the PIN dialog (once it is shown) and presses its
    // button; false if no dialog came.
    static bool enterPin(const QString& digits, int timeoutMs = 10000);
    // What the PIN dialog on screen says about a refused PIN; empty for
    // nothing or no dialog.
    static QString pinProblem();

private:
    template <typename T>
    T* item() const;

    RecordingPresenter messages_;
    std::unique_ptr<HostWidget> host_;
    MainWindow* window_;
};

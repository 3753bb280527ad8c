// A modal message in the client's own look: a white frameless box with an
// accent outline and title, a round badge for the kind of message, and one
// accent OK button (Qt's text for it, so it follows the installed language),
// with a Cancel button beside it for a question. Return, Space and Escape
// close it as they close a message box (Escape cancels). GUI thread.
#pragma once

#include <QDialog>

class QEventLoop;
class QWindow;

class FlatMessageBox : public QDialog {
    Q_OBJECT

public:
    enum class Kind { Information, Warning, Question };

    FlatMessageBox(Kind kind, const QString& title, const QString& text, QWidget* parent);

    // Shows the box centred on parent and returns once the user closed it:
    // true for OK.
    static bool present(Kind kind, QWidget* parent, const QString& title, const QString& text);

    // As exec(), but the box may hide and show itself meanwhile (see
    // comeBackOnTop); any other hiding ends it as it ends exec().
    int run();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPixmap badge(Kind kind) const;
    // A Wayland compositor may stack the window this box blocks above it
    // (sway raises a floating window the user clicks, dialogs or not), and a
    // Wayland client can neither raise nor activate its own windows: the box
    // would stay hidden behind a window that takes no input. When such a
    // window gets the focus, the box is mapped anew, which puts it on top
    // with the focus.
    void comeBackOnTop(QWindow* focus);

    QEventLoop* loop_ = nullptr;
    bool remapping_ = false;
};

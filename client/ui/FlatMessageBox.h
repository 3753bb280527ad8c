// A modal message in the client's own look: a white frameless box with an
// accent outline and title, a round badge for the kind of message, and one
// accent OK button (Qt's text for it, so it follows the installed language),
// with a Cancel button beside it for a question. Return, Space and Escape
// close it as they close a message box (Escape cancels). GUI thread.
#pragma once

#include <QDialog>

class FlatMessageBox : public QDialog {
    Q_OBJECT

public:
    enum class Kind { Information, Warning, Question };

    FlatMessageBox(Kind kind, const QString& title, const QString& text, QWidget* parent);

    // Shows the box centred on parent and returns once the user closed it:
    // true for OK.
    static bool present(Kind kind, QWidget* parent, const QString& title, const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap badge(Kind kind) const;
};

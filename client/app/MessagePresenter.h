// Where the main window's user-facing messages go. The program shows them as
// modal message boxes; tests record them instead.
#pragma once

#include <QString>

class QWidget;

class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;

    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    // Asks to go ahead (OK) or not (Cancel); true for OK.
    virtual bool confirm(QWidget* parent, const QString& title, const QString& text) = 0;
};

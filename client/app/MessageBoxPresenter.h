// Shows messages as modal message boxes in the client's flat look, with a
// single OK button, or OK and Cancel for a question.
#pragma once

#include "MessagePresenter.h"

class MessageBoxPresenter : public MessagePresenter {
public:
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    bool confirm(QWidget* parent, const QString& title, const QString& text) override;
};

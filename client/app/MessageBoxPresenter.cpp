/*
 * Hands each message to FlatMessageBox::present, where the Kind alone sets the three apart.
 */
#include "MessageBoxPresenter.h"

#include "FlatMessageBox.h"

void MessageBoxPresenter::information(QWidget* parent, const QString& title, const QString& text) {
    FlatMessageBox::present(FlatMessageBox::Kind::Information, parent, title, text);
}

bool MessageBoxPresenter::confirm(QWidget* parent, const QString& title, const QString& text) {
    // Only the question passes the box's result on; the other two drop it, having no choice to
    // report.
    return FlatMessageBox::present(FlatMessageBox::Kind::Question, parent, title, text);
}

void MessageBoxPresenter::warning(QWidget* parent, const QString& title, const QString& text) {
    FlatMessageBox::present(FlatMessageBox::Kind::Warning, parent, title, text);
}

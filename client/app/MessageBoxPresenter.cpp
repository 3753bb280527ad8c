#include "MessageBoxPresenter.h"

#include "FlatMessageBox.h"

void MessageBoxPresenter::information(QWidget* parent, const QString& title, const QString& text) {
    FlatMessageBox::present(FlatMessageBox::Kind::Information, parent, title, text);
}

void MessageBoxPresenter::warning(QWidget* parent, const QString& title, const QString& text) {
    FlatMessageBox::present(FlatMessageBox::Kind::Warning, parent, title, text);
}

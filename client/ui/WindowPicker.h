// The dialog in which the user picks the one window to share instead of a
// screen: the desktop's top-level windows by title and icon. Choosing one
// (its button, a double click, Enter) accepts; cancel, Escape or the window
// system's close change nothing. A child of the settings window, which opens
// it; it deletes itself once closed. GUI thread.
#pragma once

#include <QDialog>
#include <QImage>
#include <QVector>

class QListWidget;
class QPushButton;

class WindowPicker : public QDialog {
    Q_OBJECT

public:
    // One window as the media library lists it.
    struct Entry {
        quint32 id = 0;
        QString title;
        QImage icon;  // null: the window has none
    };

    WindowPicker(const QVector<Entry>& windows, QWidget* parent);

signals:
    // Accepted with this window.
    void windowChosen(const WindowPicker::Entry& window);

private:
    void fillList();
    void choose();

    QVector<Entry> windows_;
    QListWidget* list_ = nullptr;
    QPushButton* share_ = nullptr;
};

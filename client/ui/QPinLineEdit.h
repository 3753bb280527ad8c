// The casting-PIN dialog: four one-digit boxes that the focus walks through
// as the user types, a cancel and an OK button. It hands the digits on as one
// string and closes; cancel, Escape or the window system close it without
// sending. It deletes itself once closed. GUI thread.
//
// The window is itself a read-only line edit that holds the boxes.
#pragma once

#include <QLineEdit>
#include <QObject>
#include <array>

class QLabel;

class QPinLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit QPinLineEdit(QWidget* parent);

    // A line above the boxes saying why the PIN is asked again (a refused
    // one), the dialog as tall as it needs; empty hides it. A problem clears
    // the boxes.
    void setProblem(const QString& text);

    // Emits the digits typed so far (0 to 4 of them).
    void sendPin();
    // 0 to 3 for the boxes from left to right, -1 for any other widget.
    int boxIndex(const QObject* box) const;

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void sndData(QString s);
    // Closed without sending (cancel, Escape, the window system).
    void cancelled();

protected:
    void closeEvent(QCloseEvent* event) override;

public slots:
    void okClicked();

private:
    static constexpr int kBoxCount = 4;

    // Moves the focus as the key pressed in box i asks; the key itself still
    // reaches the box afterwards.
    void followKey(int i, int key);
    void moveOnFromDigit(int i);
    QLineEdit* focusBox(int i);

    std::array<QLineEdit*, kBoxCount> boxes{};
    QLabel* problem_ = nullptr;
    bool sent_ = false;
};

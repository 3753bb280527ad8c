// The casting-PIN dialog: four one-digit boxes that the focus walks through
// as the user types, and a button. It hands the digits on as one string and
// closes; it deletes itself once closed.
//
// The window is itself a read-only line edit that holds the boxes.
#pragma once

#include <QLineEdit>
#include <QObject>
#include <array>

class QPinLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit QPinLineEdit(QWidget* parent);

    // Emits the digits typed so far (0 to 4 of them).
    void sendPin();
    // 0 to 3 for the boxes from left to right, -1 for any other widget.
    int boxIndex(const QObject* box) const;

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void sndData(QString s);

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
};

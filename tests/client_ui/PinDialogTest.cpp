// The PIN dialog's keys as a user types them into the focused box.
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "GraphicsStyle.h"
#include "QPinLineEdit.h"

namespace {

// A namespace-level list because qInstallMessageHandler takes a plain function, which cannot carry
// a test object along.
QStringList loggedMessages;

// Drops the severity and context, so a message of any level counts as logged. Nothing is printed
// while this handler is installed.
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message) { loggedMessages << message; }

}  // namespace

// Qt Test finds the tests as private slots and runs init and cleanup around each one, and around
// each data row, so no typed digit or closed dialog carries over. A slot ending in _data fills the
// table for the slot it is named after.
class PinDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keysMoveFocusAndFillBoxes_data();
    void keysMoveFocusAndFillBoxes();
    void buttonSendsAShortPinAndCloses();
    void pinNeverReachesTheLog();
    void dialogIsAFramelessReadOnlyContainer();
    void cancelClosesWithoutSending_data();
    void cancelClosesWithoutSending();
    void problemIsShownAndClearsTheBoxes();
    void problemIsShownWhole_data();
    void problemIsShownWhole();

private:
    QLineEdit* box(int i) const { return boxes.at(i); }
    // Index of the box holding the keyboard focus, or -1 when the focus is elsewhere or the dialog
    // is gone.
    int focusedBox() const;

    std::unique_ptr<GraphicsStyle> style;  // as the main window holds it while the dialog lives
    // Turns null by itself when the dialog is deleted, which lets a test observe that closing also
    // destroys it.
    QPointer<QPinLineEdit> dialog;
    // Owned by the dialog, so these pointers dangle once it is deleted; init fills them anew for
    // each run.
    QList<QLineEdit*> boxes;
};

void PinDialogTest::init() {
    style = std::make_unique<GraphicsStyle>();
    dialog = new QPinLineEdit(nullptr);
    // The position in this list serves as the box number throughout.
    // dialogIsAFramelessReadOnlyContainer checks that it agrees with boxIndex.
    boxes = dialog->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    // A failure here ends init and the test body is not run, so box(0) to box(3) exist in every
    // test.
    QCOMPARE(boxes.size(), 4);
    dialog->show();
    dialog->activateWindow();
    // Without an active window QApplication::focusWidget() can be null, and the key tests send
    // their keys to that widget.
    QVERIFY(QTest::qWaitForWindowActive(dialog));
}

void PinDialogTest::cleanup() {
    // The dialog may already have deleted itself, in which case the pointer is null and this does
    // nothing. Deferred deletions still queued are flushed next, so they run before the style
    // goes.
    delete dialog;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    style.reset();
}

int PinDialogTest::focusedBox() const { return dialog ? dialog->boxIndex(QApplication::focusWidget()) : -1; }

// Each row gives the boxes' texts, where typing starts and which keys follow, then the expected
// texts, focus, cursor and emitted PINs. An empty sent list means that no signal may be emitted at
// all.
void PinDialogTest::keysMoveFocusAndFillBoxes_data() {
    QTest::addColumn<QStringList>("before");  // texts of the four boxes
    QTest::addColumn<int>("startBox");
    QTest::addColumn<int>("startCursor");  // -1: after the last character, -2: text selected
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("endBox");     // -1: the dialog has closed
    QTest::addColumn<int>("endCursor");  // -1: not looked at
    QTest::addColumn<QStringList>("sent");

    const QStringList none{"", "", "", ""};
    const QStringList three{"1", "2", "3", ""};
    const QStringList four{"1", "2", "3", "4"};
    const int end = -1;
    const int selected = -2;
    using Keys = QList<int>;

    QTest::newRow("four digits walk through the boxes")
        << none << 0 << end << Keys{Qt::Key_1, Qt::Key_9, Qt::Key_8, Qt::Key_4} << QStringList{"1", "9", "8", "4"} << 3
        << end << QStringList{};
    QTest::newRow("four digits and Return send and close")
        << none << 0 << end << Keys{Qt::Key_1, Qt::Key_9, Qt::Key_8, Qt::Key_4, Qt::Key_Return}
        << QStringList{"1", "9", "8", "4"} << -1 << end << QStringList{"1984"};
    // A box holds one character, so 7 does not fit behind the 5. The key still moves the focus
    // from box 0 to box 1.
    QTest::newRow("digit into a full box is rejected, focus moves on")
        << QStringList{"5", "", "", ""} << 0 << end << Keys{Qt::Key_7} << QStringList{"5", "", "", ""} << 1 << end
        << QStringList{};
    QTest::newRow("digit selects the next box's digit, the next one replaces it")
        << QStringList{"5", "6", "", ""} << 0 << 0 << Keys{Qt::Key_2} << QStringList{"5", "6", "", ""} << 1 << end
        << QStringList{};
    // The 2 fills box 0 and moves on to box 1, where the 6 arrives selected. The 3 therefore
    // replaces it instead of being rejected, and the focus ends in box 2.
    QTest::newRow("selected digit is replaced")
        << QStringList{"", "6", "", ""} << 0 << end << Keys{Qt::Key_2, Qt::Key_3} << QStringList{"2", "3", "", ""} << 2
        << end << QStringList{};
    // Only box 0 is selected by the setup. The later boxes must select their digit when the focus
    // reaches them, or 6, 7 and 8 would be rejected.
    QTest::newRow("typing over selected digits replaces them one by one")
        << four << 0 << selected << Keys{Qt::Key_5, Qt::Key_6, Qt::Key_7, Qt::Key_8} << QStringList{"5", "6", "7", "8"}
        << 3 << end << QStringList{};
    QTest::newRow("digit in the last box keeps the focus")
        << three << 3 << end << Keys{Qt::Key_4} << four << 3 << end << QStringList{};
    QTest::newRow("letter changes nothing") << none << 0 << end << Keys{Qt::Key_A} << none << 0 << end << QStringList{};
    QTest::newRow("letter in a middle box changes nothing")
        << three << 1 << end << Keys{Qt::Key_X} << three << 1 << end << QStringList{};
    // The first Backspace only moves: box 0 keeps its 4 and the cursor lands behind it, at 1. That
    // position is what lets the second Backspace in the next row delete the 4.
    QTest::newRow("Backspace in an empty box goes back after the digit")
        << QStringList{"4", "", "", ""} << 1 << end << Keys{Qt::Key_Backspace} << QStringList{"4", "", "", ""} << 0 << 1
        << QStringList{};
    QTest::newRow("second Backspace deletes the previous digit")
        << QStringList{"4", "", "", ""} << 1 << end << Keys{Qt::Key_Backspace, Qt::Key_Backspace} << none << 0 << 0
        << QStringList{};
    QTest::newRow("Backspace after a digit deletes it in place")
        << three << 2 << end << Keys{Qt::Key_Backspace} << QStringList{"1", "2", "", ""} << 2 << 0 << QStringList{};
    // With the cursor at 0 there is nothing to delete in box 2, so the focus goes to box 1 behind
    // its 2 and all three digits survive.
    QTest::newRow("Backspace before a digit goes back")
        << three << 2 << 0 << Keys{Qt::Key_Backspace} << three << 1 << 1 << QStringList{};
    QTest::newRow("Backspace in the first box stays")
        << QStringList{"4", "", "", ""} << 0 << end << Keys{Qt::Key_Backspace} << none << 0 << 0 << QStringList{};
    QTest::newRow("Left at the start goes back to the end")
        << three << 1 << 0 << Keys{Qt::Key_Left} << three << 0 << 1 << QStringList{};
    QTest::newRow("Left after a digit stays")
        << three << 1 << end << Keys{Qt::Key_Left} << three << 1 << 0 << QStringList{};
    QTest::newRow("Left in the first box stays")
        << three << 0 << 0 << Keys{Qt::Key_Left} << three << 0 << 0 << QStringList{};
    QTest::newRow("Right at the end goes on to the start")
        << three << 0 << end << Keys{Qt::Key_Right} << three << 1 << 0 << QStringList{};
    QTest::newRow("Right before a digit stays")
        << three << 1 << 0 << Keys{Qt::Key_Right} << three << 1 << 1 << QStringList{};
    QTest::newRow("Right in the last box stays")
        << four << 3 << end << Keys{Qt::Key_Right} << four << 3 << 1 << QStringList{};
    // All four boxes are full here, so it is the focused box, not a missing digit, that keeps
    // Return from sending.
    for (int i = 0; i < 3; ++i)
        QTest::addRow("Return in box %d sends nothing", i)
            << four << i << end << Keys{Qt::Key_Return} << four << i << end << QStringList{};
    // Qt::Key_Enter is the keypad key and differs from Qt::Key_Return, which does send from this
    // same box.
    QTest::newRow("keypad Enter in the last box sends nothing")
        << four << 3 << end << Keys{Qt::Key_Enter} << four << 3 << end << QStringList{};
    // The expected list has one entry, so exactly one emission is required, unlike the rows ending
    // in an empty QStringList.
    QTest::newRow("Return with empty boxes sends an empty PIN")
        << none << 3 << end << Keys{Qt::Key_Return} << none << -1 << end << QStringList{""};
}

void PinDialogTest::keysMoveFocusAndFillBoxes() {
    QFETCH(QStringList, before);
    QFETCH(int, startBox);
    QFETCH(int, startCursor);
    QFETCH(QList<int>, keys);
    QFETCH(QStringList, after);
    QFETCH(int, endBox);
    QFETCH(int, endCursor);
    QFETCH(QStringList, sent);
    // The texts go in before the focus and cursor are set, because setText moves the cursor to the
    // end and drops any selection.
    for (int i = 0; i < 4; ++i)
        box(i)->setText(before.at(i));
    box(startBox)->setFocus();
    if (startCursor == -2)
        box(startBox)->selectAll();
    else
        box(startBox)->setCursorPosition(startCursor < 0 ? before.at(startBox).size() : startCursor);
    QSignalSpy pins(dialog.data(), SIGNAL(sndData(QString)));

    // The focus widget is looked up again for every key, since the key before may have moved it. A
    // key that closes the dialog must come last in its row.
    for (int key : keys) {
        const auto modifier = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifier);
    }

    // Read before the deferred deletion below is carried out, because the boxes go with the
    // dialog.
    QStringList texts;
    for (QLineEdit* b : boxes)
        texts << b->text();
    QCOMPARE(texts, after);
    QStringList emitted;
    // Each spy entry holds the arguments of one emission, so a PIN sent twice makes the lists
    // differ.
    for (const QList<QVariant>& arguments : pins)
        emitted << arguments.at(0).toString();
    QCOMPARE(emitted, sent);
    if (endBox < 0) {
        QVERIFY(!dialog->isVisible());
        // Closing only schedules the deletion, and no event loop runs here to carry it out, so it
        // is forced before the pointer is checked. Afterwards the boxes are gone and the test has
        // to return.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(dialog.isNull());
        return;
    }
    QVERIFY(dialog->isVisible());
    QCOMPARE(focusedBox(), endBox);
    if (endCursor >= 0)
        QCOMPARE(box(endBox)->cursorPosition(), endCursor);
}

// Boxes 2 and 3 stay empty and add nothing to the PIN: 3 and 7 give "37", without padding.
void PinDialogTest::buttonSendsAShortPinAndCloses() {
    QSignalSpy pins(dialog.data(), SIGNAL(sndData(QString)));
    QTest::keyClick(box(0), Qt::Key_3);
    QTest::keyClick(box(1), Qt::Key_7);

    // findChild returns the first button, which is the confirming one; the cancel button is found
    // by its text elsewhere.
    QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);

    QCOMPARE(pins.count(), 1);
    QCOMPARE(pins.at(0).at(0).toString(), QStringLiteral("37"));
    QVERIFY(!dialog->isVisible());
}

void PinDialogTest::pinNeverReachesTheLog() {
    for (int i = 0; i < 4; ++i)
        box(i)->setText(QString::number(6 + i % 2));  // 6767
    loggedMessages.clear();
    // The handler is in place only around sendPin and is restored before the checks, since a
    // failing check returns from the test at once and would leave it installed.
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    dialog->sendPin();
    qInstallMessageHandler(previous);

    // Exactly one message is required, so the checks on the first one cover everything logged and
    // cannot pass on an empty list.
    QCOMPARE(loggedMessages.size(), 1);
    QVERIFY(!loggedMessages.first().contains(QLatin1String("6767")));
    // Catches a PIN logged in part or with separators, which the search for "6767" would miss.
    QVERIFY(!loggedMessages.first().contains(QLatin1Char('6')));
}

void PinDialogTest::dialogIsAFramelessReadOnlyContainer() {
    QCOMPARE(dialog->size(), QSize(280, 230));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("投屏码"));
    QVERIFY(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(dialog->isReadOnly());
    QCOMPARE(focusedBox(), 0);  // the first digit needs no click
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(dialog->boxIndex(box(i)), i);
        QCOMPARE(box(i)->size(), QSize(40, 50));
        QCOMPARE(box(i)->maxLength(), 1);
    }
    // A widget that is not one of the boxes gives -1, the value focusedBox passes on.
    QCOMPARE(dialog->boxIndex(dialog), -1);
    const QPushButton* ok = dialog->findChild<QPushButton*>();
    QCOMPARE(ok->text(), QStringLiteral("确 定"));
    dialog->show();  // the layout places the button
    QVERIFY(dialog->rect().contains(ok->geometry()));
    QCOMPARE(ok->size(), QSize(80, 28));
}

void PinDialogTest::cancelClosesWithoutSending_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel button") << "button";
    QTest::newRow("Escape in the first box") << "escape";
    QTest::newRow("window system") << "close";
}

// Every way of closing must give the same result: the dialog hidden, one cancelled signal and no
// PIN, even though a digit has been typed.
void PinDialogTest::cancelClosesWithoutSending() {
    QFETCH(QString, how);
    QSignalSpy pins(dialog.data(), SIGNAL(sndData(QString)));
    QSignalSpy cancelled(dialog.data(), SIGNAL(cancelled()));
    QTest::keyClick(box(0), Qt::Key_3);
    if (how == "button") {
        // Matched by text because the dialog has two buttons. If none matches, nothing is clicked
        // and the visibility check below fails.
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("取 消"))
                QTest::mouseClick(button, Qt::LeftButton);
        }
    } else if (how == "escape") {
        QTest::keyClick(box(1), Qt::Key_Escape);
    } else {
        dialog->close();
    }
    QVERIFY(!dialog->isVisible());
    QCOMPARE(cancelled.count(), 1);
    QCOMPARE(pins.count(), 0);
}

void PinDialogTest::problemIsShownAndClearsTheBoxes() {
    auto* problem = dialog->findChild<QLabel*>(QStringLiteral("problem"));
    QVERIFY(problem);
    QVERIFY(!problem->isVisible());
    // Typing 1 fills box 0 and moves the focus on, so the checks after setProblem show that both
    // the text and the focus are reset.
    QTest::keyClicks(box(0), QStringLiteral("1"));
    dialog->setProblem(QStringLiteral("may have changed"));
    QVERIFY(problem->isVisible());
    QCOMPARE(problem->text(), QStringLiteral("may have changed"));
    for (int i = 0; i < 4; ++i)
        QVERIFY(box(i)->text().isEmpty());
    QCOMPARE(focusedBox(), 0);
    // Sending afterwards is no cancel.
    QSignalSpy cancelled(dialog.data(), SIGNAL(cancelled()));
    QTest::keyClick(box(0), Qt::Key_5);
    QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    // Sending closes the dialog too, so closing has to tell a sent PIN from a cancelled one.
    QCOMPARE(cancelled.count(), 0);
}

// The texts range from a few words to several lines, so the label has to wrap and the dialog has
// to make room for it.
void PinDialogTest::problemIsShownWhole_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("short") << QStringLiteral("may have changed");
    QTest::newRow("refused") << QStringLiteral(
        "“东楼三层大会议室投屏”（192.168.100.200）未接受投屏码，它可能已更改。请输入接收器屏幕上现在显示的投屏码。");
    QTest::newRow("refused, in English") << QStringLiteral(
        "“Room 7” (192.0.2.11) did not accept the casting PIN; it may have changed. Enter the PIN its screen shows "
        "now.");
}

// Every line of the problem is there to read, and nothing in the dialog lies
// over another part or beyond its edge.
void PinDialogTest::problemIsShownWhole() {
    QFETCH(QString, text);
    dialog->setProblem(text);
    // Applies the new geometry at once; otherwise the sizes read below could date from before the
    // text was set.
    dialog->layout()->activate();
    auto* problem = dialog->findChild<QLabel*>(QStringLiteral("problem"));
    QVERIFY(problem->isVisible());
    // heightForWidth gives the height the wrapped text needs at the label's present width; a lower
    // label would cut lines off.
    QVERIFY2(problem->height() >= problem->heightForWidth(problem->width()),
             qPrintable(QStringLiteral("%1 of %2 pixels shown")
                            .arg(problem->height())
                            .arg(problem->heightForWidth(problem->width()))));
    QList<QWidget*> parts;
    // Direct children only, so that all geometries are in the dialog's coordinates. Hidden parts
    // are left out because they cover nothing.
    for (QWidget* part : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (part->isVisible())
            parts << part;
    }
    QCOMPARE(parts.size(), 9);  // the caption, the hint, the problem, four boxes, two buttons
    for (int i = 0; i < parts.size(); ++i) {
        QVERIFY(dialog->rect().contains(parts[i]->geometry()));
        // Starting at i + 1 compares each pair once and no part with itself: 36 pairs for nine
        // parts.
        for (int j = i + 1; j < parts.size(); ++j)
            QVERIFY(!parts[i]->geometry().intersects(parts[j]->geometry()));
    }
}

// Supplies main with a QApplication, which widgets need. The .moc include has to follow because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(PinDialogTest)
#include "PinDialogTest.moc"

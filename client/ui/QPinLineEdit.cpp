#include "QPinLineEdit.h"

#include "GraphicsStyle.h"

#include <QCloseEvent>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kWidth = 280;
constexpr int kHeight = 230;
// Why the PIN is asked again, in a red that reads well on white.
const char* const kProblemColor = "#b3261e";

}  // namespace

QPinLineEdit::QPinLineEdit(QWidget* parent) : QLineEdit(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);
    setWindowTitle(tr("投屏码"));
    // A window of its own even with a parent: it shows while the main
    // window is hidden in the tray.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    auto* digit = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("([0-9]{1})")), this);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    for (QLineEdit*& box : boxes) {
        box = new QLineEdit(this);
        box->setFrame(true);
        box->setFont(GraphicsStyle::yaHei(15, QFont::Bold));
        box->setMaxLength(1);
        box->setAlignment(Qt::AlignCenter);
        box->installEventFilter(this);
        box->setValidator(digit);
        box->setFixedSize(40, 50);
        row->addWidget(box);
    }

    const GraphicsStyle& style = GraphicsStyle::instance();
    auto* caption = new QLabel(tr("投屏码"), this);
    caption->setFont(GraphicsStyle::yaHei(12, 63));
    caption->setStyleSheet(QStringLiteral("color:%1;").arg(style.accentColor.name()));
    auto* hint = new QLabel(tr("请输入接收器屏幕上显示的投屏码"), this);
    hint->setFont(GraphicsStyle::yaHei(10));
    hint->setStyleSheet(QStringLiteral("color:%1;").arg(style.rowTextColor.name()));
    hint->setWordWrap(true);
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("problem"));
    problem_->setFont(GraphicsStyle::yaHei(10));
    problem_->setStyleSheet(QStringLiteral("color:%1;").arg(QLatin1String(kProblemColor)));
    problem_->setWordWrap(true);
    problem_->hide();

    auto* ok = new QPushButton(tr("确 定"), this);
    QPalette okPalette = ok->palette();
    okPalette.setColor(QPalette::ButtonText, Qt::white);
    ok->setPalette(okPalette);
    ok->setStyleSheet(GraphicsStyle::accentButtonStyleSheet());
    ok->setFont(GraphicsStyle::yaHei(10, QFont::Bold));
    ok->setFixedSize(80, 28);
    connect(ok, SIGNAL(clicked()), this, SLOT(okClicked()));
    auto* cancel = new QPushButton(tr("取 消"), this);
    cancel->setFont(GraphicsStyle::yaHei(10));
    cancel->setFixedSize(80, 28);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);
    column->addWidget(caption);
    column->addWidget(hint);
    column->addWidget(problem_);
    column->addLayout(row);
    column->addLayout(buttons);

    setReadOnly(true);
    // The user types the first digit without clicking into a box first.
    boxes[0]->setFocus();
}

void QPinLineEdit::setProblem(const QString& text) {
    problem_->setText(text);
    problem_->setVisible(!text.isEmpty());
    // A problem takes up to four lines: the dialog grows to show them whole.
    setFixedHeight(std::max(kHeight, layout()->totalHeightForWidth(kWidth)));
    if (!text.isEmpty()) {
        for (QLineEdit* box : boxes)
            box->clear();
        boxes[0]->setFocus();
    }
}

void QPinLineEdit::sendPin() {
    QString pin;
    for (const QLineEdit* box : boxes)
        pin += box->text();
    qDebug() << "QPinLineEdit::text(): ";  // never the digits
    sent_ = true;
    emit sndData(pin);
}

void QPinLineEdit::okClicked() {
    sendPin();
    close();
}

void QPinLineEdit::closeEvent(QCloseEvent* event) {
    if (!sent_)
        emit cancelled();
    QLineEdit::closeEvent(event);
}

int QPinLineEdit::boxIndex(const QObject* box) const {
    for (int i = 0; i < kBoxCount; ++i)
        if (boxes[i] == box)
            return i;
    return -1;
}

// Never consumes the key: the box it was meant for still inserts, deletes or
// moves as a line edit does, after the focus has moved on.
bool QPinLineEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const int i = boxIndex(watched);
    if (i >= 0)
        followKey(i, static_cast<QKeyEvent*>(event)->key());
    return false;
}

void QPinLineEdit::followKey(int i, int key) {
    const QLineEdit* box = boxes[i];
    const bool first = i == 0;
    const bool last = i == kBoxCount - 1;
    const bool atStart = box->cursorPosition() == 0;
    const bool atEnd = box->cursorPosition() == box->text().size();
    if (key >= Qt::Key_0 && key <= Qt::Key_9 && !last)
        moveOnFromDigit(i);
    else if (key == Qt::Key_Backspace && (box->text().isEmpty() || atStart) && !first)
        focusBox(i - 1)->end(false);
    else if (key == Qt::Key_Return && last)
        okClicked();
    else if (key == Qt::Key_Escape)
        close();
    else if (key == Qt::Key_Left && atStart && !first)
        focusBox(i - 1)->end(false);
    else if (key == Qt::Key_Right && atEnd && !last)
        focusBox(i + 1)->home(false);
}

// Losing the focus drops a line edit's selection, so the selected digit that
// the key is about to replace is selected again once the focus has moved on.
void QPinLineEdit::moveOnFromDigit(int i) {
    QLineEdit* box = boxes[i];
    const int selectionStart = box->selectionStart();
    const int selectionLength = box->selectedText().size();
    focusBox(i + 1)->selectAll();
    if (selectionLength > 0)
        box->setSelection(selectionStart, selectionLength);
}

QLineEdit* QPinLineEdit::focusBox(int i) {
    boxes[i]->setFocus(Qt::OtherFocusReason);
    return boxes[i];
}

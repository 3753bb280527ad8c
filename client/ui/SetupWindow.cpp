#include "SetupWindow.h"

#include "ConfigCloseButton.h"
#include "GraphicsLineEditItem.h"
#include "GraphicsStyle.h"
#include "Ipv4Address.h"
#include "ListPanel.h"
#include "PanelDecor.h"
#include "RoundedRectButton.h"

#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>

namespace {

// Three host rows high: laid over the list from its top, the box covers
// whole rows and cuts none in half.
constexpr qreal kHeight = 3 * ListPanel::kRowHeight;

// QUrl reads short and zero-padded numeric hosts ("10.1", "192.0.2.031") the
// way inet_aton does and hands back another dotted quad than the one typed.
// A host that does not come through parsing as written is passed on empty, so
// the box refuses it instead of probing a receiver the user never named.
QUrl typedUrl(const QString& text) {
    const QUrl url(QStringLiteral("//") + text, QUrl::TolerantMode);
    const QString typedHost = text.section(QLatin1Char('/'), 0, 0).section(QLatin1Char(':'), 0, 0).trimmed();
    return url.host(QUrl::FullyDecoded).compare(typedHost, Qt::CaseInsensitive) == 0 ? url : QUrl();
}

}  // namespace

SetupWindow::SetupWindow(QGraphicsItem* parent) : GraphicsWidget(parent) {
    resize(280, kHeight);
    PanelDecor::addFrame(size(), this);
    PanelDecor::addTitle(tr("手动添加主机"), QPointF(20, 16), this);

    input = new GraphicsLineEditItem(this);
    input->setPos(20, 50);
    input->setTextInteractionFlags(Qt::TextEditorInteraction);
    input->setTextWidth(240);
    input->setPlaceholderText(tr("例如 192.168.1.20"));
    connect(input, SIGNAL(returnPressed()), this, SLOT(saveClicked()));
    new QGraphicsRectItem(0, 0, 240, 21, input);

    problem = new QGraphicsSimpleTextItem(tr("请输入IPv4地址，例如 192.168.1.20"), this);
    problem->setBrush(GraphicsStyle::instance().orangeTextColor);
    problem->setFont(GraphicsStyle::yaHei(9));
    problem->setPos(20, 77);
    problem->hide();

    auto* save = RoundedRectButton::createFilled(QSizeF(80, 26), tr("保存"), this);
    save->setPos(100, kHeight - 40);
    connect(save, SIGNAL(clicked()), this, SLOT(saveClicked()));

    auto* close = new ConfigCloseButton(GraphicsStyle::instance().accentColor, this);
    close->setPos(240, 16);
    connect(close, SIGNAL(clicked()), this, SLOT(close()));
}

void SetupWindow::saveClicked() {
    const QUrl url = typedUrl(input->toPlainText());
    if (!Ipv4Address::isValid(url.host(QUrl::FullyDecoded).toStdString())) {
        problem->show();
        update();
        return;
    }
    problem->hide();
    hide();
    emit setup(url);
}

/*
 * Lays out the upgrade notice and records the answer. The setters only store the texts and ask for
 * a repaint; paintEvent then draws the background, hands the feature page to the text browser if
 * it changed, and draws the title and version line. The three buttons lead to two slots, which set
 * choice and end the dialog with accept or reject.
 */
#include "ui/shell/widgets/UpdateWidget.h"

#include <QFrame>
#include <QPainter>
#include <QTextBrowser>
#include <QUrl>

#include "ui/shell/widgets/LumoButton.h"

UpdateWidget::UpdateWidget(QWidget*) : BaseWindow(nullptr)
{
    setWindowIcon(QIcon(":/images/ICON.png"));
    setFixedSize(280, 176);
    // Painted by the background picture alone; the two rows below it stay clear.
    setAttribute(Qt::WA_TranslucentBackground);
    QFont small = font();
    small.setFamily(QStringLiteral("微软雅黑"));
    small.setPixelSize(12);
    setFont(small);

    auto textButton = [this](const QString& text) {
        auto* b = new LumoButton(this, ":/images/Button.png", ":/images/Button_Hover.png", ":/images/Button_Click.png");
        b->setText(text);
        return b;
    };
    btnUpdate = textButton(QStringLiteral("现在升级"));
    btnUpdate->setGeometry(42, 140, 75, 27);
    btnLater = textButton(QStringLiteral("以后再说"));
    btnLater->setGeometry(161, 140, 75, 27);
    btnClose = new LumoButton(this, ":/images/GuanBi.png", ":/images/GuanBi_Hover.png", ":/images/GuanBi_Click.png");
    btnClose->setGeometry(253, 6, 25, 18);

    featureView = new QTextBrowser(this);
    featureView->setFrameShape(QFrame::NoFrame);
    // The list is all there is to see: a link in a feature line does not
    // replace it.
    featureView->setOpenLinks(false);
    featureView->setGeometry(1, 43, 278, 96);

    connect(btnUpdate, &QPushButton::clicked, this, &UpdateWidget::versionUpdate);
    connect(btnLater, &QPushButton::clicked, this, &UpdateWidget::ignoreUpdate);
    // The close button counts as "later": choice becomes 0 instead of staying at -1.
    connect(btnClose, &QPushButton::clicked, this, &UpdateWidget::ignoreUpdate);
}

UpdateWidget::~UpdateWidget() = default;

void UpdateWidget::setFeatures(const std::list<std::string>& lines)
{
    // The browser still shows the old list after this call; paintEvent fills it, so the new one
    // appears with the next paint.
    features = lines;
    update();
}

void UpdateWidget::setVersion(const std::string& text)
{
    version = text;
    update();
}

void UpdateWidget::versionUpdate()
{
    // Set before accept, so whatever reacts to the end of the dialog already reads the answer.
    choice = 1;
    accept();
}

void UpdateWidget::ignoreUpdate()
{
    choice = 0;
    reject();
}

QString UpdateWidget::featureHtml() const
{
    // Lines are inserted as HTML, not as plain text, so markup in one takes effect. Each is
    // followed by a line break, and an empty line shows as a blank row.
    QString html = QStringLiteral(
        "<html><head><style type=\"text/css\">body{font-size:12px;line-height:18px;}.exp1{font-size:12px;}</style>"
        "</head></body><div class=\"exp1\">");
    for (const std::string& line : features)
        html += QString::fromStdString(line) + "<br>";
    html += QStringLiteral("</div></body></html>");
    return html;
}

void UpdateWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(QRect(0, 0, 280, 174), QPixmap(":/images/ShengJiTS_BG.png"));

    QString html = featureHtml();
    // The comparison is by content, so setting equal features again leaves the view and its scroll
    // position alone.
    if (html != shownHtml) {
        featureView->document()->setBaseUrl(QUrl());
        featureView->setHtml(html);
        shownHtml = html;
    }

    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(13);
    painter.setFont(bold);
    painter.setPen(Qt::white);
    painter.drawText(33, 20, QStringLiteral("升级提示"));
    painter.setPen(QColor(51, 51, 51));
    // Version "2.0" makes the line begin with "2.0版上线".
    painter.drawText(8, 40, QString::fromStdString(version) + QStringLiteral("版上线,完善如下功能:"));
}

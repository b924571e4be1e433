/*
 * Holds what confirmation rows share: the form, the picture, the shortened message and the answer
 * that takes the buttons' place. Derived rows pass the form's path, fill the row through the
 * setters and call showResult once answered. The child pointers stay null when the form or a
 * widget is absent, so they are tested before use.
 */
#include "ui/contacts/widgets/CfmRowWidget.h"

#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUiLoader>
#include <QVBoxLayout>

#include "foundation/PictureBounds.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/contacts/logic/ContactRules.h"
#include "ui/shell/widgets/BaseWindow.h"

CfmRowWidget::CfmRowWidget(const QString& path, QWidget* parent) : QWidget(parent)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        if (QWidget* form = BaseWindow::formLoader().load(&file, this)) {
            auto* layout = new QVBoxLayout(this);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(form);
        }
    }
    setMouseTracking(true);
    labelAvatar = findChild<QLabel*>("labelAvatar");
    labelMsg = findChild<QLabel*>("labelMsg");
    labelResult = findChild<QLabel*>("labelResult");
    btnAccept = findChild<QPushButton*>("btnAccept");
    btnReject = findChild<QPushButton*>("btnReject");
    if (labelResult) {
        labelResult->setStyleSheet(QStringLiteral("color:#A2A3A3;"));
        labelResult->hide();
    }
}

void CfmRowWidget::setPicture(const QPixmap& picture)
{
    // Counting here outdates any file load still under way, whoever sets the picture.
    ++pictureLoads;
    if (labelAvatar)
        labelAvatar->setPixmap(picture.scaled(labelAvatar->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void CfmRowWidget::setPictureFile(const QString& path)
{
    // An empty path changes nothing, not even a load already running.
    if (path.isEmpty())
        return;
    // The default person until the picture loader has read the file, and
    // for good when it refuses it.
    setPicture(QPixmap(QStringLiteral(":/Res/Avatar/default.png")));
    // Read after setPicture, which has just raised the counter. From 0, the default picture makes
    // it 1 and the ticket is 1; another setPicture makes it 2, and the file's picture is then
    // dropped.
    const unsigned ticket = pictureLoads;
    PictureLoader::shared()->load(path, kFacePictureBound, labelAvatar ? labelAvatar->size() : QSize(),
                                  Qt::IgnoreAspectRatio, this, [this, ticket](const QImage& picture) {
                                      if (ticket == pictureLoads && !picture.isNull())
                                          setPicture(QPixmap::fromImage(picture));
                                  });
}

void CfmRowWidget::setMessage(const QString& text)
{
    if (!labelMsg)
        return;
    labelMsg->setText(text);
    // Cut once, for the label's font and width at this moment.
    labelMsg->setText(shortenToWidth(text, labelMsg->fontMetrics(), labelMsg->width()));
}

void CfmRowWidget::showResult(const QString& text)
{
    // Calling this again only replaces the text.
    if (btnAccept)
        btnAccept->hide();
    if (btnReject)
        btnReject->hide();
    if (labelResult) {
        labelResult->setText(text);
        labelResult->show();
    }
}

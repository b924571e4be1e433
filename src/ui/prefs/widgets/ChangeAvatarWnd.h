#pragma once

#include <QPixmap>
#include <QString>

#include "ui/shell/widgets/BaseWindow.h"

class PixmapLabel;
class SelectViewWnd;

// Picks, turns and crops a picture and stores the square as the own avatar.
class ChangeAvatarWnd : public BaseWindow {
    Q_OBJECT
public:
    ChangeAvatarWnd();
    ~ChangeAvatarWnd() override;

    SelectViewWnd* cropView() const { return selectView; }
    const QPixmap& square() const { return avatar; }
    // Where OK saved the square last, empty before.
    const QString& savedPath() const { return lastSaved; }
    // The picture to cut the avatar from, as the file dialog gives it. Its
    // header is read beside the window thread; one that is no picture or is
    // larger than a chosen picture may be is then refused with a message
    // saying why, and the picture shown stays. A later pick replaces one
    // still being read.
    void choosePicture(const QString& file);

signals:
    void avatarChanged();
    // The header of the picture choosePicture was given last was read: the
    // picture goes to the crop view (`taken`) or its refusal was told.
    void pictureChecked(const QString& file, bool taken);

private slots:
    void on_btnLocalAvatar_clicked();
    void on_btnRotateLeft_clicked();
    void on_btnRotateRight_clicked();
    void on_btnOK_clicked();
    void on_btnCancel_clicked();
    void selectPicFun(QString path);
    void shotPixmapUpdateFun(const QPixmap& square);
    void rotateChangeFun(int angle);

private:
    void loadPreviews();
    // The crop view read the chosen picture, or refused it.
    void pictureSettled(const QString& file, bool shown);

    QString avatarPath;
    QPixmap avatar;
    PixmapLabel* smallPreview = nullptr;
    PixmapLabel* largePreview = nullptr;
    SelectViewWnd* selectView = nullptr;
    QString lastSaved;
    unsigned picks = 0;  // counts choosePicture: only the last one's answer acts
};

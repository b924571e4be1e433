/*
 * Turns a picked picture into a square avatar and hands it to the engine. choosePicture has the
 * file checked and gives it to the crop view, whose verdict comes back through pictureSettled.
 * Cropped squares arrive in shotPixmapUpdateFun, which keeps the latest in `avatar` and shows it
 * in both previews; on_btnOK_clicked stores that one. avatarPath names the picture in use and also
 * serves to tell the opening picture from a new one.
 */
#include "ui/prefs/widgets/ChangeAvatarWnd.h"

#include <QDateTime>
#include <QDir>
#include <QVBoxLayout>

#include "engine/CSLMWork.h"
#include "records/UserInfo.h"
#include "records/UserInfoMask.h"
#include "ui/prefs/widgets/PixmapLabel.h"
#include "ui/prefs/widgets/PrefsHost.h"
#include "ui/prefs/widgets/SelectViewWnd.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/PictureChoice.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/ShellDialogs.h"

ChangeAvatarWnd::ChangeAvatarWnd() : BaseWindow(nullptr)
{
    loadWnd(":/wnd/changeavatar.xml", true);
    setWindowTitle("更换头像");
    UserInfo self;
    CSLMWork::GetInstance()->GetSelfInfo(self);
    avatarPath = QString::fromStdString(self.photolocal);
    if (avatarPath.isEmpty())
        avatarPath = ":/Res/Avatar/118.png";

    selectView = new SelectViewWnd(this);
    selectView->setObjectName("selectView");
    selectView->setFixedSize(443, 300);
    if (auto* left = findChild<QVBoxLayout*>("topLeftLayout"))
        left->insertWidget(1, selectView);
    selectView->setImage(avatarPath);
    selectView->resetView();

    const QColor white(255, 255, 255, 255);
    smallPreview = new PixmapLabel(avatarPath, this, 3, 3, false, white);
    largePreview = new PixmapLabel(avatarPath, this, 3, 3, false, white);
    smallPreview->setObjectName("smallPreview");
    largePreview->setObjectName("largePreview");
    smallPreview->setFixedSize(60, 60);
    largePreview->setFixedSize(100, 100);
    if (auto* previews = findChild<QVBoxLayout*>("previewLayout")) {
        previews->insertWidget(1, smallPreview, 0, Qt::AlignHCenter);
        // Position 3 already counts the small preview just inserted at 1.
        previews->insertWidget(3, largePreview, 0, Qt::AlignHCenter);
    }
    // The panel is known only as a QWidget here, so its slot is found by name at run time.
    if (QWidget* panel = prefsMainPanel())
        connect(this, SIGNAL(avatarChanged()), panel, SLOT(slotAvatarChanged()));
    // Connected after the opening picture is set, so anything the crop view emits during setImage
    // or resetView goes unheard; a later answer is recognised by its path.
    connect(selectView, &SelectViewWnd::shotPixmapUpdate, this, &ChangeAvatarWnd::shotPixmapUpdateFun);
    connect(selectView, &SelectViewWnd::pictureSettled, this, &ChangeAvatarWnd::pictureSettled);
}

ChangeAvatarWnd::~ChangeAvatarWnd()
{
    if (Singleton<ChangeAvatarWnd>::getInstance(false) == this)
        Singleton<ChangeAvatarWnd>::releaseInstance();
}

void ChangeAvatarWnd::loadPreviews()
{
    smallPreview->loadPicture(avatarPath);
    largePreview->loadPicture(avatarPath);
    smallPreview->update();
    largePreview->update();
}

void ChangeAvatarWnd::on_btnLocalAvatar_clicked()
{
    char file[260] = {0};
    if (!openFileDialog(this, pickPictureFilter().c_str(), file))
        return;
    choosePicture(QString::fromUtf8(file));
}

void ChangeAvatarWnd::choosePicture(const QString& file)
{
    // Only the last pick is answered: one picked before it is let go.
    const unsigned ticket = ++picks;
    // If one file is picked with ticket 1 and another with ticket 2, the first one's answer finds
    // `picks` at 2 and is dropped, even when it comes last.
    checkPictureChoice(file, this, [this, file, ticket](const QString& refusal, const QSize&) {
        if (ticket != picks)
            return;
        if (!refusal.isEmpty()) {
            messageBox("提示", refusal, 0);
            emit pictureChecked(file, false);
            return;
        }
        // Taken once the crop view has read it; refused there, the user is
        // told why and the picture shown stays.
        selectView->setImage(file);
        emit pictureChecked(file, true);
    });
}

void ChangeAvatarWnd::pictureSettled(const QString& file, bool shown)
{
    if (!shown) {
        // Only a picture the user picked is told: the one the window opened
        // with (his face's file, perhaps gone since) stays unsaid.
        if (file != avatarPath)
            messageBox("提示", unreadablePictureText(), 0);
        return;
    }
    // The picture the window opened with is not reported: OK before any
    // crop stores nothing.
    if (file == avatarPath)
        return;
    // Set before loadPreviews, which reads the picture from this path.
    avatarPath = file;
    selectView->reportSelection();
    loadPreviews();
}

void ChangeAvatarWnd::on_btnRotateLeft_clicked()
{
    selectView->rotateLeft();
}

void ChangeAvatarWnd::on_btnRotateRight_clicked()
{
    selectView->rotateRight();
}

void ChangeAvatarWnd::shotPixmapUpdateFun(const QPixmap& square)
{
    // Once this is set, OK has a picture to store.
    avatar = square;
    smallPreview->setPicture(square);
    largePreview->setPicture(square);
    smallPreview->update();
    largePreview->update();
}

void ChangeAvatarWnd::on_btnOK_clicked()
{
    // Nothing was cropped yet: there is no new picture to store.
    if (avatar.isNull()) {
        close();
        return;
    }
    // The .png ending makes QPixmap::save choose the format, and the time in the name separates
    // this file from those of earlier seconds.
    const QString path =
        QDir::tempPath() + "/lumo_avatar_" + QDateTime::currentDateTime().toString("yyyy_MM_dd_hh_mm_ss") + ".png";
    if (!avatar.save(path)) {
        messageBox("提示", "头像保存失败，请重试。", 0);
        return;
    }
    UserInfoMask mask;
    // Only the avatar is marked, because `info` is given nothing but the photo path.
    mask.avatar = 1;
    UserInfo info;
    info.photolocal = path.toStdString();
    // On failure the window stays open with the crop kept, and neither the user record nor the
    // listeners of avatarChanged learn of the new file.
    if (!CSLMWork::GetInstance()->AsyncUpdateUserInfo(mask, info)) {
        messageBox("提示", "头像更新失败，请重试。", 0);
        return;
    }
    lastSaved = path;
    // Updated before avatarChanged, so that a listener reading the user record finds the new path.
    if (currentUser)
        currentUser->userInfo().photolocal = path.toStdString();
    emit avatarChanged();
    close();
}

void ChangeAvatarWnd::on_btnCancel_clicked()
{
    close();
}

// Changes the path and the previews alone; the crop view and `avatar` are not touched.
void ChangeAvatarWnd::selectPicFun(QString path)
{
    avatarPath = path;
    loadPreviews();
}

void ChangeAvatarWnd::rotateChangeFun(int)
{}

#pragma once

#include <QPixmap>
#include <QPointer>
#include <QPushButton>

#include <string>

// A push button that shows a user's picture 4 pixels inside its edges, grey
// while the user is offline or signed out.
class AvatarCache;

class PortraitButton : public QPushButton {
    Q_OBJECT
public:
    explicit PortraitButton(QWidget* parent = nullptr);

    // The default person at once, the file's picture when the picture loader
    // has read it.
    void setAvatarFile(const std::string& path);
    // The person's cached picture, drawn again when the cache reads it.
    void setAvatarById(int uid, bool repaint);
    void setAvatarImage(const QImage* image, bool repaint);
    const QPixmap& avatarPixmap() const { return avatar; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap avatar;
    unsigned avatarLoads = 0;  // only the last picture asked for is taken
    int shownUid = 0;          // the person whose cached picture is shown, 0 for none
    QPointer<AvatarCache> followed;
};

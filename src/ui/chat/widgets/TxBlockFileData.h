#pragma once

#include <cstdint>

#include "chat/FtInfo.h"
#include "ui/chat/widgets/TxBlockData.h"

// A file in the chat view; done (FtNotice::Finished) it has the success mark, its
// caption, "打开" and "打开文件夹".
class TxBlockFileData : public TxBlockData {
public:
    TxBlockFileData(const std::string& msgId, bool sent);

    QSizeF size() const override { return QSizeF(294, 95); }
    void draw(QPainter* painter, const QRect& rect) override;
    // Also takes the path's type icon.
    virtual void setPath(const std::string& path);
    void setState(FtNotice state);
    // The line drawn under the name.
    QString caption() const;

    std::string path;
    std::int64_t fileSize = 0;
    QPixmap typeIcon;
    FtNotice state = FtNotice::Other;
    bool sent = false;

protected:
    // Icon, name and size; the name is elided in the middle to its room.
    void drawNameAndSize(QPainter* painter, const QRect& r);
};

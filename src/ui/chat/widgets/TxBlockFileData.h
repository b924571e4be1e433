#pragma once

#include <cstdint>

#include "ui/chat/widgets/TxBlockData.h"

// A finished file in the chat view, with "打开" and "打开文件夹".
class TxBlockFileData : public TxBlockData {
public:
    TxBlockFileData(const std::string& msgId, bool sent);

    QSizeF size() const override { return QSizeF(294, 95); }
    void draw(QPainter* painter, const QRect& rect) override;
    // Also takes the path's type icon.
    virtual void setPath(const std::string& path);
    void setState(int state);

    std::string path;
    std::int64_t fileSize = 0;
    QPixmap typeIcon;
    int state = -1;
    bool sent = false;

protected:
    // Icon, name and size; the name is elided in the middle to its room.
    void drawNameAndSize(QPainter* painter, const QRect& r);
};

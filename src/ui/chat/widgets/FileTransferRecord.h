#pragma once

#include <QMetaType>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <string>

#include "chat/FtInfo.h"

class QListWidgetItem;
class QPainter;
class QRect;

// One row of a chat window's transfer list; the row keeps a pointer to it
// under Qt::UserRole and the window owns it.
struct FILETRANSFERSTRUCT {
    FILETRANSFERSTRUCT(const std::string& msgId, const std::string& localPath, char isSent);

    std::string id;
    std::string path;                  // outgoing: the local file; incoming: the offered name, later the target
    std::string transferId;            // incoming: the file server's transfer id
    std::string serverAddress;         // incoming: host:port of the file server
    std::string fromUid;               // incoming: the sender, for the finished file's header
    std::string msgDate;               // incoming: when the file was offered
    FtNotice state = FtNotice::Other;  // Progress once asked for
    QPixmap typeIcon;
    std::int64_t size = 0;
    int progress = 0;  // percent
    char sent = 0;
    QListWidgetItem* item = nullptr;
};

Q_DECLARE_METATYPE(FILETRANSFERSTRUCT*)

// The icon of a path's file type (":/Res/FileTransfer/FileIcon/...").
QPixmap fileTypeIcon(const QString& path);

// The progress bar of transfer rows and objects: the grey strip over `bar`
// and the blue part for `percent` (a cap of up to 12 columns, then the
// stretched middle; no right cap).
void drawTransferBar(QPainter* painter, const QRect& bar, int percent);

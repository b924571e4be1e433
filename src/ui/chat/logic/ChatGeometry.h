#pragma once

#include <QFontMetrics>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include <string>

#include "chat/FtInfo.h"

// Pure geometry and tables of the chat windows' parts, kept apart from the
// widgets so they are tested by table.

// Button rectangles of an embedded object laid out from the right edge of
// `r`, 10 pixels apart, vertically centred in the object's bottom band; the
// first text is the rightmost button.
QVector<QRect> layoutButtonRects(const QRect& r, const QStringList& texts, const QFontMetrics& metrics);

// How much of a progress bar is blue: the unscaled left cap (at most 12
// columns) and the stretched middle after it.
struct ProgressParts {
    int cap = 0;
    int stretch = 0;
};
ProgressParts progressParts(int barWidth, int percent);

// The two buttons (rightmost first) of a file-transfer object; id 0 hides a
// button. `changed` is false for a state that keeps the buttons as they are.
struct TransferButtons {
    QString firstText;
    int firstId = 0;
    QString secondText;
    int secondId = 0;
    bool changed = false;
};
TransferButtons transferButtons(FtNotice state, bool sent);

// File type of a path by its extension (after the last '.', case-sensitive),
// 0 when unknown, and the name of its icon under ":/Res/FileTransfer/FileIcon/".
int fileTypeOf(const QString& path);
QString fileTypeIconName(const QString& path);

// The file name of a path: after its last '/' or '\\'.
QString fileBaseName(const QString& path);
// A peer's offered file name reduced to its base name; empty when nothing
// usable remains ("", "." or "..").
std::string offeredFileName(const std::string& offered);
// `folder` + separator + `name`.
std::string joinReceivePath(const std::string& folder, const std::string& name);

// Top-left of the emoticon picker of size `panel` above a button whose
// top-left is `button` (global) and whose width is `buttonWidth`, kept 6
// pixels inside the available screen area.
QPoint facePanelPosition(const QRect& available, const QSize& panel, const QPoint& button, int buttonWidth);

// The emoticon grid: rows and columns of a widget, the grid rectangle and
// the entry index under a point (`count` when the point is outside the grid).
struct FaceGrid {
    int rows = 0;
    int columns = 0;
    QSize cell;
    QRect rect;
};
FaceGrid faceGridOf(const QSize& widget, const QSize& cell);
int faceGridHit(const FaceGrid& grid, QPoint point, int count, QRect* cellRect);

// The size a picture is shown at in the input box: scaled to fit 160 x 160
// when larger, else its own.
QSize inputPictureSize(const QSize& picture);
// The box a picture is fitted into in the chat view: the view's size scaled,
// keeping its aspect ratio, to fit inside (width - 80) x (height - 36).
QSize viewPictureBox(const QSize& view);
// The picture viewer's content for a picture of `picture` size: the picture
// as large as `available` allows with its proportions kept (never enlarged),
// and never under `least`.
QSize viewerContentSize(const QSize& picture, const QSize& available, const QSize& least);

/*
 * Computes rectangles, sizes and small lookup results for chat widgets from the values passed in;
 * a file-type table is built on first use and kept. Most functions stand alone, but the code from
 * fileTypeOf indexes the icon names in fileTypeIconName, and faceGridHit walks the grid that
 * faceGridOf made.
 */
#include "ui/chat/logic/ChatGeometry.h"

#include <QMap>

#include <algorithm>

#include "foundation/PictureFormats.h"
#include "ui/shell/logic/ShellHelpers.h"

// Works leftwards, stepping x over a 10 pixel gap and then the text's width. Each text yields one
// rectangle, so an index means the same in both lists.
QVector<QRect> layoutButtonRects(const QRect& r, const QStringList& texts, const QFontMetrics& metrics)
{
    QVector<QRect> out;
    int x = r.right();
    const int textHeight = metrics.height();
    for (const QString& text : texts) {
        x -= 10;
        const int right = x;
        x -= metrics.boundingRect(text).width();
        // The text's middle lies 15 pixels above the bottom edge: with bottom 100 and text height
        // 16, it runs from 77 to 93.
        const int top = r.bottom() - (textHeight + 30) / 2;
        out.append(QRect(QPoint(x, top), QPoint(right, top + textHeight)));
    }
    return out;
}

ProgressParts progressParts(int barWidth, int percent)
{
    ProgressParts parts;
    if (percent <= 0 || barWidth <= 0)
        return parts;
    // Multiplying before dividing keeps the precision: 200 wide at 37 percent gives 74, so cap 12
    // and stretch 62; at 5 percent all 10 columns are cap.
    const int w = barWidth * std::min(percent, 100) / 100;
    parts.cap = std::min(w, 12);
    parts.stretch = w > 12 ? w - 12 : 0;
    return parts;
}

TransferButtons transferButtons(FtNotice state, bool sent)
{
    TransferButtons b;
    switch (state) {
    case FtNotice::Progress:
        b.firstText = "取消";
        b.firstId = 6;
        break;
    case FtNotice::Finished:
        b.firstText = "打开文件夹";
        b.firstId = 2;
        b.secondText = "打开";
        b.secondId = 1;
        break;
    case FtNotice::Other:
        if (sent) {
            b.firstText = "重新发送";
            b.firstId = 5;
        } else {
            b.firstText = "另存为";
            b.firstId = 4;
            b.secondText = "接收";
            b.secondId = 3;
        }
        break;
    case FtNotice::Started:
    case FtNotice::Failed:
    case FtNotice::Closed:
        // Both ids are still 0 here, so a caller must test `changed` first or it would hide the
        // buttons it should keep.
        return b;
    }
    b.changed = true;
    return b;
}

namespace {

const QMap<QString, int>& fileTypeTable()
{
    // A picture's icon goes to the extensions of the formats a user may pick.
    static const QMap<QString, int> table = [] {
        // The numbers are positions in the names array of fileTypeIconName; a new number needs an
        // icon there.
        QMap<QString, int> named = {
            {"txt", 1}, {"doc", 2}, {"docx", 2}, {"xls", 3}, {"ppt", 4}, {"zip", 5},  {"rar", 5}, {"pdf", 7},
            {"avi", 8}, {"wmv", 8}, {"mp3", 8},  {"mp4", 8}, {"rm", 8},  {"rmvb", 8}, {"mpg", 8}, {"mpeg", 8},
        };
        // insert replaces an existing entry, so a pickable extension ends as 6 even if listed
        // above.
        pictureformat::forEachPickableExtension(
            [&](const std::string& extension) { named.insert(QString::fromStdString(extension), 6); });
        return named;
    }();
    return table;
}

}  // namespace

int fileTypeOf(const QString& path)
{
    const int dot = path.lastIndexOf('.');
    const QString ext = dot < 0 ? path : path.mid(dot + 1);
    return fileTypeTable().value(ext, 0);
}

QString fileTypeIconName(const QString& path)
{
    static const char* const names[] = {"other.png", "txt.png", "doc.png", "xls.png",  "ppt.png",
                                        "zip.png",   "img.png", "pdf.png", "media.png"};
    return QString::fromLatin1(names[fileTypeOf(path)]);
}

QString fileBaseName(const QString& path)
{
    const int cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return path.mid(cut + 1);
}

std::string offeredFileName(const std::string& offered)
{
    const std::size_t cut = offered.find_last_of("/\\");
    std::string name = cut == std::string::npos ? offered : offered.substr(cut + 1);
    // Tested after the cut, because "dir/.." shows its ".." only then.
    if (name.empty() || name == "." || name == "..")
        return std::string();
    return name;
}

std::string joinReceivePath(const std::string& folder, const std::string& name)
{
    // An empty folder gets no separator, since "/name" would point at the root.
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\')
        return folder + name;
    return folder + "/" + name;
}

QPoint facePanelPosition(const QRect& available, const QSize& panel, const QPoint& button, int buttonWidth)
{
    const int d = (panel.width() - buttonWidth) / 2;
    int x;
    if (button.x() - d < 6)
        x = 6;
    else if (button.x() + d > available.right() - 6)
        x = available.right() - 6 - panel.width();
    else
        x = button.x() - d;
    return QPoint(x, button.y() - panel.height());
}

FaceGrid faceGridOf(const QSize& widget, const QSize& cell)
{
    FaceGrid grid;
    grid.cell = cell;
    // Besides avoiding a division by zero, this leaves the rectangle empty, so faceGridHit returns
    // before its loops, which need positive cell sizes to end.
    if (cell.width() <= 0 || cell.height() <= 0)
        return grid;
    grid.rows = widget.height() / cell.height();
    grid.columns = widget.width() / cell.width();
    const int w = grid.columns * cell.width();
    // Only whole cells count and the spare width is split: 430 wide with 32 pixel cells gives 13
    // columns, 416 pixels, starting at 7.
    grid.rect = QRect(widget.width() / 2 - w / 2, 0, w, grid.rows * cell.height());
    return grid;
}

// Steps back one cell at a time while counting. With left 7, top 0, 32 pixel cells and 13 columns,
// point (80, 40) takes two steps across and one down: index 2 + 13 = 15, cell at (71, 32). A blank
// cell past the last entry can return more than `count`, and `cellRect` is written only for points
// inside the grid.
int faceGridHit(const FaceGrid& grid, QPoint point, int count, QRect* cellRect)
{
    if (!grid.rect.contains(point))
        return count;
    const int left = grid.rect.left();
    const int top = grid.rect.top();
    int index = 0;
    int cellX = left;
    int cellY = top;
    int px = point.x();
    int py = point.y();
    while (px > left + grid.cell.width()) {
        px -= grid.cell.width();
        cellX += grid.cell.width();
        index += 1;
    }
    while (py > top + grid.cell.height()) {
        py -= grid.cell.height();
        cellY += grid.cell.height();
        index += grid.columns;
    }
    if (cellRect)
        *cellRect = QRect(cellX, cellY, grid.cell.width(), grid.cell.height());
    return index;
}

QSize inputPictureSize(const QSize& picture)
{
    if (picture.width() > 160 || picture.height() > 160)
        return picture.scaled(160, 160, Qt::KeepAspectRatio);
    return picture;
}

QSize viewPictureBox(const QSize& view)
{
    // The lower bound of 1 keeps the target positive in a tiny view. A 480 x 336 view gives 400 x
    // 280.
    return view.scaled(std::max(view.width() - 80, 1), std::max(view.height() - 36, 1), Qt::KeepAspectRatio);
}

QSize viewerContentSize(const QSize& picture, const QSize& available, const QSize& least)
{
    // An invalid size of -1 x -1 becomes 0 x 0 before fitting. `least` is applied last, so it wins
    // even over `available`.
    return fitSize(picture.expandedTo(QSize(0, 0)), available).expandedTo(least);
}

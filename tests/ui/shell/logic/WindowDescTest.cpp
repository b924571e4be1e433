/*
 * Checks how a window description is read from XML and how its texture pieces, nine-part pictures
 * and theme frame are placed and painted. The fixture writes short XML files into a temporary
 * folder and loads them into a WindowDesc; loading adds to the record it is called on, which is
 * how a window's file is laid over the defaults. Painting is checked by drawing on an image with a
 * known background and reading single pixels. The title icon and the ThemeFrame singleton are
 * shared by the whole process, so they carry over from one test to the next.
 */
#include "ui/shell/logic/WindowDesc.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../ShellTestApp.h"
#include "ui/shell/logic/Singleton.h"

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(
    new shelltest::AppEnvironment<QGuiApplication>({}, [] { Singleton<ThemeFrame>::destroyInstance(); }));

class WindowDescTest : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& xml)
    {
        // The file closes when it goes out of scope on return, so its content is on disk before
        // the caller loads the path.
        QString path = folder.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(xml);
        return path;
    }
    WindowDesc read(const QByteArray& xml)
    {
        // The name w.xml is reused by every call, as opening with WriteOnly empties the old file.
        // A description must therefore be fully loaded before the next read().
        WindowDesc desc;
        EXPECT_TRUE(desc.load(write("w.xml", xml)));
        return desc;
    }
    QTemporaryDir folder;
};

struct ValueCase {
    const char* text;
    QMargins margins;
    QSize size;
};

TEST(DescriptionValues, NumbersWithAnyOneSeparator)
{
    // The two parsers share a rule: read a number, skip one character, repeat. Missing numbers are
    // 0, and parseSize takes the first two. For "x,2,3,4" the first read finds no number and skips
    // the x, the second finds none at the comma and skips that, and so 2 and 3 land in the third
    // and fourth places.
    const ValueCase cases[] = {
        {"20,20,20,20", QMargins(20, 20, 20, 20), QSize(20, 20)},
        {"20 20 20 20", QMargins(20, 20, 20, 20), QSize(20, 20)},
        {"4,4", QMargins(4, 4, 0, 0), QSize(4, 4)},
        {"-3;+4;5;6", QMargins(-3, 4, 5, 6), QSize(-3, 4)},
        {"", QMargins(), QSize(0, 0)},
        {"7", QMargins(7, 0, 0, 0), QSize(7, 0)},
        {"x,2,3,4", QMargins(0, 0, 2, 3), QSize(0, 0)},  // no number, one character skipped
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseMargins(c.text), c.margins);
        EXPECT_EQ(parseSize(c.text), c.size);
    }
    ScaleGrid grid;
    parseScaleGrid("6,0,6,0", grid);
    EXPECT_EQ(grid.left, 6);
    EXPECT_EQ(grid.top, 0);
    EXPECT_EQ(grid.right, 6);
    EXPECT_EQ(grid.bottom, 0);
    EXPECT_EQ(parseMargins(nullptr), QMargins());
}

TEST_F(WindowDescTest, DefaultsOfANewRecord)
{
    WindowDesc desc;
    EXPECT_FALSE(desc.thickframe);
    EXPECT_TRUE(desc.sysmenu && desc.minbox && desc.maxbox && desc.showtitle && desc.draggable && desc.theme);
    EXPECT_FALSE(desc.radius.isValid());
    EXPECT_TRUE(desc.pieces.isEmpty());
}

// A pointer to member lets one loop check different flags of the record.
struct FlagCase {
    const char* style;
    bool WindowDesc::*flag;
    bool expected;
};

TEST_F(WindowDescTest, StyleFlagsOnlyZeroTurnsOffAndOnlyOneTurnsThickframeOn)
{
    // The flags compare text, not numbers or words: "00", "no" and "false" leave a flag that
    // starts on as it was, and only "0" clears it. Thickframe starts off and needs exactly "1", so
    // "true" and "yes" do not set it.
    const FlagCase cases[] = {
        {"theme=\"false\"", &WindowDesc::theme, true},          {"theme=\"0\"", &WindowDesc::theme, false},
        {"draggable=\"0\"", &WindowDesc::draggable, false},     {"minbox=\"no\"", &WindowDesc::minbox, true},
        {"maxbox=\"0\"", &WindowDesc::maxbox, false},           {"sysmenu=\"0\"", &WindowDesc::sysmenu, false},
        {"showtitle=\"00\"", &WindowDesc::showtitle, true},     {"thickframe=\"true\"", &WindowDesc::thickframe, false},
        {"thickframe=\"yes\"", &WindowDesc::thickframe, false}, {"thickframe=\"1\"", &WindowDesc::thickframe, true},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.style);
        WindowDesc desc = read(QByteArray("<window><style ") + c.style + "/></window>");
        EXPECT_EQ(desc.*(c.flag), c.expected);
    }
}

TEST_F(WindowDescTest, AWindowFileOverridesOnlyWhatItStates)
{
    WindowDesc defaults = read(
        "<window><layout margins=\"8,38,8,8\"><sysbutton><layout file=\":/ui/sys.ui\"/></sysbutton></layout>"
        "<style shadow=\"7,7,7,7\" border=\"4,4,4,4\" radius=\"4,4\" thickframe=\"1\" maxbox=\"0\"/>"
        "<texture><piece color=\"#ff112233\" top=\"31\"/></texture></window>");
    // The copy is the base for the second load. Attributes the window's file leaves out keep the
    // values copied from the defaults, while texture pieces are appended and not replaced.
    WindowDesc own = defaults;
    ASSERT_TRUE(own.load(write("own.xml",
                               "<window><layout file=\":/ui/own.ui\"/>"
                               "<texture><piece color=\"#ff445566\"/></texture></window>")));
    EXPECT_EQ(own.layoutFile, ":/ui/own.ui");
    EXPECT_EQ(own.sysbuttonFile, ":/ui/sys.ui");
    EXPECT_EQ(own.margins(), QMargins(8, 38, 8, 8));
    EXPECT_EQ(own.shadow, QMargins(7, 7, 7, 7));
    EXPECT_EQ(own.border, QMargins(4, 4, 4, 4));
    EXPECT_EQ(own.radius, QSize(4, 4));
    EXPECT_TRUE(own.thickframe);
    EXPECT_FALSE(own.maxbox);
    ASSERT_EQ(own.pieces.size(), 2);
    // The default piece is shared, and painted under the window's own.
    EXPECT_EQ(own.pieces[0].data(), defaults.pieces[0].data());
    EXPECT_EQ(own.pieces[1]->color, QColor(0x44, 0x55, 0x66));
    // Loading into the copy must not lengthen the list it was copied from, or one window's pieces
    // would show up in every later one.
    EXPECT_EQ(defaults.pieces.size(), 1);
}

TEST_F(WindowDescTest, SysbuttonIsRecognisedOnlyAsTheFirstChildOfLayout)
{
    // Here the sysbutton element comes second, after another element, and is ignored.
    WindowDesc late = read(
        "<window><layout file=\"a.ui\"><other/><sysbutton><layout file=\"s.ui\"/></sysbutton>"
        "</layout></window>");
    EXPECT_TRUE(late.sysbuttonFile.isEmpty());
    WindowDesc empty = read("<window><layout><sysbutton/></layout></window>");
    EXPECT_TRUE(empty.sysbuttonFile.isEmpty());
    // An XML comment does not count as a child, so sysbutton is still the first one here.
    WindowDesc first = read(
        "<window><layout><!-- buttons --><sysbutton><layout file=\"s.ui\"/></sysbutton>"
        "</layout></window>");
    EXPECT_EQ(first.sysbuttonFile, "s.ui");
}

TEST_F(WindowDescTest, UnreadableMalformedOrRootlessFilesLeaveTheRecord)
{
    WindowDesc desc;
    desc.layoutFile = "kept.ui";
    EXPECT_FALSE(desc.load(folder.filePath("missing.xml")));
    // The layout element is complete before the mismatched end tag is met, yet its file name must
    // not reach the record. A failed load changes nothing, even when the error comes late in the
    // file.
    EXPECT_FALSE(desc.load(write("bad.xml", "<window><layout file=\"x.ui\"></window>")));
    EXPECT_FALSE(desc.load(write("other.xml", "<dialog><layout file=\"x.ui\"/></dialog>")));
    EXPECT_EQ(desc.layoutFile, "kept.ui");
}

TEST_F(WindowDescTest, TheFirstIconReadAnywhereStaysTheTitleIcon)
{
    // The two pictures differ in size, so the size alone tells which of them became the title
    // icon.
    QImage red(5, 5, QImage::Format_ARGB32);
    red.fill(Qt::red);
    red.save(folder.filePath("first.png"));
    QImage blue(7, 7, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    blue.save(folder.filePath("second.png"));

    read("<window><icon/></window>");
    // This holds only while no icon with a picture has been read in this process. A test that ran
    // earlier and loaded one would break it, because the first icon stays.
    EXPECT_EQ(titleIcon(), nullptr);
    read(QString("<window><icon src=\"%1\"/></window>").arg(folder.filePath("first.png")).toUtf8());
    read(QString("<window><icon src=\"%1\"/></window>").arg(folder.filePath("second.png")).toUtf8());
    ASSERT_NE(titleIcon(), nullptr);
    EXPECT_EQ(titleIcon()->size(), QSize(5, 5));
}

struct PieceCase {
    const char* attributes;
    int fillKind;
    QColor color;
};

TEST_F(WindowDescTest, PieceFillFollowsTheLastOfColorAndImg)
{
    QImage dot(3, 3, QImage::Format_ARGB32);
    dot.fill(Qt::green);
    QString img = folder.filePath("dot.png");
    dot.save(img);
    const QByteArray imgAttr = "img=\"" + img.toUtf8() + "\"";
    // The fillKind values are 0 for none, 1 for a colour and 2 for a picture. Eight hex digits
    // start with the alpha; with six the alpha is 0, so "#102030" is fully transparent. Without
    // the '#' the colour is invalid, but the kind is still 1 because the attribute was present.
    const PieceCase cases[] = {
        {"color=\"#ff102030\"", 1, QColor(0x10, 0x20, 0x30, 0xff)},
        {"color=\"#102030\"", 1, QColor(0x10, 0x20, 0x30, 0)},
        {"color=\"102030\"", 1, QColor()},
        {"", 0, QColor()},
    };
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(c.attributes);
        WindowDesc desc = read(QByteArray("<window><texture><piece ") + c.attributes + "/></texture></window>");
        ASSERT_EQ(desc.pieces.size(), 1);
        EXPECT_EQ(desc.pieces[0]->fillKind, c.fillKind);
        EXPECT_EQ(desc.pieces[0]->color, c.color);
    }
    // The attributes are applied in the order written, so the same pair gives a picture here and a
    // colour when swapped below.
    WindowDesc imageLast = read("<window><texture><piece color=\"#ff000000\" " + imgAttr + "/></texture></window>");
    EXPECT_EQ(imageLast.pieces[0]->fillKind, 2);
    EXPECT_FALSE(imageLast.pieces[0]->image.isNull());
    WindowDesc colourLast = read("<window><texture><piece " + imgAttr + " color=\"#ff000000\"/></texture></window>");
    EXPECT_EQ(colourLast.pieces[0]->fillKind, 1);
}

struct PlacementCase {
    int left, top, right, bottom;
    QRect expected;
};

TEST(TexturePiecePlacement, EdgesCountFromTheirSide)
{
    const QRect R(7, 7, 200, 100);  // right() 206, bottom() 106
    // A negative left or top counts back from the far edge: -40 gives 206 - 40 = 166. For right
    // and bottom a positive value counts from the near edge, so 30 gives 7 + 30 = 37, while zero
    // or less counts from their own side: -10 gives 206 - 10 = 196. Zero therefore means the
    // piece's own edge on all four sides.
    const PlacementCase cases[] = {
        {0, 0, 0, 0, R},
        {-40, 0, 0, 0, QRect(QPoint(166, 7), QPoint(206, 106))},
        {0, 0, 0, 30, QRect(QPoint(7, 7), QPoint(206, 37))},
        {10, 31, -10, -5, QRect(QPoint(17, 38), QPoint(196, 101))},
        {0, -20, 50, 0, QRect(QPoint(7, 86), QPoint(57, 106))},
    };
    for (const PlacementCase& c : cases) {
        TexturePiece piece;
        piece.left = c.left;
        piece.top = c.top;
        piece.right = c.right;
        piece.bottom = c.bottom;
        EXPECT_EQ(piece.placement(R), c.expected) << c.left << "," << c.top << "," << c.right << "," << c.bottom;
        EXPECT_EQ(piece.placement(R).width(), c.expected.width());
    }
}

// A 30 x 30 picture: red 10-pixel corners, green edges, blue centre.
QPixmap gridPicture()
{
    QImage image(30, 30, QImage::Format_ARGB32);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            bool edgeX = x < 10 || x >= 20;
            bool edgeY = y < 10 || y >= 20;
            image.setPixelColor(x, y, edgeX && edgeY ? Qt::red : (edgeX || edgeY ? Qt::green : Qt::blue));
        }
    }
    return QPixmap::fromImage(image);
}

QImage paintGrid(const ScaleGrid& grid, const QRect& target)
{
    // White does not occur in the picture, so a white pixel was not painted.
    QImage canvas(120, 80, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    drawNineGrid(&painter, gridPicture(), target, grid);
    return canvas;
}

TEST(NineGrid, CornersKeepTheirSizeAndTheLastRowAndColumnStayUnpainted)
{
    ScaleGrid grid;
    grid.left = grid.top = grid.right = grid.bottom = 10;
    // The painted area ends one pixel short of the target on the right and at the bottom, at 98
    // and 58. The 10-pixel corner there starts at 99 - 10 = 89 and 59 - 10 = 49, which is why (89,
    // 49) is its first pixel.
    QImage out = paintGrid(grid, QRect(0, 0, 100, 60));  // right() 99, bottom() 59
    EXPECT_EQ(out.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(9, 9), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(10, 0), QColor(Qt::green));
    EXPECT_EQ(out.pixelColor(50, 30), QColor(Qt::blue));
    EXPECT_EQ(out.pixelColor(89, 49), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(98, 58), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(99, 30), QColor(Qt::white));
    EXPECT_EQ(out.pixelColor(50, 59), QColor(Qt::white));
}

TEST(NineGrid, AZeroGridStretchesTheWholePicture)
{
    // The 30-pixel picture is stretched to 60, twice its size, so its 10-pixel corners become 20
    // wide. Pixel (25, 5) then falls on the green edge, which would still be a 10-pixel corner's
    // neighbour without scaling.
    QImage out = paintGrid(ScaleGrid(), QRect(0, 0, 61, 61));  // 60 x 60 painted
    EXPECT_EQ(out.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(25, 5), QColor(Qt::green));
    EXPECT_EQ(out.pixelColor(30, 30), QColor(Qt::blue));
    EXPECT_EQ(out.pixelColor(59, 59), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(60, 30), QColor(Qt::white));
}

TEST(ThemeFrameTest, TheSameSkinColourChangesNothingAndTheBodyIsFilledWithIt)
{
    ThemeFrame frame;
    EXPECT_EQ(frame.skinColor(), QColor("#086bbc"));
    // The return value tells whether the colour changed, so setting the current one again gives
    // false.
    EXPECT_FALSE(frame.setSkinColor(QColor("#086bbc")));
    EXPECT_TRUE(frame.setSkinColor(QColor(200, 10, 10)));

    QImage canvas(60, 60, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    // The frame is given the body's rectangle, 7 to 52 on a 60-pixel canvas, and also draws in the
    // 7 pixels around it. The canvas starts transparent so that any alpha in that band comes from
    // the border picture.
    frame.drawFrame(&painter, QRect(7, 7, 46, 46));
    painter.end();
    EXPECT_EQ(canvas.pixelColor(30, 30), QColor(200, 10, 10));
    EXPECT_NE(canvas.pixelColor(3, 30).alpha(), 0) << "the border picture shows in the 7-pixel band";
}

}  // namespace

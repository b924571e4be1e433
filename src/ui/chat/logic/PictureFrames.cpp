/*
 * Keeps cursors to a document's images, grouped by picture name, so that they can be resized or
 * replaced later. A name has to be added before the other calls find anything for it. Each pass
 * first drops the cursors whose image is gone, then hands the rest out as selections; sizing is
 * such a pass with a callback that sets the format.
 */
#include "ui/chat/logic/PictureFrames.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextImageFormat>

#include <algorithm>

namespace {

// Whether the character at `position` is an image named `name` (an edit
// around it may have removed it or replaced it by words).
bool imageAt(const QTextDocument& document, int position, const QString& name)
{
    // A position outside the document gives an invalid block, whose loop runs zero times, so the
    // answer is false.
    const QTextBlock block = document.findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        // Identical neighbouring images can share one fragment, so the whole range is tested: a
        // fragment at 5 with length 3 answers for 5, 6 and 7.
        if (position < fragment.position() || position >= fragment.position() + fragment.length())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        return format.isImageFormat() && format.toImageFormat().name() == name;
    }
    return false;
}

}  // namespace

void PictureFrames::add(const QString& name, int position)
{
    // Collapsed before the image, the cursor stays before it whatever is
    // inserted there or after it.
    QTextCursor edit(&document);
    edit.beginEditBlock();
    QTextCursor image(&document);
    image.setPosition(position);
    edit.endEditBlock();
    if (imageAt(document, position, name))
        byName[name].images.push_back(image);
}

void PictureFrames::forEach(const QString& name, const std::function<void(QTextCursor&)>& act)
{
    auto found = byName.find(name);
    if (found == byName.end())
        return;
    // This refers into the map, so `act` must not add or forget the same name while the loop runs.
    std::vector<QTextCursor>& images = found->second.images;
    images.erase(std::remove_if(images.begin(), images.end(),
                                [&](const QTextCursor& image) { return !imageAt(document, image.position(), name); }),
                 images.end());
    // An image removed may leave its cursor before the next one.
    std::sort(images.begin(), images.end(),
              [](const QTextCursor& a, const QTextCursor& b) { return a.position() > b.position(); });
    // std::unique drops only adjacent duplicates, so it relies on the sort above; without it `act`
    // could run twice on one image.
    images.erase(std::unique(images.begin(), images.end(),
                             [](const QTextCursor& a, const QTextCursor& b) { return a.position() == b.position(); }),
                 images.end());
    QTextCursor edit(&document);
    edit.beginEditBlock();
    for (const QTextCursor& image : images) {
        QTextCursor selected(&document);
        selected.setPosition(image.position());
        selected.setPosition(image.position() + 1, QTextCursor::KeepAnchor);
        act(selected);
    }
    edit.endEditBlock();
}

void PictureFrames::size(const QString& name, const QSize& shown)
{
    auto found = byName.find(name);
    if (found == byName.end())
        return;
    found->second.shown = shown;
    forEach(name, [&](QTextCursor& image) {
        QTextImageFormat format = image.charFormat().toImageFormat();
        // An image already at this size is left alone, which spares the document a format change.
        // The property checks tell a size never set from a real 0.
        if (int(format.width()) == shown.width() && int(format.height()) == shown.height() &&
            format.hasProperty(QTextFormat::ImageWidth) && format.hasProperty(QTextFormat::ImageHeight))
            return;
        format.setWidth(shown.width());
        format.setHeight(shown.height());
        image.setCharFormat(format);
    });
}

QSize PictureFrames::shownSize(const QString& name) const
{
    const auto found = byName.find(name);
    return found == byName.end() ? QSize() : found->second.shown;
}

void PictureFrames::forget(const QString& name)
{
    // The remembered size goes with the cursors, so adding the name again starts with an invalid
    // size.
    byName.erase(name);
}

/*
 * Finds the images of a text document by name and lets a callback edit each one through a
 * selecting cursor. Positions are gathered first and visited backwards; sizeImagesNamed is built
 * on that walk.
 */
#include "ui/chat/logic/DocumentImages.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

#include <utility>
#include <vector>

void forEachImageNamed(QTextDocument& document, const QString& name, const std::function<void(QTextCursor&)>& act)
{
    // Gathered before any edit, since `act` may change the blocks being iterated. With images at 5
    // and 9, replacing the one at 9 leaves 5 valid, so `act` must not alter text before its
    // selection.
    std::vector<std::pair<int, int>> images;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isImageFormat() &&
                fragment.charFormat().toImageFormat().name() == name)
                images.emplace_back(fragment.position(), fragment.length());
        }
    }
    for (auto image = images.rbegin(); image != images.rend(); ++image) {
        QTextCursor at(&document);
        at.setPosition(image->first);
        at.setPosition(image->first + image->second, QTextCursor::KeepAnchor);
        act(at);
    }
}

void sizeImagesNamed(QTextDocument& document, const QString& name, const QSize& shown)
{
    forEachImageNamed(document, name, [&](QTextCursor& at) {
        // The cursor stands at the selection's end, where charFormat describes the character
        // before it, the image itself. Starting from that format keeps its other properties.
        QTextImageFormat format = at.charFormat().toImageFormat();
        format.setName(name);
        format.setWidth(shown.width());
        format.setHeight(shown.height());
        at.setCharFormat(format);
    });
}

/*
 * Wraps Qt's modal file dialogs for callers that pass char buffers. The three single-path
 * functions end in copyOut, which turns both a cancelled dialog's empty path and an overlong one
 * into false. The multi-file function appends to a list instead, so the buffer limit does not
 * apply there.
 */
#include "ui/shell/widgets/ShellDialogs.h"

#include <QFileDialog>

#include <cstring>

#include "foundation/PictureFormats.h"

namespace {

constexpr std::size_t kPathBuffer = 260;

// False, leaving `buffer` as it was, when the path does not fit.
bool copyOut(const QString& path, char* buffer)
{
    QByteArray bytes = path.toUtf8();
    // Counted in UTF-8 bytes, with one kept for the terminating zero: 259 bytes fit, 260 do not.
    if (path.isEmpty() || std::size_t(bytes.size()) >= kPathBuffer)
        return false;
    // The extra byte is the zero QByteArray keeps after its data.
    std::memcpy(buffer, bytes.constData(), std::size_t(bytes.size()) + 1);
    return true;
}

}  // namespace

bool browseForFolder(QWidget* owner, char* path)
{
    // Read as the starting folder first; after a cancel it still holds that folder.
    QString chosen = QFileDialog::getExistingDirectory(owner, QString(), QString::fromUtf8(path));
    return copyOut(chosen, path);
}

bool openFileDialog(QWidget* owner, const char* filter, char* file)
{
    // Emptied first, so a cancel or an overlong path leaves an empty string.
    file[0] = 0;
    QString chosen = QFileDialog::getOpenFileName(owner, QString(), QString(), QString::fromUtf8(filter));
    return copyOut(chosen, file);
}

bool openMultiFileDialog(QWidget* owner, const char* filter, std::list<std::string>& files)
{
    QStringList chosen = QFileDialog::getOpenFileNames(owner, QString(), QString(), QString::fromUtf8(filter));
    if (chosen.isEmpty())
        return false;
    for (const QString& path : chosen)
        files.push_back(path.toStdString());
    return true;
}

bool saveFileDialog(QWidget* owner, char* file, const char* defExt, const char* filter)
{
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QString::fromUtf8(filter));
    dialog.setDefaultSuffix(QString::fromUtf8(defExt));
    dialog.selectFile(QString::fromUtf8(file));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    return copyOut(dialog.selectedFiles().first(), file);
}

std::string pickPictureFilter()
{
    std::string patterns;
    // The first extension gets no leading space: png, then jpg, gives "*.png *.jpg".
    pictureformat::forEachPickableExtension(
        [&](const std::string& extension) { patterns += (patterns.empty() ? "*." : " *.") + extension; });
    return "图像文件 (" + patterns + ")";
}

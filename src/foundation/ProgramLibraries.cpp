/*
 * Turns a library name and a symbol into an address by trying the program's own folder, then the
 * bare name; the first file that loads decides the outcome.
 */
#include "foundation/ProgramLibraries.h"

#include <QLibrary>
#include <QStringList>
#include <QtGlobal>

#include <string>

#include "foundation/PathUtil.h"

QFunctionPointer resolveProgramLibrary(const QString& name, const char* symbol, const char* purpose)
{
    QStringList files;
    std::string folder;
    if (getExeDirectory(folder))
        files << QString::fromStdString(folder) + QLatin1Char('/') + name;
    files << name;
    for (const QString& file : files) {
        QLibrary library(file);
        if (!library.load())
            continue;
        if (QFunctionPointer found = library.resolve(symbol))
            return found;
        // A library that loads but lacks the symbol ends the search, so the bare name is not tried
        // after it.
        qWarning("%s: %s has no %s", purpose, qPrintable(library.fileName()), symbol);
        return nullptr;
    }
    qWarning("%s: the library %s cannot be loaded", purpose, qPrintable(name));
    return nullptr;
}

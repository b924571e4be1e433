#pragma once

#include <QFunctionPointer>
#include <QString>

// The function `symbol` of one of our shared libraries that go beside the
// program and are loaded the first time a feature needs them. `name` is the
// library's base name ("lumo_qt_audio"). It is looked for beside the
// program first, then by name, which finds a copy the program was linked
// with or one on the library path. A loaded library is never unloaded: what
// it made lives until the end. Null, with a warning that names `purpose`,
// when the library cannot be loaded or lacks the function.
QFunctionPointer resolveProgramLibrary(const QString& name, const char* symbol, const char* purpose);

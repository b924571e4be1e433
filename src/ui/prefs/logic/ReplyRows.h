#pragma once

#include <QString>

// How the automatic-reply list shows its entries.
namespace replyrows {

// Row i shows entry i as its 1-based number, five spaces and the text.
inline QString rowText(int row, const QString& text)
{
    return QString::number(row + 1) + "     " + text;
}

// A new entry's editor is narrow from the sixth entry on, or whenever the
// list already shows its scroll bar.
inline bool narrowForAddition(int entries, bool scrollBarShown)
{
    return entries >= 5 || scrollBarShown;
}

// The row current after deleting row `row` of `entries` entries (more than
// one): the one before it, or the new first row.
inline int currentAfterDelete(int row)
{
    return row > 0 ? row - 1 : 0;
}

}  // namespace replyrows

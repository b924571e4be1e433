/*
 * Builds a row from a form file, leaving the row without a layout when it fails.
 */
#include "ui/contacts/widgets/CfmRowForm.h"

#include <QFile>
#include <QUiLoader>
#include <QVBoxLayout>
#include <QWidget>

bool loadCfmRowForm(QWidget* row, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QUiLoader loader;
    QWidget* form = loader.load(&file, row);
    if (!form)
        return false;
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
    row->setMouseTracking(true);
    // Matches slots to children by object name, so the form must already be loaded.
    QMetaObject::connectSlotsByName(row);
    return true;
}

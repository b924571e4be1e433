#include "ui/signin/logic/WizardRoutes.h"

#include <QPointer>

namespace {
// Becomes null by itself when the main window is deleted.
QPointer<QObject> source;
}

QObject* wizardResultSource()
{
    return source.data();
}

void setWizardResultSource(QObject* value)
{
    source = value;
}

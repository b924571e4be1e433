#pragma once

#include <QObject>

// The object whose synchronous signals checkMobile(CMsgBase*) and
// loginCMS(CMsgBase*) carry the number checks and the directory sign-ins to
// the wizard: the main window, which releases the events after its slots.
// Null until the main window names itself.
QObject* wizardResultSource();
void setWizardResultSource(QObject* source);

#pragma once

#include <QString>

class QWidget;

// Loads a confirmation row's form into `row`, which takes the form's layout
// as its own; false when the form cannot be read.
bool loadCfmRowForm(QWidget* row, const QString& path);

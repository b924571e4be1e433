#pragma once

#include <QString>

class QLabel;
class QWidget;

// What the wizard pages share: red and grey hints, and tips at an input.
namespace wizardpage {

void showError(QLabel* label, const QString& text);
void showHint(QLabel* label, const QString& text);
// The balloon tip for 10 seconds at the input's top-left corner, or at its
// centre when `centre` is set.
void tipAt(QWidget* input, const QString& text, bool centre = false);
// Makes `page` of the wizard's stacked widget current.
void showPage(QWidget* wnd, int page);

}  // namespace wizardpage

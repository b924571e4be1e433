#pragma once

#include <QString>

#include <functional>

class BaseWindow;
class QWidget;

// The modal steps of the contacts views, in one place so that tests can
// answer them without a modal loop.

// A question box over `parent` (null: no owner); 1 for OK.
int askQuestion(QWidget* parent, const QString& title, const QString& text, int type);
// Runs a dialog modally (BaseWindow::execModal) and returns its result.
int runModal(BaseWindow* dialog);

// Tests: answers given in place of the boxes; empty functions restore them.
void setQuestionAnswerer(std::function<int(const QString& title, const QString& text)> answer);
void setModalRunner(std::function<int(BaseWindow* dialog)> run);

#pragma once

#include <QDialog>
#include <QPoint>

#include <functional>

#include "ui/shell/logic/WindowDesc.h"

// The frameless dialog behind every window of the client. A window loads its
// description (forms, margins, style flags, texture) once, paints its theme
// frame and title, moves by dragging its empty areas and resizes in its
// border band when the description allows. Closing deletes it, unless it runs
// modally through execModal.
class QUiLoader;

class BaseWindow : public QDialog {
    Q_OBJECT
public:
    explicit BaseWindow(QWidget* parent = nullptr);
    ~BaseWindow() override;

    // A widget tree from a form file; null for an empty path, a missing file
    // or a file that is no form.
    static QWidget* loadUi(const QString& path);
    // The one form loader, without designer plugins.
    static QUiLoader& formLoader();
    void loadWnd(const QString& xmlPath, bool connectSlots);
    // Runs the window modally; closing then leaves it alive for its owner.
    int execModal();
    void showAsPopup();
    // 1 OK, 2 Cancel or closed, 0 left with Escape.
    int messageBox(const QString& title, const QString& text, int type);
    // Moves the window, at the size it will show with, so that its centre is
    // that of `owner`'s window, or of the screen when there is none, as far
    // as the screen lets it: the whole window stays on it. Windows whose
    // description turns off the dialog's own placement (minbox "0")
    // would otherwise open in the screen's top-left corner.
    void centreOver(const QWidget* owner);
    // Shows the window normal and in front. One whose description turns off
    // the dialog's own placement opens over `owner` the first time; later it
    // stays where the user left it.
    void showOver(const QWidget* owner);

    // Whether a compositing manager draws the translucent parts of windows.
    // Without one the shadow band shows black, so windows then leave it out.
    static bool compositorRunning();
    // Tests answer in place of the display; an empty function asks it again.
    static void setCompositorCheck(std::function<bool()> check);

    const WindowDesc& description() const { return desc; }
    QWidget* systemButtons() const { return sysButtons; }
    // Puts the system-button bar, at its current size, in the top-right
    // corner inside the shadow; a window that changes the bar calls it.
    void placeSystemButtons();
    QWidget* contentForm() const { return content; }
    bool isDragging() const { return dragging; }
    // The resize band under a point in global coordinates, or 0 when the
    // window leaves the point to the normal handling (no thick frame,
    // maximised, or a child widget there).
    int hitTest(const QPoint& globalPos) const;

public slots:
    void accept() override;
    void reject() override;

private slots:
    void on_sysmin_clicked();
    void on_sysmax_clicked();
    void on_sysclose_clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    WindowDesc desc;

private:
    void applyDescription();

    QWidget* sysButtons = nullptr;
    QWidget* content = nullptr;
    QPoint dragOffset;
    bool dragging = false;
};

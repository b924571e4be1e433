#include "ui/shell/widgets/BaseWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyleOption>
#include <QUiLoader>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>

#include "ui/shell/logic/ShellGeometry.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/CompositorCheck.h"
#include "ui/shell/widgets/MsgBox.h"
#include "ui/shell/widgets/ThemeManager.h"
#include "ui/shell/widgets/TextFont.h"

namespace {

Qt::Edges edgesOf(int code)
{
    switch (code) {
    case HTLEFT:
        return Qt::LeftEdge;
    case HTRIGHT:
        return Qt::RightEdge;
    case HTTOP:
        return Qt::TopEdge;
    case HTBOTTOM:
        return Qt::BottomEdge;
    case HTTOPLEFT:
        return Qt::TopEdge | Qt::LeftEdge;
    case HTTOPRIGHT:
        return Qt::TopEdge | Qt::RightEdge;
    case HTBOTTOMLEFT:
        return Qt::BottomEdge | Qt::LeftEdge;
    case HTBOTTOMRIGHT:
        return Qt::BottomEdge | Qt::RightEdge;
    default:
        return Qt::Edges();
    }
}

std::function<bool()>& compositorCheck()
{
    static std::function<bool()> check;
    return check;
}

}  // namespace

BaseWindow::BaseWindow(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Named before any form is loaded: the style sheet's rules for the
    // window's children are matched when a child is first polished, which
    // loading a form already does for its visible page.
    setObjectName("baseFrame");
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    // The title bar is painted here, not by a window manager: a new title
    // (a room named anew) shows only once the window paints again.
    connect(this, &QWidget::windowTitleChanged, this, QOverload<>::of(&QWidget::update));
}

BaseWindow::~BaseWindow() = default;

// Our forms use Qt's own widgets only. A form loader reads every designer
// plugin on the library paths as it is made, and those installed with Qt's
// development packages bring the web engine and Qt Quick into every start:
// one loader, made while the paths are empty, serves every form.
QUiLoader& BaseWindow::formLoader()
{
    static QUiLoader* loader = [] {
        const QStringList paths = QCoreApplication::libraryPaths();
        QCoreApplication::setLibraryPaths({});
        auto* made = new QUiLoader;
        QCoreApplication::setLibraryPaths(paths);
        made->clearPluginPaths();
        return made;
    }();
    return *loader;
}

QWidget* BaseWindow::loadUi(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return formLoader().load(&file, nullptr);
}

void BaseWindow::loadWnd(const QString& xmlPath, bool connectSlots)
{
    desc = Singleton<ThemeManager>::getInstance(true)->defaultDesc();
    // A name the build's check of the Default pack (cmake/CheckWindowForms)
    // cannot see, or a pack that is not there, still says which window is empty.
    if (!desc.load(xmlPath))
        qCritical("window description %s could not be loaded", qUtf8Printable(xmlPath));
    if (!desc.layoutFile.isEmpty()) {
        content = loadUi(desc.layoutFile);
        if (!content)
            qCritical("form %s of %s could not be loaded", qUtf8Printable(desc.layoutFile), qUtf8Printable(xmlPath));
        if (content) {
            auto* layout = new QVBoxLayout;
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
            layout->addWidget(content);
            setLayout(layout);
        }
    }
    // A row of tab buttons is a button group. The window is a dialog: the
    // first of them would be its default button and look chosen again each
    // time the focus leaves a button, whichever tab is shown.
    for (QButtonGroup* group : findChildren<QButtonGroup*>()) {
        for (QAbstractButton* button : group->buttons()) {
            if (auto* push = qobject_cast<QPushButton*>(button))
                push->setAutoDefault(false);
        }
    }
    applyDescription();
    if (connectSlots)
        QMetaObject::connectSlotsByName(this);
}

void BaseWindow::applyDescription()
{
    if (!desc.sysbuttonFile.isEmpty()) {
        sysButtons = loadUi(desc.sysbuttonFile);
        if (sysButtons) {
            sysButtons->setParent(this);
            if (!desc.sysmenu) {
                sysButtons->hide();
            } else {
                if (!desc.minbox) {
                    if (QWidget* min = findChild<QWidget*>("sysmin"))
                        min->hide();
                }
                if (!desc.maxbox) {
                    if (QWidget* max = findChild<QWidget*>("sysmax"))
                        max->hide();
                }
            }
        }
    }
    if (!compositorRunning()) {
        // Nothing would blend the shadow band: it shows black. The painted
        // area and the layout reach the window's edges instead.
        const QMargins inside = desc.layoutMargins - desc.shadow;
        desc.layoutMargins = QMargins(std::max(0, inside.left()), std::max(0, inside.top()),
                                      std::max(0, inside.right()), std::max(0, inside.bottom()));
        desc.shadow = QMargins();
    }
    setContentsMargins(desc.margins());
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setObjectName("baseFrame");
    setWindowIcon(QIcon(":/images/ICON.png"));
}

int BaseWindow::execModal()
{
    setWindowModality(Qt::WindowModal);
    if (testAttribute(Qt::WA_DeleteOnClose))
        setAttribute(Qt::WA_DeleteOnClose, false);
    return exec();
}

void BaseWindow::showAsPopup()
{
    // No native drop shadow to remove on this platform.
    setWindowFlags(windowFlags() | Qt::Popup);
    show();
}

int BaseWindow::messageBox(const QString& title, const QString& text, int type)
{
    // On the heap: the box may be deleted by whatever ends the modal loop.
    QPointer<MsgBox> box = new MsgBox(this, title, text, type);
    box->centreOver(this);
    int result = box->execModal();
    delete box.data();
    return result;
}

void BaseWindow::showOver(const QWidget* owner)
{
    if (!isVisible() && !desc.minbox)
        centreOver(owner);
    showNormal();
    raise();
}

void BaseWindow::centreOver(const QWidget* owner)
{
    if (!testAttribute(Qt::WA_Resized))
        adjustSize();
    QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    QRect area;
    if (owner && owner->window()->isVisible()) {
        area = owner->window()->frameGeometry();
        if (QScreen* under = QGuiApplication::screenAt(area.center()))
            shown = under;
    } else if (shown) {
        area = shown->availableGeometry();
    } else {
        return;
    }
    // An owner at the screen's edge would push the window partly off it.
    move(placeOver(area, size(), shown ? shown->availableGeometry() : QRect()));
}

bool BaseWindow::compositorRunning()
{
    if (compositorCheck())
        return compositorCheck()();
    // Other platforms (offscreen, Wayland) keep the alpha of what is drawn.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    // Asked once a process: each answer costs a connection to the X server,
    // and a compositor that comes or goes later only changes the shadow.
    static const bool running = x11CompositorRunning();
    return running;
}

void BaseWindow::setCompositorCheck(std::function<bool()> check)
{
    compositorCheck() = std::move(check);
}

int BaseWindow::hitTest(const QPoint& globalPos) const
{
    if (!desc.thickframe || isMaximized())
        return 0;
    QPoint local = mapFromGlobal(globalPos);
    if (childAt(local))
        return 0;
    return hitTestBorder(local, size(), desc.border);
}

void BaseWindow::accept()
{
    if (windowModality() != Qt::NonModal)
        QDialog::accept();
}

void BaseWindow::reject()
{
    if (windowModality() != Qt::NonModal)
        QDialog::reject();
}

void BaseWindow::on_sysmin_clicked()
{
    showMinimized();
}

void BaseWindow::on_sysmax_clicked()
{
    QPushButton* max = sysButtons ? sysButtons->findChild<QPushButton*>("sysmax") : nullptr;
    if (isMaximized()) {
        showNormal();
        if (max)
            max->setToolTip(QStringLiteral("最大化"));
    } else {
        showMaximized();
        if (max)
            max->setToolTip(QStringLiteral("向下还原"));
    }
}

void BaseWindow::on_sysclose_clicked()
{
    close();
}

void BaseWindow::mousePressEvent(QMouseEvent* event)
{
    QDialog::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        // The resize band stands in for the native hit test.
        int code = hitTest(event->globalPos());
        if (code != 0 && code != HTCLIENT && windowHandle()) {
            windowHandle()->startSystemResize(edgesOf(code));
            return;
        }
    }
    if (!isMaximized() && desc.draggable && event->button() == Qt::LeftButton) {
        dragging = true;
        dragOffset = event->globalPos() - frameGeometry().topLeft();
    }
}

void BaseWindow::mouseMoveEvent(QMouseEvent* event)
{
    QDialog::mouseMoveEvent(event);
    if (dragging && event->buttons() == Qt::LeftButton)
        move(event->globalPos() - dragOffset);
}

void BaseWindow::mouseReleaseEvent(QMouseEvent* event)
{
    QDialog::mouseReleaseEvent(event);
    dragging = false;
}

void BaseWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRect area = rect().marginsRemoved(desc.shadow);
    desc.paint(&painter, area);

    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    if (desc.showtitle) {
        QPoint title(desc.shadow.left() + 8, desc.shadow.top() + 20);
        if (const QPixmap* icon = titleIcon()) {
            painter.drawPixmap(area.left() + 8, area.top() + 5, *icon);
            title.rx() += 24;
        }
        painter.setPen(Qt::white);
        painter.setFont(textFont(10));
        painter.drawText(title, windowTitle());
    }
}

void BaseWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeSystemButtons();
}

void BaseWindow::placeSystemButtons()
{
    if (sysButtons)
        sysButtons->move(width() - sysButtons->width() - desc.shadow.right(), desc.shadow.top());
}

void BaseWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
}

void BaseWindow::showEvent(QShowEvent* event)
{
    if (!desc.minbox)
        return;
    QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    QDialog::showEvent(event);
}

#pragma once

#include <QPushButton>

// A push button drawn from three pictures: normal, hover and pressed. It
// emits clicked itself, once per completed left release.
class LumoButton : public QPushButton {
    Q_OBJECT
public:
    LumoButton(QWidget* parent, QString normal, QString hover, QString pressed);
    ~LumoButton() override;

    // While set, enters, leaves and releases change nothing and emit nothing.
    void setDisabled(bool disabled);

signals:
    void leaveButton();
    void hideExpression();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void showPicture(const QString& path);

    QString normalImage;
    QString hoverImage;
    QString pressedImage;
    bool disabledLook = false;
};

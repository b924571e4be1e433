#pragma once

#include <QPushButton>

// A picture button that shows its pressed picture while chosen and emits
// clicked on the press itself.
class LumoButton1 : public QPushButton {
    Q_OBJECT
public:
    LumoButton1(QWidget* parent, QString normal, QString hover, QString pressed);
    ~LumoButton1() override;

    void setChoosed(bool chosen);
    bool isChoosed() const { return chosenLook; }

signals:
    void leaveButton();
    void hideExpression();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void showPicture(const QString& path);

    QString normalImage;
    QString hoverImage;
    QString pressedImage;
    int state = -1;  // 1 once setChoosed has run: hovering no longer changes the picture
    bool chosenLook = false;
};

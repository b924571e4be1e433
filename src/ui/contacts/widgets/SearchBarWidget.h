#pragma once

#include <QAbstractButton>

#include <string>

class QLineEdit;
class QPushButton;
class QStackedWidget;

// The main panel's search bar ("mainSearch"): every change of its text is a
// new keyword; the clear button empties it.
class SearchBarWidget : public QAbstractButton {
    Q_OBJECT
public:
    explicit SearchBarWidget(QWidget* parent = nullptr);

    QLineEdit* edit() const { return mainSrchEdit; }
    QStackedWidget* buttons() const { return stack; }
    bool showsPlaceholder() const { return placeholder; }

signals:
    void searchChanged(std::string keyword);

public slots:
    void slotTextChanged(const QString& text);
    void slotResetKeyword();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* mainSrchEdit = nullptr;
    QStackedWidget* stack = nullptr;
    QPushButton* btnSrchIcon = nullptr;
    QPushButton* btnClr = nullptr;
    bool placeholder = true;
};

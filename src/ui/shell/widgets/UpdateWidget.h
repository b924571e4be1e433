#pragma once

#include <QString>

#include <list>
#include <string>

#include "engine/UIClass.h"
#include "ui/shell/widgets/BaseWindow.h"

class LumoButton;
class QTextBrowser;

// Announces a new version with its list of new features and asks whether to
// upgrade now or later. Start-up hands an optional upgrade over without
// asking, so nothing shows this dialog.
class UpdateWidget : public BaseWindow, public UIClass {
    Q_OBJECT
public:
    explicit UpdateWidget(QWidget* parent = nullptr);
    ~UpdateWidget() override;

    // The texts the next paint shows.
    void setFeatures(const std::list<std::string>& lines);
    void setVersion(const std::string& text);

    // -1 until the user decides, then 1 to upgrade or 0 for later.
    int userChoice() const { return choice; }

public slots:
    void versionUpdate();
    void ignoreUpdate();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString featureHtml() const;

    LumoButton* btnUpdate;
    LumoButton* btnLater;
    LumoButton* btnClose;
    QTextBrowser* featureView;
    int choice = -1;
    std::list<std::string> features;
    std::string version;
    // What the view holds: handing it the same page again would scroll the
    // list back to the top on every repaint.
    QString shownHtml;
};

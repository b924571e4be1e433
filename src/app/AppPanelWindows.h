#pragma once

#include "app/MainPanelParts.h"

// The windows the main window and its panel open, over the preference,
// chat and contacts families; each a single instance.
class AppPanelWindows : public MainPanelWindows {
public:
    bool open(Window which, const QWidget* owner) override;
    void openSkin(const QPoint& globalPos, QObject* panel) override;
    void setCloseSetting(bool quit) override;
    void loadFaces() override;
    void destroyUserWindows() override;
    void repaintUserWindows() override;
};

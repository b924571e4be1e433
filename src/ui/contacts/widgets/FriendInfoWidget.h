#pragma once

#include <string>

#include "ui/shell/widgets/BaseInfoWnd.h"

// A friend's profile card, one per user id in the profile-card registry.
class FriendInfoWidget : public BaseInfoWnd {
    Q_OBJECT
public:
    explicit FriendInfoWidget(const std::string& uid);
    ~FriendInfoWidget() override;

    // Brings the open card of `uid` forward, or opens a new one.
    static BaseInfoWnd* open(const std::string& uid);
    // The open card of `uid` (if any) shows him under `name` from now on.
    static void followName(const std::string& uid, const std::string& name);

private slots:
    void on_btnStar_clicked();
    void on_btnToChat_clicked();

private:
    void showName(const std::string& shown);

    std::string userId;
};

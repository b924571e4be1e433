#pragma once

#include <string>

// A business card carried in a card message; field names are the keys of the
// card's JSON body.
struct CardInfo {
    int type = 0;  // 0 friend card, 1 organisation-member card
    std::string jid;
    std::string uid;
    std::string name;
    std::string icon;
    std::string icon_path;
    std::string department;
    std::string position;
    std::string mobile;
    int show_mobile = 0;
    std::string phone;
    std::string email;
    int orgid = 0;
    int groupid = 0;
    int parentid = 0;
    int mid = 0;
    // Filled on the receiving side: the local display name (shown when name is
    // empty) and the person's signature. Never part of the card JSON.
    std::string displayname;
    std::string signature;
    std::string spare1;
    std::string spare2;
    std::string spare3;
    std::string spare4;
    std::string spare5;
};

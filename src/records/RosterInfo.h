#pragma once

#include <string>

// One contact of the friend roster with its pinyin search keys and its pin
// and star marks; stored fields are named after their LumoRosterInfo columns.
struct RosterInfo {
    std::string jid;
    std::string uid;
    std::string displayname;
    std::string remark;
    std::string beizhu;
    std::string sub;
    std::string ask;
    std::string show;
    std::string photourl;
    std::string photourllocalstore;
    std::string oldphotourl;            // not stored: kept for the roster comparison
    std::string oldphotourllocalstore;  // not stored: kept for the roster comparison
    std::string sex;
    std::string mobile;
    int photostatus = 0;
    int startag = 0;
    int ntop = 0;
    std::string topdate;
    int photochanged = 0;  // not stored
    std::string echo;
    std::string zmpyq;
    std::string zmpyf;
    std::string gqpyq;
    std::string gqpyf;
    std::string bzpyq;
    std::string bzpyf;
    int isnew = 0;        // not stored
    int namechanged = 0;  // not stored
};

/*
 * Keeps a profile body as text and gives out copies of its fields once Parse has filled them.
 */
#pragma once

#include <string>

// The "userinfo" object of a sign-in answer, held as text.
class CSUserInfoJson {
public:
    explicit CSUserInfoJson(std::string text) : jsonText(std::move(text)) {}
    // False for an empty or unparsable text; missing keys do not make it fail.
    bool Parse();

    std::string GetBirthday() const { return birthday; }
    std::string GetEmail() const { return email; }
    std::string GetFav() const { return fav; }
    std::string GetRealname() const { return realname; }
    std::string GetTelphone() const { return telphone; }
    int GetSex() const { return sex; }
    int GetUid() const { return uid; }

private:
    std::string jsonText;
    std::string birthday;
    std::string email;
    std::string fav;
    std::string realname;
    int sex = 0;
    std::string telphone;
    // Stays 0 when no 32-bit integer was read for uid.
    int uid = 0;
};

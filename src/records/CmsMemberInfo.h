#pragma once

#include <string>

// A member as the organisation and user requests send and receive it.
struct CmsMemberInfo {
    int location = 0;
    int open_mobile = -1;
    unsigned mid = 0;
    unsigned orgid = 0;
    unsigned uid = 0;
    unsigned grpid = 0;
    int sex = 0;
    int binvited = 0;
    int badmin = 0;
    std::string email;
    std::string mobile;
    std::string name;
    std::string telphone;
    std::string position;
    int birthday = 0;
    int ntop = 0;
    std::string topdate;
    std::string fav;
    std::string remark;
    // Which fields a member update sends.
    bool sexChanged = false;
    bool emailChanged = false;
    bool nameChanged = false;
    bool telphoneChanged = false;
    bool openMobileChanged = false;
    std::string pyq_name;  // full pinyin of name, filled by the engine's caches
    std::string pyf_name;
};

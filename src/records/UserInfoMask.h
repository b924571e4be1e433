#pragma once

// Which fields of a profile change are set: 1 marks a changed field.
struct UserInfoMask {
    int realname = 0;
    int email = 0;
    int birthday = 0;
    int sex = 0;
    int telphone = 0;
    int fav = 0;
    int remark = 0;
    int signature = 0;
    int avatar = 0;
};

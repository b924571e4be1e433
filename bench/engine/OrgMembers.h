#pragma once

// The organisation members the engine benchmarks fill: `count` people of
// organisation 1, spread over its groups 1 to `groups` in turn, with uids
// from `firstUid` upward.
#include <list>
#include <string>

#include "records/CmsMemberInfoEx.h"

namespace orgmembers {

inline std::list<CmsMemberInfoEx> make(int count, int groups, unsigned firstUid)
{
    std::list<CmsMemberInfoEx> list;
    for (int m = 0; m < count; ++m) {
        CmsMemberInfoEx member;
        member.orgid = 1;
        member.grpid = 1 + m % groups;
        member.uid = firstUid + m;
        member.name = "张三" + std::to_string(m);
        member.udata_realname = member.name;
        member.mobile = "138" + std::to_string(10000000 + m);
        member.email = "user" + std::to_string(m) + "@example.com";
        member.pyq_name = "zhangsan" + std::to_string(m);
        member.pyf_name = "zs" + std::to_string(m);
        list.push_back(member);
    }
    return list;
}

}  // namespace orgmembers

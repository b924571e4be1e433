#pragma once

// The organisation the benchmarks fill: organisation 1, its groups and its
// members.
#include <list>
#include <string>

#include "records/CmsGroupInfo.h"
#include "records/CmsMemberInfoEx.h"
#include "records/CmsOrgInfo.h"

namespace orgmembers {

inline CmsOrgInfo organisation()
{
    CmsOrgInfo org;
    org.orgid = 1;
    org.root_grpid = 1;
    org.name = "示例科技有限公司";
    org.pyq_name = "shilikeji";
    return org;
}

// Groups 1 to `count`, a tree ten wide under group 1.
inline std::list<CmsGroupInfo> groups(int count)
{
    std::list<CmsGroupInfo> list;
    for (int g = 1; g <= count; ++g) {
        CmsGroupInfo group;
        group.orgid = 1;
        group.grpid = g;
        group.pgrpid = g == 1 ? 0 : 1 + (g - 2) / 10;
        group.name = "研发部 " + std::to_string(g);
        group.pyq_name = "yanfabu" + std::to_string(g);
        list.push_back(group);
    }
    return list;
}

// `count` people spread over groups 1 to `groups` in turn, with uids from
// `firstUid` upward.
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

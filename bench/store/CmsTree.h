/*
 * Builds three lists of records that are linked by ids alone: a member names its group, a group
 * its parent, and both name organisation 1. Each value comes from a loop counter or a constant, so
 * two calls give equal trees and runs can be compared.
 */
#pragma once

// The large organisation the store benchmarks write: one organisation,
// 2,000 groups ten wide, 50,000 members with every text column filled.
#include <list>
#include <string>

#include "records/CmsGroupInfo.h"
#include "records/CmsMemberInfoEx.h"
#include "records/CmsOrgInfo.h"

namespace cmstree {

constexpr int kGroups = 2000;
constexpr int kMembers = 50000;

struct Tree {
    std::list<CmsOrgInfo> orgs;
    std::list<CmsGroupInfo> groups;
    std::list<CmsMemberInfoEx> members;
};

inline Tree makeTree()
{
    Tree tree;
    CmsOrgInfo org;
    org.orgid = 1;
    org.root_grpid = 1;
    org.creator_uid = 10001;
    org.version = 123456789012ull;
    org.json_admin = "[ 10001, 10002 ]\n";
    org.name = "示例科技有限公司";
    org.pyq_name = "shilikejiyouxiangongsi";
    org.pyf_name = "slkjyxgs";
    tree.orgs.push_back(org);
    for (int g = 1; g <= kGroups; ++g) {
        CmsGroupInfo group;
        group.orgid = 1;
        group.grpid = g;
        // Group 1 is the root, with parent 0, and each later group hangs under one with a smaller
        // number, so parents come first in the list. Groups 2 to 11 get parent 1, group 12 gets 1
        // + 10 / 10 = 2, and group 2000 gets 200.
        group.pgrpid = g == 1 ? 0 : 1 + (g - 2) / 10;
        group.name = "研发部 " + std::to_string(g);
        group.location = g % 50;
        group.version = 1000 + g;
        group.pyq_name = "yanfabu" + std::to_string(g);
        group.pyf_name = "yfb" + std::to_string(g);
        tree.groups.push_back(group);
    }
    for (int m = 0; m < kMembers; ++m) {
        CmsMemberInfoEx member;
        member.orgid = 1;
        // Deals members out in turn, so each group gets 50,000 / 2,000 = 25 of them: members 0,
        // 2000, 4000 and so on land in group 1.
        member.grpid = 1 + m % kGroups;
        member.uid = 20000 + m;
        member.mid = 30000 + m;
        member.memblocation = m % 100;
        member.name = "张三" + std::to_string(m);
        member.open_mobile = 1;
        member.email = "user" + std::to_string(m) + "@example.com";
        member.mobile = "138" + std::to_string(10000000 + m);
        member.telphone = "010-" + std::to_string(m);
        member.sex = m % 2;
        member.position = "工程师";
        member.udata_realname = member.name;
        member.photourl = "http://files.example/avatar/" + std::to_string(m) + ".png";
        member.invitedtag = m % 500 == 0 ? 1 : 0;
        member.pyq_name = "zhangsan" + std::to_string(m);
        member.pyf_name = "zs" + std::to_string(m);
        member.udatapyq_name = member.pyq_name;
        member.udatapyf_name = member.pyf_name;
        tree.members.push_back(member);
    }
    return tree;
}

}  // namespace cmstree

/*
 * Ties three record types to their SQLite tables, one shared constant for each. Store code asks
 * the constant for its statements and then hands it the query or statement: Select() pairs with
 * Read(), and Insert() or Update() with Bind(). Both sides walk the same column list, so a
 * column's place in the list is what matches a value to its name. No column here sets addedLater,
 * so CreateOrUpgrade leaves a table that already exists as it is. A column added later needs that
 * flag, or statements naming it fail on older files.
 */
#pragma once

// The tables of rst.db, each declared once: the CREATE text, the select
// lists, the row readers and the binders are made from these.

#include "records/RosterInfo.h"
#include "store/StoreTable.h"
#include "records/SubAskData.h"
#include "records/UserInfo.h"

namespace rsttables {

using cmssql::col;

// Table names of rst.db.
constexpr const char* kUserInfo = "LumoUserInfo";
// Table keeps this pointer and does not copy the text, so a name must be a literal or something
// else that outlives the table object.
constexpr const char* kRoster = "LumoRosterInfo";
constexpr const char* kSubAsk = "LumoSubAskTable";

// Stored layouts: column order, types and names as files on disk have them.
inline const cmssql::Table<UserInfo> kUserInfos(
    kUserInfo,
    {col("email", "VARCHAR", &UserInfo::email), col("jid", "VARCHAR PRIMARY KEY NOT NULL", &UserInfo::jid),
     col("phone", "VARCHAR", &UserInfo::phone), col("hobby", "VARCHAR", &UserInfo::hobby),
     col("signature", "VARCHAR", &UserInfo::signature), col("sex", "VARCHAR", &UserInfo::sex),
     col("birthday", "VARCHAR", &UserInfo::birthday), col("photoUrl", "VARCHAR", &UserInfo::photoUrl),
     col("displayName", "VARCHAR", &UserInfo::displayName), col("pinYinName", "VARCHAR", &UserInfo::pinYinName),
     col("simplePYName", "VARCHAR", &UserInfo::simplePYName), col("uid", "VARCHAR", &UserInfo::uid),
     col("photolocal", "VARCHAR", &UserInfo::photolocal), col("photostate", "int", &UserInfo::photostate),
     col("tel", "VARCHAR", &UserInfo::tel)});

// jid is the primary key and Insert() is a plain insert, so a second row with the same jid fails;
// a known entry has to go through Update(). With all 23 columns bound from parameter 1, Bind()
// returns 24, the number for the first parameter of the where clause. On Without("jid") the 22
// others are set and the key is bound as 23.
inline const cmssql::Table<RosterInfo> kRosters(kRoster,
                                                {col("jid", "VARCHAR PRIMARY KEY NOT NULL", &RosterInfo::jid),
                                                 col("uid", "VARCHAR", &RosterInfo::uid),
                                                 col("displayname", "VARCHAR", &RosterInfo::displayname),
                                                 col("remark", "VARCHAR", &RosterInfo::remark),
                                                 col("sub", "VARCHAR", &RosterInfo::sub),
                                                 col("ask", "VARCHAR", &RosterInfo::ask),
                                                 col("show", "VARCHAR", &RosterInfo::show),
                                                 col("photourl", "VARCHAR", &RosterInfo::photourl),
                                                 col("photourllocalstore", "VARCHAR", &RosterInfo::photourllocalstore),
                                                 col("sex", "VARCHAR", &RosterInfo::sex),
                                                 col("startag", "int", &RosterInfo::startag),
                                                 col("photostatus", "int", &RosterInfo::photostatus),
                                                 col("ntop", "int", &RosterInfo::ntop),
                                                 col("topdate", "VARCHAR", &RosterInfo::topdate),
                                                 col("echo", "VARCHAR", &RosterInfo::echo),
                                                 col("mobile", "VARCHAR", &RosterInfo::mobile),
                                                 col("beizhu", "VARCHAR", &RosterInfo::beizhu),
                                                 col("zmpyq", "VARCHAR", &RosterInfo::zmpyq),
                                                 col("zmpyf", "VARCHAR", &RosterInfo::zmpyf),
                                                 col("gqpyq", "VARCHAR", &RosterInfo::gqpyq),
                                                 col("gqpyf", "VARCHAR", &RosterInfo::gqpyf),
                                                 col("bzpyq", "VARCHAR", &RosterInfo::bzpyq),
                                                 col("bzpyf", "VARCHAR", &RosterInfo::bzpyf)});

// No column is a key here, so the table accepts the same fromjid and tojid more than once, and
// code that wants one row per pair must see to it itself. Size() is 9, so in a join that selects
// these columns first, the join's own columns start at index 9.
inline const cmssql::Table<SubAskData> kSubAsks(
    kSubAsk, {col("fromjid", "VARCHAR", &SubAskData::fromjid), col("tojid", "VARCHAR", &SubAskData::tojid),
              col("fromuid", "VARCHAR", &SubAskData::fromuid), col("touid", "VARCHAR", &SubAskData::touid),
              col("fromname", "VARCHAR", &SubAskData::fromname), col("fromecho", "VARCHAR", &SubAskData::fromecho),
              col("toname", "VARCHAR", &SubAskData::toname), col("fromdate", "VARCHAR", &SubAskData::fromdate),
              col("nsub", "int", &SubAskData::nsub)});

}  // namespace rsttables

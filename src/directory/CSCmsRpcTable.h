#pragma once

#include <string>

#include "directory/CmsRpcSection.h"

// The request table cms.rpc.json: the protocol version and the type and
// subtype numbers of every directory request. Loaded once at start-up.
class CSCmsRpcTable {
public:
    CSCmsRpcTable() = default;

    // Reads config/cms.rpc.json beside the executable.
    bool LoadFile();
    // Reads the table from the given path; a UTF-8 byte-order mark is dropped.
    bool LoadFile(const std::string& path);
    // Fills the six sections; false when any built-in name lacks a number.
    bool Parse();

    void GetSys(CmsRpcSection* out) const { *out = sys; }
    void GetUser(CmsRpcSection* out) const { *out = user; }
    void GetOrg(CmsRpcSection* out) const { *out = org; }
    void GetGroup(CmsRpcSection* out) const { *out = group; }
    void GetNotify(CmsRpcSection* out) const { *out = notify; }
    void GetPassport(CmsRpcSection* out) const { *out = passport; }

    const std::string& Text() const { return text; }

private:
    std::string text;
    CmsRpcSection sys;
    CmsRpcSection user;
    CmsRpcSection org;
    CmsRpcSection group;
    CmsRpcSection notify;
    CmsRpcSection passport;
};

#pragma once

#include <string>

// config/appcfg.json beside the executable: the directory server's address.
class CSAppCfgJson {
public:
    bool LoadFile();
    bool Parse();
    std::string GetCmsAddr() const { return cms_addr; }

    std::string fileText;

private:
    std::string cms_addr;
};

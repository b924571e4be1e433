#pragma once

#include <string>

// AppProvider.json beside the executable: the distribution channel "qd".
class CSAppProviderJson {
public:
    bool LoadFile();
    bool Parse();
    std::string GetQd() const { return qd; }

    std::string fileText;

private:
    std::string qd;
};

#pragma once

#include <string>

// Current conditions: one text per key of the service's "weatherinfo" object.
struct WeatherSkInfo {
    std::string city;
    std::string cityid;
    std::string temp;
    std::string WD;
    std::string WS;
    std::string SD;
    std::string WSE;
    std::string time;
    std::string isRadar;
    std::string Radar;
};

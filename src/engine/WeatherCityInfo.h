#pragma once

#include <string>

// Today's summary of the city: one text per key of "weatherinfo".
struct WeatherCityInfo {
    std::string city;
    std::string cityid;
    std::string temp1;
    std::string temp2;
    std::string weather;
    std::string img1;
    std::string img2;
    std::string ptime;
};

#pragma once

#include <string>

// The engine's notice interface towards the directory-server client.
class CSWorkEx {
public:
    virtual ~CSWorkEx() = default;
    virtual void OnCmsEvent(std::string caption, std::string text) = 0;
};

#pragma once

#include <string>
#include <vector>

// A JSON array of integers held as text (an organisation's json_admin).
class CSIntArrayJson {
public:
    explicit CSIntArrayJson(std::string text) : jsonText(std::move(text)) {}
    // False for an empty or unparsable text, or an element that is no int.
    bool Parse();
    bool GetValues(std::vector<int>* out) const;

private:
    std::vector<int> values;
    std::string jsonText;
};

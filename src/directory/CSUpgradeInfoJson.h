/*
 * Keeps an upgrade body as text and hands out its numbers and texts after Parse.
 */
#pragma once

#include <string>

// An upgrade-information body.
class CSUpgradeInfoJson {
public:
    explicit CSUpgradeInfoJson(std::string text) : jsonText(std::move(text)) {}
    // True even when the parsed text held none of the keys; the fields then keep their defaults.
    bool Parse();

    int GetCritical() const { return critical; }
    int GetMajor() const { return major; }
    int GetMinor() const { return minor; }
    int GetPatch() const { return Patch; }
    std::string GetUpdateUrl() const { return update_url; }
    std::string GetNewFeature() const { return lm_new_feature; }

private:
    std::string jsonText;
    // Zero also stands for a key that was missing or no int.
    int critical = 0;
    int major = 0;
    int minor = 0;
    int Patch = 0;
    std::string update_url;
    std::string lm_new_feature;
};

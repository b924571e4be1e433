/*
 * Parses a body into integers and texts with tested reads; whatever is missing or of another kind
 * keeps its earlier value.
 */
#include "directory/CSUpgradeInfoJson.h"

#include "directory/CmsFields.h"
#include "directory/CmsJson.h"

bool CSUpgradeInfoJson::Parse()
{
    Json::Value root;
    if (jsonText.empty() || !CmsJson::Parse(jsonText, &root))
        return false;
    CmsFields fields(root);
    fields.Int("critical", &critical);
    fields.Int("major", &major);
    fields.Int("minor", &minor);
    // Keys are matched by case, so this one needs its capital P.
    fields.Int("Patch", &Patch);
    fields.String("update_url", &update_url);
    fields.String("lm_new_feature", &lm_new_feature);
    return true;
}

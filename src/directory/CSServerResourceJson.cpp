/*
 * Parses a body into text fields with tested reads, so a missing key or one of another kind leaves
 * its field as it was.
 */
#include "directory/CSServerResourceJson.h"

#include "directory/CmsFields.h"
#include "directory/CmsJson.h"

bool CSServerResourceJson::Parse()
{
    Json::Value root;
    if (jsonText.empty() || !CmsJson::Parse(jsonText, &root))
        return false;
    // A root that is no object still returns true, with every field unchanged.
    CmsFields fields(root);
    fields.String("attributes", &attributes);
    fields.String("expiration", &expiration);
    fields.String("host", &host);
    fields.String("port", &port);
    fields.String("protocal", &protocal);
    fields.String("resource_type", &resource_type);
    return true;
}

#pragma once

#include <list>
#include <string>
#include <utility>

// Name/value text pairs carried by several directory records (allocation
// attributes, device extras); kept in the order they arrive.
using CmsNameValueList = std::list<std::pair<std::string, std::string>>;

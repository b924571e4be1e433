#pragma once

#include <string>

// One record in the client's log when it is open (levels 1 to 3 print as
// DBG_NOM, DBG_WRN, DBG_ERR).
void engineLog(const std::string& caption, const std::string& text, int level);

/*
 * Gathers the process's store pointers into one struct, listed in the order of its fields.
 */
#include "engine/EngineStores.h"

#include "store/CSAppDB.h"
#include "store/CSCmsDB.h"
#include "store/CSHkDB.h"
#include "store/CSImDB.h"
#include "store/CSRstDB.h"
#include "store/CSSysSetDB.h"
#include "store/CSUhaDB.h"

EngineStores EngineStores::Process()
{
    return {imDB, cmsDB, rstDB, appDB, hkDB, uhaDB, sysSetDB};
}

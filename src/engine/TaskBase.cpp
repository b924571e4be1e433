/*
 * Stores a task's engine target; null leaves the earlier one in place.
 */
#include "engine/TaskBase.h"

bool TaskBase::SetTarget(CLMLogic* value)
{
    if (!value)
        return false;
    target = value;
    return true;
}

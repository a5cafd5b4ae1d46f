/*
 * Lets worker loops stop by throwing CancelledError once the flag is set.
 */
#include "platform/CancelFlag.h"

#include "platform/Errors.h"

namespace tallowick {

void CancelFlag::check() const
{
    if (isCancelled())
        throw CancelledError();
}

} // namespace tallowick

/*
 * Throws CancelledError once any copy of the token has been cancelled.
 */
#include "platform/CancelToken.h"

#include "platform/Errors.h"

namespace tallowick {

void CancelToken::check() const
{
    if (isCancelled())
        throw CancelledError();
}

} // namespace tallowick

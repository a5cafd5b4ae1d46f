/*
 * Turns a captured exception into the sentence the user sees by rethrowing it; the first catch
 * that matches supplies the text, so the most derived type comes first.
 */
#include "platform/Errors.h"

namespace tallowick {

QString userFacingText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError &failure) {
        return failure.text();
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("The operation couldn't be completed.");
    }
}

} // namespace tallowick

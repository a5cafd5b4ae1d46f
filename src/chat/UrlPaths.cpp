#include "chat/UrlPaths.h"

namespace tallowick {

QUrl appendingPath(QUrl base, const QString &relative)
{
    // The encoded path keeps existing escapes, and tolerant mode reads them back: "/api" with
    // "v1/x" gives "/api/v1/x".
    QString path = base.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    base.setPath(path + relative, QUrl::TolerantMode);
    return base;
}

} // namespace tallowick

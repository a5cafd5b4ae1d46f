/*
 * Builds URLs: parsing accepts only what StrictMode finds valid, and appending keeps the base's
 * encoded path, adding one slash where needed.
 */
#include "platform/Urls.h"

namespace tallowick {

std::optional<QUrl> parseUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (url.isEmpty() || !url.isValid())
        return std::nullopt;
    return url;
}

QUrl appendingPath(QUrl base, const QString &relative)
{
    QString path = base.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    base.setPath(path + relative, QUrl::TolerantMode);
    return base;
}

} // namespace tallowick

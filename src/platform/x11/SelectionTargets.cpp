/*
 * Chooses which X clipboard targets to convert and turns their data into MIME-typed bytes.
 * wantedTargets maps each offered target to a MIME type and picks, from candidatesFor, the best
 * target offered for it. mimeDataOf then decodes the converted bytes of one such pair. It picks
 * the text encoding by target name, or for HTML and URI lists by looksLikeUtf16.
 */
#include "platform/x11/SelectionTargets.h"

#include "platform/PasteboardTypes.h"

#include <QStringList>
#include <QUrl>

namespace tallowick {

namespace {

const QString kPlainText = QStringLiteral("text/plain");
const QString kHtml = QStringLiteral("text/html");
const QString kUriList = QStringLiteral("text/uri-list");
const QByteArray kMozUrl = "text/x-moz-url";

// Any target name not handled here is taken as a MIME type itself.
QString mimeTypeOfTarget(const QByteArray &target)
{
    if (target == "UTF8_STRING" || target == "STRING" || target == "TEXT")
        return kPlainText;
    if (target == kMozUrl)
        return kUriList;
    if (target == "PIXMAP" || target == "BITMAP")
        return {};
    return QString::fromLatin1(target);
}

// The targets that give a MIME type, best first.
QList<QByteArray> candidatesFor(const QString &mimeType)
{
    if (mimeType == kPlainText)
        return {"UTF8_STRING", "STRING", "TEXT", "text/plain"};
    if (mimeType == kUriList)
        return {"text/uri-list", kMozUrl};
    return {mimeType.toLatin1()};
}

// Browsers send HTML and link lists as UTF-16, with or without a byte-order mark.
bool looksLikeUtf16(const QByteArray &data)
{
    if (data.size() < 2)
        return false;
    const auto first = quint8(data.at(0));
    const auto second = quint8(data.at(1));
    // Accepts a byte-order mark in either order, or exactly one zero byte among the first two
    // bytes. So "<h" is taken as UTF-8 and "<\0h\0" as UTF-16.
    return (first == 0xff && second == 0xfe) || (first == 0xfe && second == 0xff) || (first != 0 && second == 0)
        || (first == 0 && second != 0);
}

QByteArray withoutTrailingNul(QByteArray data)
{
    if (data.endsWith('\0'))
        data.chop(1);
    return data;
}

// A text/x-moz-url is a link and its title on separate lines: only the link is a URI.
QByteArray uriListOf(const QString &text, bool firstOnly)
{
    QByteArray list;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Trimming also drops the carriage return of CRLF lines. Each remaining valid line is
        // re-encoded and ended with CRLF.
        const QUrl url(line.trimmed());
        if (!url.isValid() || url.isEmpty())
            continue;
        list += url.toEncoded() + "\r\n";
        if (firstOnly)
            break;
    }
    return list;
}

} // namespace

QList<SelectionTarget> wantedTargets(const QList<QByteArray> &offered)
{
    QList<SelectionTarget> wanted;
    QStringList seen;
    for (const QByteArray &target : offered) {
        const QString mimeType = mimeTypeOfTarget(target);
        if (mimeType.isEmpty() || isMetaTarget(mimeType) || seen.contains(mimeType))
            continue;
        seen.append(mimeType);
        // For any type other than the two special ones, the only candidate is the target it came
        // from, so it is always found. Offered {TEXT, UTF8_STRING, text/html} gives {UTF8_STRING,
        // text/plain}, then {text/html, text/html}.
        for (const QByteArray &candidate : candidatesFor(mimeType)) {
            if (offered.contains(candidate)) {
                wanted.append({candidate, mimeType});
                break;
            }
        }
    }
    return wanted;
}

QByteArray mimeDataOf(const SelectionTarget &target, const QByteArray &data)
{
    if (target.mimeType == kPlainText) {
        const QByteArray text = withoutTrailingNul(data);
        if (target.target == "UTF8_STRING")
            return QString::fromUtf8(text).toUtf8();
        if (target.target == "STRING" || target.target == "TEXT")
            return QString::fromLatin1(text).toUtf8();
        return text;
    }
    if (target.mimeType == kHtml || target.mimeType == kUriList) {
        const bool mozUrl = target.target == kMozUrl;
        if (!looksLikeUtf16(data))
            return mozUrl ? uriListOf(QString::fromUtf8(withoutTrailingNul(data)), true) : withoutTrailingNul(data);
        const QString text =
            QString::fromUtf16(reinterpret_cast<const char16_t *>(data.constData()), data.size() / 2);
        if (target.mimeType == kHtml)
            return text.toUtf8();
        // A moz-url keeps only its first valid line, which is the link; a text/uri-list keeps
        // every valid line.
        return uriListOf(text, mozUrl);
    }
    return data;
}

} // namespace tallowick

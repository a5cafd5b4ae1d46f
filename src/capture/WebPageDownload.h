#pragma once

#include "platform/CancelToken.h"
#include "platform/Limits.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace tallowick {

class HttpSession;

// The most of a page body that is downloaded; a longer transfer is aborted.
inline constexpr qint64 maxPageBodyBytes = maxOutsideContentBytes;

// Downloads an http or https page and reduces it to its readable lines: scripts, navigation,
// comments and other page furniture go, short lines without "." or ":" and directly repeated
// lines are dropped, and at most maxCharacters characters remain; the page is parsed, imported
// and scanned on a worker thread. Never throws: a URL of another scheme, a transport error, a status outside
// 2xx, a page with nothing left or a cancellation give nothing.
QCoro::Task<std::optional<QString>> fetchPageText(HttpSession *session, QUrl url, qint64 maxCharacters,
                                                  CancelToken cancel = {});

// The reduction fetchPageText applies to a downloaded body, all of it on a worker thread; nothing
// when nothing is left. Throws CancelledError as soon as cancel fires.
QCoro::Task<std::optional<QString>> readablePageText(QByteArray body, qint64 maxCharacters, CancelToken cancel = {});

// The text of an HTML page as the rich-text importer lays it out; when the importer cannot take
// it, the HTML with comments and tags replaced by spaces.
QString htmlToPlainText(const QString &html);

} // namespace tallowick

#pragma once

#include "platform/Text.h"

#include <QString>

#include <exception>

namespace tallowick {

// An error whose text is shown to the user as it stands. A text built from an answer's body is
// cut to what an alert shows.
class UserFacingError : public std::exception {
public:
    explicit UserFacingError(const QString &text) : m_text(text::shownPrefix(text)), m_utf8(m_text.toUtf8()) {}
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// The caller cancelled the operation. Deliberately no UserFacingError: a handler that shows every
// user-facing failure must never catch a cancellation.
class CancelledError : public std::exception {
public:
    const char *what() const noexcept override { return "The operation was cancelled."; }
};

// The transfer failed before an HTTP answer arrived (no connection, time-out, refused, too large).
class TransportError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// Outside JSON could not be decoded into the expected shape.
class DecodingError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// The sentence a failure shows the user: a user-facing error's own text, else what the exception
// says, else a general sentence.
QString userFacingText(std::exception_ptr error);

} // namespace tallowick

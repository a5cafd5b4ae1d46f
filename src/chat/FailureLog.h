#pragma once

#include <QLoggingCategory>
#include <QString>

#include <exception>

namespace tallowick {

// What the log says of a failure: the user's text of it, but only the HTTP status of an answer
// that was refused, since its body is outside text and may hold anything (an echoed key, token
// or prompt).
QString loggedReason(std::exception_ptr error);

// One warning line: "tallowick: <what>: <reason>".
void logFailure(const QLoggingCategory &(*category)(), const QString &what, std::exception_ptr error);

} // namespace tallowick

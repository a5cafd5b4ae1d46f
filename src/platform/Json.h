#pragma once

#include "platform/Errors.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace tallowick::json {

// Strict readers: a missing member or a value of another JSON type throws DecodingError.
QJsonObject parseObject(const QByteArray &bytes);
QJsonArray parseArray(const QByteArray &bytes);
QJsonObject requireObject(const QJsonValue &value, const QString &what);
QJsonObject requireObject(const QJsonObject &object, const QString &key);
QJsonArray requireArray(const QJsonObject &object, const QString &key);
QString requireString(const QJsonObject &object, const QString &key);
double requireDouble(const QJsonObject &object, const QString &key);
bool requireBool(const QJsonObject &object, const QString &key);
// Standard base64 (RFC 4648) without line breaks or other characters.
QByteArray requireBase64(const QJsonObject &object, const QString &key);

// Optional members: absent or null give nothing; any other type throws DecodingError.
std::optional<QString> optionalString(const QJsonObject &object, const QString &key);
std::optional<QJsonArray> optionalArray(const QJsonObject &object, const QString &key);
std::optional<QJsonObject> optionalObject(const QJsonObject &object, const QString &key);

// Decodes strict base64; nothing when the text holds anything but the base64 alphabet with padding.
std::optional<QByteArray> decodeStrictBase64(const QString &text);

QByteArray toBytes(const QJsonObject &object);
QByteArray toBytes(const QJsonArray &array);

} // namespace tallowick::json

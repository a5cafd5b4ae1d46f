/*
 * Decodes JSON bytes and objects into checked Qt values, and turns every mismatch into a
 * DecodingError whose message names the member at fault. parseObject and parseArray parse whole
 * documents. The require functions insist that a member exists and has the right type. The
 * optional ones take a missing or null member as nothing, but still throw on a present value of
 * another type. Base64 members go through a strict decoder, and toBytes writes compact JSON back
 * out.
 */
#include "platform/Json.h"

namespace tallowick::json {
namespace {

// Every decoding failure leaves through here, so a caller such as StoreFile::loadRecords can skip
// one record by catching DecodingError.
[[noreturn]] void fail(const QString &message)
{
    throw DecodingError(message);
}

QJsonValue member(const QJsonObject &object, const QString &key)
{
    // A member that is present as null is returned as it stands, so each require function rejects
    // it as the wrong type, not as missing.
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        fail(QStringLiteral("The data couldn't be read because the member \"%1\" is missing.").arg(key));
    return *it;
}

[[noreturn]] void wrongType(const QString &key, const char *expected)
{
    fail(QStringLiteral("The data couldn't be read because the member \"%1\" is not %2.")
             .arg(key, QLatin1String(expected)));
}

QJsonDocument parseDocument(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Qt reports a parse failure only through error; the document it returns is then null.
    if (error.error != QJsonParseError::NoError)
        fail(QStringLiteral("The data couldn't be read because it isn't valid JSON (%1).").arg(error.errorString()));
    return document;
}

} // namespace

QJsonObject parseObject(const QByteArray &bytes)
{
    const QJsonDocument document = parseDocument(bytes);
    // Valid JSON of another shape, such as [1], still fails, with a message distinct from the one
    // for invalid JSON.
    if (!document.isObject())
        fail(QStringLiteral("The data couldn't be read because it is not a JSON object."));
    return document.object();
}

QJsonArray parseArray(const QByteArray &bytes)
{
    const QJsonDocument document = parseDocument(bytes);
    if (!document.isArray())
        fail(QStringLiteral("The data couldn't be read because it is not a JSON array."));
    return document.array();
}

QJsonObject requireObject(const QJsonValue &value, const QString &what)
{
    if (!value.isObject())
        wrongType(what, "an object");
    return value.toObject();
}

QJsonObject requireObject(const QJsonObject &object, const QString &key)
{
    return requireObject(member(object, key), key);
}

QJsonArray requireArray(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = member(object, key);
    if (!value.isArray())
        wrongType(key, "an array");
    return value.toArray();
}

QString requireString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = member(object, key);
    if (!value.isString())
        wrongType(key, "a string");
    return value.toString();
}

double requireDouble(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = member(object, key);
    // Qt reports every JSON number as a double, so integers pass here too.
    if (!value.isDouble())
        wrongType(key, "a number");
    return value.toDouble();
}

bool requireBool(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = member(object, key);
    if (!value.isBool())
        wrongType(key, "a boolean");
    return value.toBool();
}

QByteArray requireBase64(const QJsonObject &object, const QString &key)
{
    // A member that is missing or not a string fails inside requireString first, with that
    // function's own message.
    const auto bytes = decodeStrictBase64(requireString(object, key));
    if (!bytes)
        wrongType(key, "valid base64");
    return *bytes;
}

std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        wrongType(key, "a string");
    return value.toString();
}

std::optional<QJsonArray> optionalArray(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isArray())
        wrongType(key, "an array");
    return value.toArray();
}

std::optional<QJsonObject> optionalObject(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isObject())
        wrongType(key, "an object");
    return value.toObject();
}

std::optional<QByteArray> decodeStrictBase64(const QString &text)
{
    const auto result = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Padding must be complete: Qt accepts a missing "=" that strict decoders refuse.
    if (!result || text.size() % 4 != 0)
        return std::nullopt;
    // Any character beyond ASCII refuses the whole text, whatever toLatin1 made of it above.
    for (QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    return *result;
}

QByteArray toBytes(const QJsonObject &object)
{
    // Compact output has no whitespace or line breaks between tokens.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray toBytes(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace tallowick::json

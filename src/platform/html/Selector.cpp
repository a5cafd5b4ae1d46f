/*
 * Parses the selector subset into a list of simple alternatives and tests elements against them.
 * The constructor turns one leading ">" into the children-only flag, splits the rest on commas and
 * parses each part with parseSimple, which throws on anything else. matches is true when any
 * alternative fits.
 */
#include "platform/html/Selector.h"

#include "platform/html/Node.h"

#include <algorithm>
#include <stdexcept>

namespace tallowick::html {

namespace {

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_');
}

bool isName(QStringView text)
{
    // The empty text is no name, so an empty selector or an empty part, as in "a,,b", is refused.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isNameCharacter);
}

[[noreturn]] void refuse(QStringView text)
{
    throw std::invalid_argument("unsupported selector: " + text.toString().toStdString());
}

} // namespace

Selector::Selector(QStringView text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1Char('>'))) {
        m_childrenOnly = true;
        text = text.mid(1);
    }
    for (QStringView part : text.split(QLatin1Char(',')))
        m_alternatives.append(parseSimple(part.trimmed()));
}

Selector::Simple Selector::parseSimple(QStringView text)
{
    if (text == u"*")
        return {Simple::Kind::any, {}, {}};
    if (isName(text))
        return {Simple::Kind::tag, text.toString().toLower(), {}};
    if (!text.startsWith(QLatin1Char('[')) || !text.endsWith(QLatin1Char(']')))
        refuse(text);
    // For "[href=x]", inside is "href=x", equals is 4, name is "href" and value is "x". "[a=b=c]"
    // is refused because "b=c" is no name.
    const QStringView inside = text.sliced(1, text.size() - 2);
    const qsizetype equals = inside.indexOf(QLatin1Char('='));
    const QStringView name = equals < 0 ? inside : inside.first(equals);
    if (!isName(name))
        refuse(text);
    if (equals < 0)
        return {Simple::Kind::hasAttribute, name.toString().toLower(), {}};
    const QStringView value = inside.sliced(equals + 1);
    if (!isName(value))
        refuse(text);
    return {Simple::Kind::attributeEquals, name.toString().toLower(), value.toString()};
}

bool Selector::matches(const Node &node) const
{
    if (!node.isElement())
        return false;
    for (const Simple &simple : m_alternatives) {
        switch (simple.kind) {
        case Simple::Kind::any:
            return true;
        case Simple::Kind::tag:
            if (node.tagName() == simple.name)
                return true;
            break;
        case Simple::Kind::hasAttribute:
            if (node.hasAttribute(simple.name))
                return true;
            break;
        case Simple::Kind::attributeEquals:
            // A missing attribute reads as the empty text, which never equals a value, since
            // values are non-empty names.
            if (node.attribute(simple.name) == simple.value)
                return true;
            break;
        }
    }
    return false;
}

} // namespace tallowick::html

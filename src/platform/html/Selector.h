#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace tallowick::html {

class Node;

// The few CSS selectors the program queries pages with: a comma-separated list of "*", tag names,
// "[name]" and "[name=value]" (an exact, case-sensitive value), optionally led by the child
// combinator "> ". Anything else is refused with std::invalid_argument.
class Selector {
public:
    explicit Selector(QStringView text);

    // Whether only the children of the queried node count, not all its descendants.
    bool childrenOnly() const { return m_childrenOnly; }
    bool matches(const Node &node) const;

private:
    struct Simple {
        enum class Kind { any, tag, hasAttribute, attributeEquals };
        Kind kind;
        QString name;
        QString value;
    };

    static Simple parseSimple(QStringView text);

    QList<Simple> m_alternatives;
    bool m_childrenOnly = false;
};

} // namespace tallowick::html

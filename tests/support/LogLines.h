#pragma once

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

namespace tallowick::test {

// Collects the lines logged while it lives, in place of the test's own handler. A line of another
// level than the one expected (a warning unless told), or of another category when one is given,
// is kept marked, so comparing the list catches it.
class LogLines {
public:
    explicit LogLines(QByteArray category = {}, QtMsgType level = QtWarningMsg)
        : m_category(std::move(category)), m_level(level)
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogLines::handle);
    }
    ~LogLines()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;

    QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        const bool ours = type == s_current->m_level
            && (s_current->m_category.isEmpty() || s_current->m_category == context.category);
        s_current->lines.append(ours ? text : QStringLiteral("unexpected: ") + text);
    }
    static inline LogLines *s_current = nullptr;
    QByteArray m_category;
    QtMsgType m_level;
    QtMessageHandler m_previous;
};

} // namespace tallowick::test

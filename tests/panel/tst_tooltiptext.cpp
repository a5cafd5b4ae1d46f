/*
 * Tests wrappedToolTip, which turns clip text into rich tooltip text wrapped at toolTipColumns
 * characters and cut at toolTipMaxLength. The helpers parse the result back through QTextDocument
 * into the lines a user would read, so checks compare shown text rather than markup. Cases cover
 * breaks at spaces and between whole characters, kept line breaks and spaces, markup shown
 * literally, truncation of very long text, and the width of the real tooltip label once shown.
 */
#include "panel/ToolTipText.h"

#include "PanelTestMain.h"
#include "support/TestDeadline.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

using namespace tallowick;

namespace {

// The lines the user reads, as the tooltip's rich text shows them.
QStringList shownLines(const QString &toolTip)
{
    QTextDocument document;
    document.setHtml(toolTip);
    QString text = document.toPlainText();
    // Breaks inside a paragraph come back as QChar::LineSeparator and paragraph ends as '\n'; both
    // become '\n', so split gives one entry per shown line.
    text.replace(QChar::LineSeparator, u'\n');
    return text.split(u'\n');
}

QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("word%1").arg(i));
    return list.join(u' ');
}

QLabel *shownTipLabel()
{
    // Finds the tooltip by its class name among visible top-level widgets, since QToolTip gives no
    // handle to its label; this is null until the tip shows.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible())
            return qobject_cast<QLabel *>(widget);
    }
    return nullptr;
}

} // namespace

// Clip tooltips read as lines of about sixty characters, whatever the clip holds.
class TestToolTipText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wrapping_data();
    void wrapping();
    void longTextsShowOnlyTheirStart();
    void shownAtAReadableWidth();
};

void TestToolTipText::wrapping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("short") << QStringLiteral("created 1/2/26, 10:00") << QStringList{"created 1/2/26, 10:00"};
    QTest::newRow("empty") << QString() << QStringList{""};
    // Exactly 60 characters, so the space after it is where the break falls, leaving "next" on the
    // second line.
    const QString sixty = QString(59, u'a') + u'b';
    QTest::newRow("a full line, then a word") << sixty + QStringLiteral(" next") << QStringList{sixty, "next"};
    QTest::newRow("a word longer than a line")
        << QString(130, u'x') << QStringList{QString(60, u'x'), QString(60, u'x'), QString(10, u'x')};
    // CR LF, a lone CR and LF each make one break; the doubled LF keeps an empty line.
    QTest::newRow("own line breaks kept") << QStringLiteral("one\r\ntwo\rthree\n\nfour")
                                         << QStringList{"one", "two", "three", "", "four"};
    QTest::newRow("markup shown literally") << QStringLiteral("<b>bold</b> & <img src=x>")
                                            << QStringList{"<b>bold</b> & <img src=x>"};
    QTest::newRow("runs of spaces kept") << QStringLiteral("a    b") << QStringList{"a    b"};
    QTest::newRow("no cut inside a combined letter")
        << QString(59, u'a') + QStringLiteral("e\u0301bbb") << QStringList{QString(59, u'a'), QStringLiteral("e\u0301bbb")};
    QTest::newRow("no cut inside a surrogate pair")
        << QString(59, u'a') + QStringLiteral("😀😀") << QStringList{QString(59, u'a'), QStringLiteral("😀😀")};
}

void TestToolTipText::wrapping()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    if (text.isEmpty()) {
        // Empty text gives an empty string, not markup for one empty line.
        QVERIFY(wrappedToolTip(text).isEmpty());
        return;
    }
    QCOMPARE(shownLines(wrappedToolTip(text)), lines);
}

void TestToolTipText::longTextsShowOnlyTheirStart()
{
    const QString text = words(100000);
    const QStringList lines = shownLines(wrappedToolTip(text));
    qsizetype shown = 0;
    for (const QString &line : lines) {
        QVERIFY2(line.size() <= toolTipColumns, qPrintable(line));
        // One is added for the break each line stands for.
        shown += line.size() + 1;
    }
    // Shown characters stay within toolTipMaxLength, plus one per line for the breaks.
    QVERIFY(shown <= toolTipMaxLength + lines.size());
    QVERIFY(text.startsWith(lines.first()));
    QVERIFY(lines.last().endsWith(QStringLiteral("…")));
    // Every word up to the cut is there, in order, none broken.
    QCOMPARE(lines.join(u' ').chopped(1), text.left(lines.join(u' ').size() - 1));
}

void TestToolTipText::shownAtAReadableWidth()
{
    // Long enough to wrap onto several lines.
    const QString text = QStringLiteral("from Editor • created 1/2/26, 10:00 • used 1/2/26, 10:05 • ") + words(30);
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    QToolTip::showText(owner.mapToGlobal(QPoint(10, 10)), wrappedToolTip(text), &owner);
    QLabel *tip = nullptr;
    // The assignment inside QTRY_VERIFY repeats until the label shows or the timeout passes.
    QTRY_VERIFY((tip = shownTipLabel()));
    const QFontMetrics metrics(tip->font());
    int longest = 0;
    for (const QString &line : shownLines(wrappedToolTip(text)))
        longest = std::max(longest, metrics.horizontalAdvance(line));
    // As wide as its longest line, not a narrow box of a few words a line.
    QVERIFY2(tip->width() >= longest, qPrintable(QStringLiteral("%1 < %2").arg(tip->width()).arg(longest)));
    // A margin of four average characters allows for the label's padding.
    QVERIFY(tip->width() <= longest + 4 * metrics.averageCharWidth());
    // At most one line spacing more than the shown lines.
    QVERIFY(tip->height() <= (shownLines(wrappedToolTip(text)).size() + 1) * metrics.lineSpacing());
    // Hidden, so the tooltip does not outlive this test.
    QToolTip::hideText();
}

TALLOWICK_WIDGET_TEST_MAIN(TestToolTipText)
#include "tst_tooltiptext.moc"

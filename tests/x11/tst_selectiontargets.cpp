/*
 * Checks the two pure conversions of the X11 selection reader, with no X server involved.
 * wantedTargets takes the target names an owner offers and picks at most one target for each MIME
 * type, leaving out meta-targets and server resources. mimeDataOf then turns the bytes read for
 * one chosen target into the bytes stored under its MIME type. Both are table-driven: each _data
 * function adds rows, and the matching test function fetches the columns and compares the whole
 * result.
 */
#include "platform/x11/SelectionTargets.h"

#include <QTest>

using namespace tallowick;

// QTest::addColumn and QFETCH can only hold types known to the meta-type system, so the list of
// target and MIME pairs must be declared here.
Q_DECLARE_METATYPE(QList<tallowick::SelectionTarget>)

namespace {

// Copies the raw 16-bit code units of the text, two bytes per QChar, with an optional mark in
// front and no terminator.
QByteArray utf16(const QString &text, bool byteOrderMark)
{
    QByteArray bytes = byteOrderMark ? QByteArray("\xff\xfe", 2) : QByteArray();
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

} // namespace

// Which targets of an owner are converted, and how their data becomes the bytes of a MIME type.
class TestSelectionTargets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wantedTargetsOnePerType_data();
    void wantedTargetsOnePerType();
    void mimeDataOfTexts_data();
    void mimeDataOfTexts();
};

void TestSelectionTargets::wantedTargetsOnePerType_data()
{
    QTest::addColumn<QList<QByteArray>>("offered");
    QTest::addColumn<QList<SelectionTarget>>("wanted");

    const QString plain = QStringLiteral("text/plain");
    QTest::newRow("UTF8_STRING only") << QList<QByteArray>{"TARGETS", "UTF8_STRING"}
                                      << QList<SelectionTarget>{{"UTF8_STRING", plain}};
    // Every other text target, and the meta-targets, are dropped once UTF8_STRING is there, so
    // text/plain gets exactly one source.
    QTest::newRow("every text target: UTF-8 wins")
        << QList<QByteArray>{"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "text/plain", "STRING", "TEXT", "UTF8_STRING"}
        << QList<SelectionTarget>{{"UTF8_STRING", plain}};
    QTest::newRow("Latin-1 only") << QList<QByteArray>{"TEXT", "STRING"} << QList<SelectionTarget>{{"STRING", plain}};
    // The expected order is not the offered order: text/uri-list comes before UTF8_STRING.
    // text/x-moz-url is dropped because text/uri-list already supplies that MIME type.
    QTest::newRow("link list before Mozilla's link")
        << QList<QByteArray>{"text/html", "text/x-moz-url", "UTF8_STRING", "text/uri-list"}
        << QList<SelectionTarget>{{"text/html", QStringLiteral("text/html")},
                                  {"text/uri-list", QStringLiteral("text/uri-list")},
                                  {"UTF8_STRING", plain}};
    // With no text/uri-list on offer, text/x-moz-url is the source of text/uri-list.
    QTest::newRow("Mozilla's link alone") << QList<QByteArray>{"text/x-moz-url"}
                                          << QList<SelectionTarget>{{"text/x-moz-url", QStringLiteral("text/uri-list")}};
    // Types that are kept use their own target name as the MIME type.
    QTest::newRow("meta-targets and server resources left out, other types kept")
        << QList<QByteArray>{"DELETE", "image/png", "application/x-qt-image", "PIXMAP", "BITMAP", "application/x-custom"}
        << QList<SelectionTarget>{{"image/png", QStringLiteral("image/png")},
                                  {"application/x-custom", QStringLiteral("application/x-custom")}};
}

void TestSelectionTargets::wantedTargetsOnePerType()
{
    QFETCH(QList<QByteArray>, offered);
    QFETCH(QList<SelectionTarget>, wanted);
    QCOMPARE(wantedTargets(offered), wanted);
}

void TestSelectionTargets::mimeDataOfTexts_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected");

    const QString plain = QStringLiteral("text/plain");
    const QString html = QStringLiteral("text/html");
    const QString uriList = QStringLiteral("text/uri-list");
    // The explicit length keeps the NUL byte in the input. The expected result is one byte
    // shorter, so the terminator is stripped.
    QTest::newRow("UTF-8 with a terminating NUL") << QByteArray("UTF8_STRING") << plain
                                                   << QByteArray("caf\xc3\xa9\0", 6) << QByteArray("caf\xc3\xa9");
    QTest::newRow("Latin-1 STRING") << QByteArray("STRING") << plain << QByteArray("caf\xe9")
                                    << QByteArray("caf\xc3\xa9");
    // UTF-16 input with its mark comes out as UTF-8 without the mark.
    QTest::newRow("HTML in UTF-16 with a byte-order mark")
        << QByteArray("text/html") << html << utf16(QStringLiteral("<b>Grüße</b>"), true)
        << QByteArray("<b>Gr\xc3\xbc\xc3\x9f" "e</b>");
    QTest::newRow("HTML in UTF-8 kept") << QByteArray("text/html") << html << QByteArray("<p>\xc3\xa9</p>")
                                        << QByteArray("<p>\xc3\xa9</p>");
    // This input has no mark. Only the part before the newline is kept, and it ends in CRLF as one
    // line of a URI list.
    QTest::newRow("Mozilla's link: the link without its title")
        << QByteArray("text/x-moz-url") << uriList << utf16(QStringLiteral("https://example.com/a\nA page"), false)
        << QByteArray("https://example.com/a\r\n");
    // Both arrays give length 6, so the embedded NULs are part of the data. The comparison proves
    // the bytes pass through untouched.
    QTest::newRow("image bytes unchanged") << QByteArray("image/png") << QStringLiteral("image/png")
                                           << QByteArray("\x89PNG\0\0", 6) << QByteArray("\x89PNG\0\0", 6);
}

void TestSelectionTargets::mimeDataOfTexts()
{
    QFETCH(QByteArray, target);
    QFETCH(QString, mimeType);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expected);
    QCOMPARE(mimeDataOf({target, mimeType}, data), expected);
}

// No application object is needed: the functions under test only convert values.
QTEST_APPLESS_MAIN(TestSelectionTargets)
#include "tst_selectiontargets.moc"

/*
 * Checks two helpers with table-driven rows. parseBase64DataURL either splits a base64 data URL
 * into a MIME type and a payload or refuses it. flattenInstructionParts turns a list of parts into
 * one plain string for system or developer context.
 */
#include "chat/PartConversion.h"

#include <QTest>

using namespace tallowick;

class TestPartConversion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parseBase64DataURL_data();
    void parseBase64DataURL();
    void flattenInstructionParts_data();
    void flattenInstructionParts();
};

void TestPartConversion::parseBase64DataURL_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("payload");

    // The scheme match ignores case. The type is the first piece before ';', trimmed, and an empty
    // type falls back to application/octet-stream.
    QTest::newRow("png") << "data:image/png;base64,AAAA" << true << "image/png" << "AAAA";
    QTest::newRow("no type") << "data:;base64,AAAA" << true << "application/octet-stream" << "AAAA";
    QTest::newRow("blank type") << "data: \t;base64,AAAA" << true << "application/octet-stream" << "AAAA";
    QTest::newRow("parameters before the marker") << "data:text/plain;charset=utf-8;base64,QQ==" << true
                                                  << "text/plain" << "QQ==";
    QTest::newRow("case kept, type trimmed") << "DATA: Image/PNG ;BASE64,AAAA" << true << "Image/PNG" << "AAAA";
    QTest::newRow("empty piece before the marker") << "data:image/png;;base64,AAAA" << true << "image/png" << "AAAA";
    // Only the first comma ends the header, and the payload after it is returned untouched, blanks
    // and later commas included.
    QTest::newRow("payload after the first comma, unchanged") << "data:image/png;base64, A,B " << true << "image/png"
                                                              << " A,B ";
    // base64 must be a later ';' piece that matches exactly and comes before the first comma, and
    // the payload must be non-empty; any other input gives no value.
    QTest::newRow("marker only as first piece") << "data:base64,AAAA" << false << "" << "";
    QTest::newRow("no marker") << "data:image/png,AAAA" << false << "" << "";
    QTest::newRow("marker with blanks") << "data:image/png; base64,AAAA" << false << "" << "";
    QTest::newRow("marker after the comma") << "data:image/png,;base64,AAAA" << false << "" << "";
    QTest::newRow("empty payload") << "data:image/png;base64," << false << "" << "";
    QTest::newRow("no comma") << "data:image/png;base64" << false << "" << "";
    QTest::newRow("web address") << "https://x/a.png;base64,AAAA" << false << "" << "";
    // A leading blank or a non-data scheme is refused outright, because the URL is not trimmed
    // first.
    QTest::newRow("leading blank") << " data:image/png;base64,AAAA" << false << "" << "";
    QTest::newRow("too short") << "data" << false << "" << "";
}

void TestPartConversion::parseBase64DataURL()
{
    QFETCH(QString, url);
    QFETCH(bool, parsed);
    QFETCH(QString, mime);
    QFETCH(QString, payload);
    const auto result = tallowick::parseBase64DataURL(url);
    QCOMPARE(result.has_value(), parsed);
    if (result) {
        QCOMPARE(result->mime, mime);
        QCOMPARE(result->payload, payload);
    }
}

void TestPartConversion::flattenInstructionParts_data()
{
    QTest::addColumn<QList<ChatPart>>("parts");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no parts") << QList<ChatPart>{} << "";
    // Trimming also removes U+3000, so input made only of blanks gives an empty string.
    QTest::newRow("blanks only") << QList<ChatPart>{ChatPart::text(" \n"), ChatPart::text("\t\u3000")} << "";
    // Parts are joined with "\n", empty parts included, and only the joined string is trimmed: "\n
    // a  " + "\n" + "" + "\n" + " b\n\n" trims to "a  \n\n b".
    QTest::newRow("joined by line breaks, trimmed at the ends")
        << QList<ChatPart>{ChatPart::text("\n  a  "), ChatPart::text(""), ChatPart::text(" b\n\n")} << "a  \n\n b";
    // Images are not dropped silently: a URL part shows its URL, and a data part shows its MIME
    // type exactly as stored, blanks included.
    QTest::newRow("images become notes, type as stored")
        << QList<ChatPart>{ChatPart::imageURL("data:image/png;base64,AAAA"), ChatPart::imageData("x", " Image/PNG ")}
        << "[Image URL omitted in system/developer context: data:image/png;base64,AAAA]\n"
           "[Image omitted in system/developer context:  Image/PNG ]";
}

void TestPartConversion::flattenInstructionParts()
{
    QFETCH(QList<ChatPart>, parts);
    QFETCH(QString, expected);
    QCOMPARE(tallowick::flattenInstructionParts(parts), expected);
}

QTEST_GUILESS_MAIN(TestPartConversion)
#include "tst_partconversion.moc"

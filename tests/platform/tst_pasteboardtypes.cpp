/*
 * Checks the translation between MIME types and pasteboard type identifiers in both directions,
 * and TypeRegistry's lookup from file extension to type together with its data and image
 * conformance checks. Mapped types such as text/html and public.html convert into each other,
 * while any other string passes through unchanged. Types found from extensions are either
 * identifiers or MIME types, and each found type must conform to data.
 */
#include "platform/PasteboardTypes.h"
#include "platform/TypeRegistry.h"

#include <QTest>

using namespace tallowick;

class TestPasteboardTypes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mimeTypesMapOneToOne_data();
    void mimeTypesMapOneToOne();
    void fileExtensionsNameTypes_data();
    void fileExtensionsNameTypes();
    void typesThatAreNoFileContents();
};

void TestPasteboardTypes::mimeTypesMapOneToOne_data()
{
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("identifier");
    QTest::newRow("plain") << "text/plain" << "public.utf8-plain-text";
    QTest::newRow("html") << "text/html" << "public.html";
    QTest::newRow("rtf") << "text/rtf" << "public.rtf";
    QTest::newRow("png") << "image/png" << "public.png";
    QTest::newRow("tiff") << "image/tiff" << "public.tiff";
    QTest::newRow("jpeg") << "image/jpeg" << "public.jpeg";
    QTest::newRow("heic") << "image/heic" << "public.heic";
    QTest::newRow("pdf") << "application/pdf" << "com.adobe.pdf";
    QTest::newRow("other MIME type passes through") << "application/x-custom" << "application/x-custom";
    QTest::newRow("charset variant passes through") << "text/plain;charset=utf-8" << "text/plain;charset=utf-8";
}

// Both directions are checked for every row, so an unmapped string must come back as it is either
// way, including a MIME type with a charset parameter.
void TestPasteboardTypes::mimeTypesMapOneToOne()
{
    QFETCH(QString, mime);
    QFETCH(QString, identifier);
    QCOMPARE(typeIdentifierForMimeType(mime), identifier);
    QCOMPARE(mimeTypeForTypeIdentifier(identifier), mime);
}

void TestPasteboardTypes::fileExtensionsNameTypes_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("identifier"); // empty: no known type
    QTest::addColumn<bool>("image");
    QTest::newRow("png") << "png" << "public.png" << true;
    QTest::newRow("jpg") << "jpg" << "public.jpeg" << true;
    QTest::newRow("jpeg") << "jpeg" << "public.jpeg" << true;
    QTest::newRow("tif") << "tif" << "public.tiff" << true;
    // gif has no identifier of its own here, so its type comes back as a MIME type; the
    // conformance checks accept both forms.
    QTest::newRow("gif") << "gif" << "image/gif" << true;
    QTest::newRow("svg, an image that is also XML") << "svg" << "image/svg+xml" << true;
    QTest::newRow("pdf") << "pdf" << "com.adobe.pdf" << false;
    QTest::newRow("txt") << "txt" << "public.utf8-plain-text" << false;
    QTest::newRow("html") << "html" << "public.html" << false;
    QTest::newRow("unknown") << "zzqxv" << "" << false;
    QTest::newRow("none") << "" << "" << false;
}

void TestPasteboardTypes::fileExtensionsNameTypes()
{
    QFETCH(QString, extension);
    QFETCH(QString, identifier);
    QFETCH(bool, image);
    // An empty optional means no known type; value_or maps it to the empty string in the
    // identifier column.
    const auto type = TypeRegistry::typeForFileExtension(extension);
    QCOMPARE(type.value_or(QString()), identifier);
    // Only a found type is checked further: every one must conform to data, and only the rows
    // marked image must conform to image.
    if (type) {
        QVERIFY(TypeRegistry::conformsToData(*type));
        QCOMPARE(TypeRegistry::conformsToImage(*type), image);
    }
}

// A folder type and a dyn. identifier describe no file contents, so both checks refuse them.
void TestPasteboardTypes::typesThatAreNoFileContents()
{
    QVERIFY(!TypeRegistry::conformsToData(QStringLiteral("inode/directory")));
    QVERIFY(!TypeRegistry::conformsToImage(QStringLiteral("inode/directory")));
    QVERIFY(!TypeRegistry::conformsToData(QStringLiteral("dyn.unknown")));
    QVERIFY(!TypeRegistry::conformsToImage(QStringLiteral("dyn.unknown")));
}

QTEST_GUILESS_MAIN(TestPasteboardTypes)
#include "tst_pasteboardtypes.moc"

/*
 * Checks how a clip derives its text, HTML and RTF forms, and PNG image bytes, from its flavours.
 * For text, HTML comes first, then RTF, then plain text, then the clip's content. The first
 * flavour of a type is taken if usable, with types matched exactly, and only the winning markup
 * form is filled in. For images, PNG bytes are returned as they are; otherwise TIFF, JPEG or
 * imageData is decoded and re-encoded as PNG. Files behind flavours are read only inside the clips
 * folder, and init gives each test fresh folders.
 */
#include "capture/ClipTestSupport.h"
#include "support/TestFolders.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace tallowick;

namespace {

const QString kHtml = QStringLiteral("public.html");
const QString kRtf = QStringLiteral("public.rtf");
const QString kPlain = QStringLiteral("public.utf8-plain-text");
const QByteArray kHtmlBytes = "<p>Hello <b>HTML</b></p>";
// The expected text "Hello éRTF" shows that the reader turns the \'e9 escape into é.
const QByteArray kRtfBytes = "{\\rtf1\\ansi Hello \\'e9RTF}";

// Inline flavour whose approxSize equals its byte count.
ClipFlavor inlineFlavor(const QString &uti, const QByteArray &bytes)
{
    return {uti, bytes, bytes.size()};
}

// content is always overwritten, so it stays absent unless it is passed in.
ClipItem clipWith(const QList<ClipFlavor> &flavors, const std::optional<QString> &content = std::nullopt)
{
    ClipItem clip = test::makeClip(ClipItem::ContentType::text, flavors);
    clip.content = content;
    return clip;
}

// The left half is reddish and the right half blue; the tests probe (3,4) and (12,4), one point
// inside each block.
QImage sampleImage()
{
    // Blocks of 8 by 8 pixels keep their colours through JPEG.
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 10));
    for (int y = 0; y < 8; ++y) {
        for (int x = 8; x < 16; ++x)
            image.setPixelColor(x, y, QColor(0, 0, 255));
    }
    return image;
}

// Quality 100 keeps the JPEG loss small enough for the colour checks.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 100);
    return bytes;
}

using Representations = ClipItem::TextRepresentations;
using test::fileFlavor;
using test::flavorPath;

} // namespace

class TestClipRepresentations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { test::useCleanTestFolders(); }
    void textPicksTheBestFlavor_data();
    void textPicksTheBestFlavor();
    void filesOutsideTheClipsFolderAreNotRead();
    void imagePicksTheBestFlavor();
    void imageConvertsToPNG_data();
    void imageConvertsToPNG();

private:
    // Lives as long as the test object, outside the clips folder, and is removed when destroyed.
    QTemporaryDir m_outside;
};

// The columns text, html and rtf hold the expected results. When HTML wins, rtf stays absent even
// if an RTF flavour is present.
void TestClipRepresentations::textPicksTheBestFlavor_data()
{
    QTest::addColumn<QList<ClipFlavor>>("flavors");
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<std::optional<QString>>("html");
    QTest::addColumn<std::optional<QString>>("rtf");
    const std::optional<QString> none;
    const QString htmlText = QStringLiteral("Hello HTML");
    const QString rtfText = QStringLiteral("Hello éRTF");
    const QString content = QStringLiteral("the content");
    const ClipFlavor plain = inlineFlavor(kPlain, "plain text");
    const ClipFlavor rtf = inlineFlavor(kRtf, kRtfBytes);
    // The lone byte after "caf" makes this invalid UTF-8.
    const ClipFlavor badHtml = inlineFlavor(kHtml, "<p>caf\xe9</p>");

    // The text is the HTML with its tags stripped; html holds the bytes as given.
    QTest::newRow("HTML wins over plain text") << QList{plain, inlineFlavor(kHtml, kHtmlBytes)}
                                               << std::optional(htmlText) << std::optional(QString(kHtmlBytes)) << none;
    QTest::newRow("HTML wins over RTF") << QList{rtf, inlineFlavor(kHtml, kHtmlBytes)} << std::optional(htmlText)
                                        << std::optional(QString(kHtmlBytes)) << none;
    QTest::newRow("HTML that is not UTF-8 gives way to RTF") << QList{badHtml, rtf, plain} << std::optional(rtfText)
                                                              << none << std::optional(QString(kRtfBytes));
    // RTF bytes that are not UTF-8 still yield the text café, but the rtf form becomes a
    // placeholder instead of the bytes.
    QTest::newRow("RTF that is not UTF-8 shows a placeholder")
        << QList{inlineFlavor(kRtf, "{\\rtf1 caf\xe9}")} << std::optional(QStringLiteral("café")) << none
        << std::optional(QStringLiteral("<rtf-bytes>"));
    QTest::newRow("RTF the reader refuses gives way to plain text")
        << QList{inlineFlavor(kRtf, "not rtf"), plain} << std::optional(QStringLiteral("plain text")) << none << none;
    // A bad first HTML flavour is not replaced by a later good one, and with no RTF present the
    // result falls to plain text.
    QTest::newRow("only the first HTML flavour counts")
        << QList{badHtml, inlineFlavor(kHtml, kHtmlBytes), plain} << std::optional(QStringLiteral("plain text")) << none << none;
    QTest::newRow("plain text that is not UTF-8 gives the content")
        << QList{inlineFlavor(kPlain, "caf\xe9")} << std::optional(content) << none << none;
    QTest::newRow("no flavours give the content") << QList<ClipFlavor>{} << std::optional(content) << none << none;
    // The PNG flavour is ignored for text, and "public.HTML" does not match because type names
    // compare case by case.
    QTest::newRow("other types give the content")
        << QList{inlineFlavor(QStringLiteral("public.png"), "x"), inlineFlavor(QStringLiteral("public.HTML"), kHtmlBytes)}
        << std::optional(content) << none << none;
}

void TestClipRepresentations::textPicksTheBestFlavor()
{
    QFETCH(QList<ClipFlavor>, flavors);
    QFETCH(std::optional<QString>, text);
    QFETCH(std::optional<QString>, html);
    QFETCH(std::optional<QString>, rtf);
    // Every row passes the same content, which is used only when no flavour gives text.
    const Representations result = clipWith(flavors, QStringLiteral("the content")).textRepresentations();
    QCOMPARE(result.text, text);
    QCOMPARE(result.html, html);
    QCOMPARE(result.rtf, rtf);
}

void TestClipRepresentations::filesOutsideTheClipsFolderAreNotRead()
{
    // A file-backed HTML flavour in the clips folder is read from its file.
    const ClipFlavor html = fileFlavor(kHtml, kHtmlBytes, QStringLiteral("A.html"));
    QCOMPARE(clipWith({html}).textRepresentations().html, QString(kHtmlBytes));

    // Once its file is gone, RTF, then plain text, then the content take over.
    QVERIFY(QFile::remove(flavorPath(html)));
    const ClipFlavor rtf = fileFlavor(kRtf, kRtfBytes, QStringLiteral("B.rtf"));
    const ClipFlavor plain = fileFlavor(kPlain, "plain text", QStringLiteral("C"));
    // html still names its removed file; a file that cannot be read gives way just as undecodable
    // bytes do.
    QCOMPARE(clipWith({html, rtf, plain}).textRepresentations().text, QStringLiteral("Hello éRTF"));
    QCOMPARE(clipWith({html, plain}).textRepresentations().text, QStringLiteral("plain text"));
    QCOMPARE(clipWith({html}, QStringLiteral("content")).textRepresentations().text, QStringLiteral("content"));

    // Files elsewhere, reached directly, through "..", or through a link inside the folder, are
    // never read, whatever they hold.
    const QString outside = m_outside.filePath(QStringLiteral("outside.html"));
    QVERIFY(writeFileAtomically(outside, kHtmlBytes));
    const QString link = clipsFolder() + QStringLiteral("/link.html");
    // The link sits inside the clips folder but points outside it, so the check must resolve
    // links, not only compare the path text.
    QVERIFY(QFile::link(outside, link));
    const QString besideClips = dataFolder() + QStringLiteral("/beside.html");
    QVERIFY(writeFileAtomically(besideClips, kHtmlBytes));
    // An outside path, a path that climbs out of the folder with "..", the link, and a non-file
    // URL.
    const QList<QUrl> urls = {QUrl::fromLocalFile(outside), QUrl::fromLocalFile(clipsFolder() + "/../beside.html"),
                              QUrl::fromLocalFile(link), QUrl(QStringLiteral("http://example.com/A.html"))};
    for (const QUrl &url : urls) {
        const ClipItem clip = clipWith({{kHtml, url, kHtmlBytes.size()}, plain});
        QCOMPARE(clip.textRepresentations().text, QStringLiteral("plain text"));
        QVERIFY(!clip.textRepresentations().html);
        // resolvedClipFile itself refuses each URL, not only the text lookup.
        QVERIFY(!resolvedClipFile(url));
    }
}

void TestClipRepresentations::imagePicksTheBestFlavor()
{
    // Not a real image; getting it back unchanged shows that PNG bytes are never decoded.
    const QByteArray notDecoded = "PNG bytes are returned as they are";
    const ClipFlavor tiff = inlineFlavor(QStringLiteral("public.tiff"), encoded(sampleImage(), "TIFF"));
    // PNG wins even though it is listed after the TIFF.
    QCOMPARE(clipWith({tiff, inlineFlavor(QStringLiteral("public.png"), notDecoded)}).imagePNGData(), notDecoded);

    const ClipFlavor filePng = fileFlavor(QStringLiteral("public.png"), notDecoded, QStringLiteral("D.png"));
    QCOMPARE(clipWith({filePng, tiff}).imagePNGData(), notDecoded);

    // A missing PNG file and a PNG outside the clips folder give way to the TIFF.
    const QString outside = m_outside.filePath(QStringLiteral("outside.png"));
    QVERIFY(writeFileAtomically(outside, notDecoded));
    QVERIFY(QFile::remove(flavorPath(filePng)));
    // Both a missing PNG file and one outside the folder give way to the TIFF, which is decoded
    // and re-encoded.
    for (const ClipFlavor &png : {filePng, ClipFlavor{QStringLiteral("public.png"), QUrl::fromLocalFile(outside), 10}}) {
        const auto result = clipWith({png, tiff}).imagePNGData();
        QVERIFY(result.has_value());
        QVERIFY(result->startsWith("\x89PNG"));
        // TIFF is lossless, so the pixels match exactly once both images share a format.
        QCOMPARE(QImage::fromData(*result).convertToFormat(QImage::Format_RGB32), sampleImage());
    }

    // With no image flavour and no imageData there is no result; imageData that will not decode
    // gives none either, rather than the raw bytes.
    ClipItem nothing = clipWith({inlineFlavor(kPlain, "x")});
    QVERIFY(!nothing.imagePNGData());
    nothing.imageData = QByteArray("not an image");
    QVERIFY(!nothing.imagePNGData());
}

// An empty tiffFile or imageData means that input is not used in the row.
void TestClipRepresentations::imageConvertsToPNG_data()
{
    QTest::addColumn<QByteArray>("tiffFile");
    QTest::addColumn<QList<ClipFlavor>>("flavors");
    QTest::addColumn<QByteArray>("imageData");
    const QByteArray tiff = encoded(sampleImage(), "TIFF");
    const QByteArray jpeg = encoded(sampleImage(), "JPEG");
    const ClipFlavor badTiff = inlineFlavor(QStringLiteral("public.tiff"), "not a tiff");

    QTest::newRow("TIFF file") << tiff << QList<ClipFlavor>{} << QByteArray();
    QTest::newRow("undecodable TIFF gives way to JPEG")
        << QByteArray() << QList{badTiff, inlineFlavor(QStringLiteral("public.jpeg"), jpeg)} << QByteArray();
    QTest::newRow("image bytes only") << QByteArray() << QList<ClipFlavor>{} << tiff;
    // The bad TIFF falls through to imageData, which holds a JPEG.
    QTest::newRow("undecodable flavours give way to image bytes") << QByteArray() << QList{badTiff} << jpeg;
}

void TestClipRepresentations::imageConvertsToPNG()
{
    QFETCH(QByteArray, tiffFile);
    QFETCH(QList<ClipFlavor>, flavors);
    QFETCH(QByteArray, imageData);
    // Appended last, so in its row the file-backed TIFF is the only flavour.
    if (!tiffFile.isEmpty())
        flavors.append(fileFlavor(QStringLiteral("public.tiff"), tiffFile, QStringLiteral("E.tiff")));
    ClipItem clip = clipWith(flavors);
    clip.type = ClipItem::ContentType::image;
    if (!imageData.isEmpty())
        clip.imageData = imageData;
    const auto png = clip.imagePNGData();
    QVERIFY(png.has_value());
    const QImage decoded = QImage::fromData(*png, "PNG");
    QCOMPARE(decoded.size(), sampleImage().size());
    // JPEG is lossy; the colours stay close.
    const QColor blue = decoded.pixelColor(12, 4);
    QVERIFY2(blue.blue() > 200 && blue.red() < 60, qPrintable(blue.name()));
    const QColor red = decoded.pixelColor(3, 4);
    QVERIFY2(qAbs(red.red() - 200) < 20 && red.blue() < 60, qPrintable(red.name()));
}


QTEST_GUILESS_MAIN(TestClipRepresentations)
#include "tst_cliprepresentations.moc"

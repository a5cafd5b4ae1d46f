/*
 * Checks how lists of ClipItem are written to and read back from JSON, when a clip counts as
 * empty, and how two clips compare. encodeClipItems turns a list into one compact JSON array and
 * decodeClipItems reads such an array back. Any fault anywhere in the file makes decoding throw
 * DecodingError, so no clip is returned at all. Each flavour's storage is an object with one
 * member, "inline" for base64 bytes or "file" for a URL, and that member wraps its value under the
 * key "_0". Optional fields that a clip lacks are left out of the output, and on input a null
 * reads as absent.
 */
#include "capture/ClipItem.h"
#include "platform/Errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace tallowick;

namespace {

// Written here in lowercase; the encoder writes it in uppercase without braces, and decoding still
// accepts this lowercase form.
const QUuid kId = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));

// Sets every optional field, plus one flavour of each storage kind. The text holds non-ASCII
// letters, quotes, a newline and an emoji, and the bytes are not text, so a round trip exercises
// both escaping and base64.
ClipItem fullClip()
{
    ClipItem clip;
    clip.id = kId;
    clip.content = QStringLiteral("Grüße \"quoted\"\n😀");
    // The explicit length of 4 keeps the leading zero byte, where the C-string constructor would
    // stop.
    clip.imageData = QByteArray("\x00\x01\xfe\xff", 4);
    clip.filePath = QStringLiteral("/home/u/a b.png");
    clip.type = ClipItem::ContentType::image;
    // Fractional values show that the dates survive as doubles, not rounded to whole numbers.
    clip.createdAt = 731334615.25;
    clip.lastUsedAt = 731334620.5;
    clip.sourceApp = QStringLiteral("Editor");
    // The second flavour holds a percent-encoded file URL instead of bytes, with an approximate
    // size of 200000.
    clip.flavors = {
        {QStringLiteral("public.utf8-plain-text"), QByteArray("hi"), 2},
        {QStringLiteral("public.tiff"), QUrl(QStringLiteral("file:///home/u/.local/share/Application%20Support/Clips/A.tiff")),
         200000},
    };
    return clip;
}

// Gives an empty object when the text is not a JSON object, and that empty object then fails the
// comparison it feeds.
QJsonObject objectOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// A valid clip object with one inline flavour, as the file holds it.
const char *kValidClip = R"({"id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","type":"text","createdAt":1.5,"lastUsedAt":2,)"
                         R"("content":"x","flavors":[{"uti":"public.utf8-plain-text","bytes":{"inline":{"_0":"eA=="}},"approxSize":1}]})";

} // namespace

// Each slot is one Qt Test case; a slot ending in _data fills rows, and the slot of the same name
// runs once for each row.
class TestClipItem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void absentFieldsAreLeftOut();
    void everyFieldRoundTrips();
    void nullAndUnknownMembersAreAccepted();
    void badFilesFailWhole_data();
    void badFilesFailWhole();
    void emptiness_data();
    void emptiness();
    void equality();
};

// A clip with only the required fields must give exactly five keys: absent optionals are left out
// rather than written as null, and the empty flavour list is still written.
void TestClipItem::absentFieldsAreLeftOut()
{
    ClipItem clip;
    clip.id = kId;
    clip.type = ClipItem::ContentType::other;
    clip.createdAt = 60;
    clip.lastUsedAt = 60.125;
    const QByteArray bytes = encodeClipItems({clip});
    // Compact output has no newlines and no space after a colon.
    QVERIFY2(!bytes.contains('\n') && !bytes.contains(": "), "written compactly");

    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    QCOMPARE(array.size(), 1);
    const QJsonObject object = array[0].toObject();
    // QJsonObject::keys() returns the keys sorted, so this checks which keys are present, not the
    // order they were written in.
    QCOMPARE(object.keys(), (QStringList{"createdAt", "flavors", "id", "lastUsedAt", "type"}));
    // kId was built from lowercase text, yet the id is written in uppercase and without braces.
    QCOMPARE(object.value("id"), QJsonValue("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B"));
    QCOMPARE(object.value("type"), QJsonValue("other"));
    QCOMPARE(object.value("createdAt"), QJsonValue(60.0));
    QCOMPARE(object.value("lastUsedAt"), QJsonValue(60.125));
    QCOMPARE(object.value("flavors"), QJsonValue(QJsonArray()));
}

// Checks the written form of every field of the first copy, then decodes both copies and expects
// each to equal the original.
void TestClipItem::everyFieldRoundTrips()
{
    const ClipItem clip = fullClip();
    const QByteArray bytes = encodeClipItems({clip, clip});
    const QJsonObject object = QJsonDocument::fromJson(bytes).array()[0].toObject();
    QCOMPARE(object.value("content"), QJsonValue(*clip.content));
    // Standard padded base64 of the four bytes set in fullClip.
    QCOMPARE(object.value("imageData"), QJsonValue("AAH+/w=="));
    QCOMPARE(object.value("filePath"), QJsonValue("/home/u/a b.png"));
    QCOMPARE(object.value("sourceApp"), QJsonValue("Editor"));
    QCOMPARE(object.value("type"), QJsonValue("image"));

    const QJsonArray flavors = object.value("flavors").toArray();
    QCOMPARE(flavors.size(), 2);
    // Objects compare by content, so the key order in the handwritten text does not matter; the
    // file flavour below lists its keys in another order.
    const QJsonObject inlineFlavor =
        objectOf(R"({"uti":"public.utf8-plain-text","bytes":{"inline":{"_0":"aGk="}},"approxSize":2})");
    // The URL is written still percent-encoded, not turned into a local path.
    const QJsonObject fileFlavor =
        objectOf(R"({"uti":"public.tiff","approxSize":200000,)"
                 R"("bytes":{"file":{"_0":"file:///home/u/.local/share/Application%20Support/Clips/A.tiff"}}})");
    QCOMPARE(flavors[0].toObject(), inlineFlavor);
    QCOMPARE(flavors[1].toObject(), fileFlavor);

    const QList<ClipItem> decoded = decodeClipItems(bytes);
    QCOMPARE(decoded.size(), 2);
    QVERIFY(decoded[0] == clip);
    QVERIFY(decoded[1] == clip);
    // After decoding, the %20 still becomes a space in the local path, so the URL was not escaped
    // a second time.
    QCOMPARE(std::get<QUrl>(decoded[0].flavors[1].bytes).toLocalFile(),
             QStringLiteral("/home/u/.local/share/Application Support/Clips/A.tiff"));
}

// Null optional members read as absent, and unknown members are ignored, both on the clip and
// beside "inline" in a storage object. Negative and zero dates are accepted, and an empty base64
// string decodes to empty bytes.
void TestClipItem::nullAndUnknownMembersAreAccepted()
{
    const QByteArray json = R"([{"id":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","type":"url","createdAt":-3.25,)"
                            R"("lastUsedAt":0,"content":null,"imageData":null,"filePath":null,"sourceApp":null,)"
                            R"("extra":{"a":1},"flavors":[{"uti":"u","approxSize":0,"bytes":{"inline":{"_0":""},"other":1}}]}])";
    const QList<ClipItem> decoded = decodeClipItems(json);
    QCOMPARE(decoded.size(), 1);
    const ClipItem &clip = decoded[0];
    QCOMPARE(clip.id, kId);
    QCOMPARE(clip.type, ClipItem::ContentType::url);
    QCOMPARE(clip.createdAt, -3.25);
    QVERIFY(!clip.content && !clip.imageData && !clip.filePath && !clip.sourceApp);
    QCOMPARE(clip.flavors.size(), 1);
    // The empty inline string is held as an empty QByteArray, not as a URL.
    QCOMPARE(std::get<QByteArray>(clip.flavors[0].bytes), QByteArray());
}

// Every row must throw DecodingError. The message column is empty where any message will do; it is
// set only for the storage rows, whose exact text is checked.
void TestClipItem::badFilesFailWhole_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    const QByteArray valid(kValidClip);
    // Returns a copy of the valid clip with one change, so each row differs from a decodable file
    // by that change alone.
    const auto replaced = [&valid](const char *from, const char *to) { return QByteArray(valid).replace(from, to); };
    const QString anyMessage;
    const QString keys = QStringLiteral("Invalid number of keys found, expected one.");

    // The first clip is valid and the second has no flavors, yet the whole file fails: flavors is
    // required even though it may be empty.
    QTest::newRow("valid clip then one without flavors")
        << "[" + valid + "," + replaced(R"(,"flavors":[{"uti":"public.utf8-plain-text","bytes":{"inline":{"_0":"eA=="}},"approxSize":1}])", "") + "]"
        << anyMessage;
    // The top level must be an array; a lone clip object fails.
    QTest::newRow("not an array") << valid << anyMessage;
    QTest::newRow("not JSON") << QByteArray("[{") << anyMessage;
    QTest::newRow("missing id") << "[" + replaced(R"("id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B",)", "") + "]" << anyMessage;
    // Moving a hyphen keeps the length but breaks the UUID grouping.
    QTest::newRow("id not a UUID") << "[" + replaced("6F1C2A3B-4D5E", "6F1C2A3B4D5E-") + "]" << anyMessage;
    // The braced form is rejected, so only the bare form is read.
    QTest::newRow("id in braces") << "[" + replaced("\"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B\"", "\"{6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B}\"") + "]" << anyMessage;
    // Type names match case by case: "Text" is not "text".
    QTest::newRow("unknown type") << "[" + replaced(R"("type":"text")", R"("type":"Text")") + "]" << anyMessage;
    QTest::newRow("missing lastUsedAt") << "[" + replaced(R"("lastUsedAt":2,)", "") + "]" << anyMessage;
    QTest::newRow("date as string") << "[" + replaced(R"("createdAt":1.5)", R"("createdAt":"1.5")") + "]" << anyMessage;
    QTest::newRow("content not a string") << "[" + replaced(R"("content":"x")", R"("content":5)") + "]" << anyMessage;
    // imageData must be strict base64, so unpadded text fails here and an embedded line break
    // fails in the next row.
    QTest::newRow("imageData without padding") << "[" + replaced(R"("content":"x")", R"("imageData":"eA")") + "]" << anyMessage;
    QTest::newRow("imageData with a line break") << "[" + replaced(R"("content":"x")", R"("imageData":"eA==\neA==")") + "]" << anyMessage;
    QTest::newRow("flavor without uti") << "[" + replaced(R"("uti":"public.utf8-plain-text",)", "") + "]" << anyMessage;
    QTest::newRow("flavor without approxSize") << "[" + replaced(R"(,"approxSize":1)", "") + "]" << anyMessage;
    // approxSize must be a whole number.
    QTest::newRow("approxSize with a fraction") << "[" + replaced(R"("approxSize":1)", R"("approxSize":1.5)") + "]" << anyMessage;
    // The space makes the inline value invalid base64.
    QTest::newRow("inline not base64") << "[" + replaced("eA==", "e A=") + "]" << anyMessage;
    // The storage value must use the key "_0" exactly.
    QTest::newRow("storage without _0") << "[" + replaced(R"({"_0":"eA=="})", R"({"0":"eA=="})") + "]" << anyMessage;
    // A file URL that does not parse fails the whole file.
    QTest::newRow("file URL not valid") << "[" + replaced(R"({"inline":{"_0":"eA=="}})", R"({"file":{"_0":"http://[x"}})") + "]" << anyMessage;
    // The storage object must hold exactly one of inline and file. Both at once, none at all, or
    // only a name it does not know all give the key-count message.
    QTest::newRow("storage with both members")
        << "[" + replaced(R"({"inline":{"_0":"eA=="}})", R"({"inline":{"_0":"eA=="},"file":{"_0":"file:///x"}})") + "]" << keys;
    QTest::newRow("empty storage") << "[" + replaced(R"({"inline":{"_0":"eA=="}})", "{}") + "]" << keys;
    QTest::newRow("storage member of another name") << "[" + replaced(R"("inline":)", R"("data":)") + "]" << keys;
}

// Returning normally fails the row. Only DecodingError is caught here, so any other exception also
// fails the test.
void TestClipItem::badFilesFailWhole()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    try {
        decodeClipItems(json);
        QFAIL("decoded");
    } catch (const DecodingError &error) {
        // The text is compared only when the row names one.
        if (!message.isEmpty())
            QCOMPARE(error.text(), message);
    }
}

// Each clip has only the fields set here. Blank text, or bytes of length zero, count as empty; any
// flavour, or any single byte of image data, makes a clip non-empty.
void TestClipItem::emptiness_data()
{
    QTest::addColumn<ClipItem>("clip");
    QTest::addColumn<bool>("empty");
    ClipItem blank;
    QTest::newRow("nothing at all") << blank << true;
    ClipItem whiteContent;
    // The no-break space and the line separator sit beyond ASCII, so isEmpty must treat Unicode
    // white space as blank.
    whiteContent.content = QStringLiteral("  \n\u00a0\u2028");
    whiteContent.filePath = QStringLiteral("\t");
    QTest::newRow("white space content and path") << whiteContent << true;
    ClipItem zeroImage;
    // Image data that is present but has zero length counts the same as absent.
    zeroImage.imageData = QByteArray();
    QTest::newRow("zero image bytes") << zeroImage << true;
    ClipItem oneFlavor;
    // A flavour with no bytes and size 0 still makes the clip non-empty.
    oneFlavor.flavors = {{QStringLiteral("x.custom"), QByteArray(), 0}};
    QTest::newRow("one flavour") << oneFlavor << false;
    ClipItem text;
    text.content = QStringLiteral(" a ");
    QTest::newRow("content") << text << false;
    ClipItem path;
    path.filePath = QStringLiteral("/x");
    QTest::newRow("path") << path << false;
    ClipItem image;
    // The length of 1 keeps the single zero byte.
    image.imageData = QByteArray("\0", 1);
    QTest::newRow("one image byte") << image << false;
}

void TestClipItem::emptiness()
{
    QFETCH(ClipItem, clip);
    QFETCH(bool, empty);
    QCOMPARE(clip.isEmpty(), empty);
}

// Equality checks dates exactly and tells absent content from present content. Content is compared
// without regard to Unicode composition. Flavour storage compares by kind as well as by value.
void TestClipItem::equality()
{
    const ClipItem clip = fullClip();
    QVERIFY(clip == fullClip());

    ClipItem later = clip;
    // A difference of a thousandth is enough; there is no tolerance.
    later.lastUsedAt += 0.001;
    QVERIFY(!(later == clip));

    ClipItem decomposed = clip;
    // The u followed by a combining diaeresis must equal the precomposed ü held by fullClip.
    decomposed.content = QStringLiteral("Gru\u0308\u00dfe \"quoted\"\n😀");
    QVERIFY(decomposed == clip);

    ClipItem noContent = clip;
    noContent.content.reset();
    QVERIFY(!(noContent == clip));

    ClipItem otherFile = clip;
    otherFile.flavors[1].bytes = QUrl(QStringLiteral("file:///home/u/.local/share/Application%20Support/Clips/B.tiff"));
    QVERIFY(!(otherFile == clip));

    ClipItem inlinedFile = clip;
    // The same text stored as inline bytes is not equal to it stored as a URL.
    inlinedFile.flavors[1].bytes = QByteArray("file:///home/u/.local/share/Application%20Support/Clips/A.tiff");
    QVERIFY(!(inlinedFile == clip));
}


QTEST_GUILESS_MAIN(TestClipItem)
#include "tst_clipitem.moc"

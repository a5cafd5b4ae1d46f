/*
 * Checks the text helpers of the capture code: the size suffix, truncation with an ellipsis, token
 * estimates and the character allowance derived from them, trimming to a token budget, UTF-8
 * decoding that repairs bad bytes, and PNG encoding. Most checks are table-driven: each _data slot
 * declares columns and rows, and QtTest runs the matching slot once per row, which reads the row
 * with QFETCH. The rows require that a flag or a letter with a combining accent is never split by
 * a cut.
 */
#include "capture/TextUtilities.h"

#include <QImage>
#include <QTest>

using namespace tallowick;

namespace {
// Truncation counts it as one character although it is four UTF-16 units.
const QString kFlag = QStringLiteral("🇩🇪");            // two regional indicators, 8 UTF-8 bytes
// Two code points, one character when truncating; the trim rows use its 3 bytes to land the budget
// just inside or after it.
const QString kComposed = QStringLiteral("e\u0301");   // e with a combining acute, 3 UTF-8 bytes
} // namespace

class TestTextUtilities : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void kilobyteSuffix_data();
    void kilobyteSuffix();
    void truncatedWithEllipsis_data();
    void truncatedWithEllipsis();
    void tokenEstimates_data();
    void tokenEstimates();
    void allowance();
    void trimmedToTokenBudget_data();
    void trimmedToTokenBudget();
    void repairingDecoder_data();
    void repairingDecoder();
    void pngData();
};

void TestTextUtilities::kilobyteSuffix_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("expected");
    // Sizes divide by 1024 rounding down: 1023 gives 0, and 1048576 gives 1024.
    QTest::newRow("empty") << 0 << " (0 KB)";
    QTest::newRow("1023 bytes") << 1023 << " (0 KB)";
    QTest::newRow("1024 bytes") << 1024 << " (1 KB)";
    QTest::newRow("one MiB") << 1048576 << " (1024 KB)";
}

void TestTextUtilities::kilobyteSuffix()
{
    QFETCH(int, size);
    QFETCH(QString, expected);
    QCOMPARE(tallowick::kilobyteSuffix(size), expected);
}

void TestTextUtilities::truncatedWithEllipsis_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("expected");
    // The limit includes the ellipsis: limit 4 keeps three letters plus the ellipsis.
    QTest::newRow("cut") << "abcdef" << qint64(4) << "abc…";
    QTest::newRow("exactly the limit") << "abcd" << qint64(4) << "abcd";
    QTest::newRow("limit 2") << "abc" << qint64(2) << "a…";
    // Any limit under 2 returns the text unchanged, however long it is.
    QTest::newRow("limit 1 never cuts") << "abcdef" << qint64(1) << "abcdef";
    QTest::newRow("limit 0 never cuts") << "abcdef" << qint64(0) << "abcdef";
    QTest::newRow("negative limit never cuts") << "abcdef" << qint64(-3) << "abcdef";
    // Three flags are three characters, so limit 3 keeps them whole.
    QTest::newRow("flags are one character each") << kFlag + kFlag + kFlag << qint64(3) << kFlag + kFlag + kFlag;
    // Limit 2 leaves room for one flag and the ellipsis; the cut falls between flags, never
    // between the two regional indicators.
    QTest::newRow("flag kept whole") << kFlag + kFlag + "x" << qint64(2) << kFlag + "…";
    QTest::newRow("combining accent kept whole") << kComposed + kComposed + kComposed << qint64(2) << kComposed + "…";
}

void TestTextUtilities::truncatedWithEllipsis()
{
    QFETCH(QString, text);
    QFETCH(qint64, limit);
    QFETCH(QString, expected);
    QCOMPARE(tallowick::truncatedWithEllipsis(text, limit), expected);
}

void TestTextUtilities::tokenEstimates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("markup");
    QTest::addColumn<qint64>("plain");
    QTest::newRow("empty") << "" << qint64(0) << qint64(0);
    QTest::newRow("one letter") << "a" << qint64(1) << qint64(1);
    QTest::newRow("three letters") << "abc" << qint64(1) << qint64(1);
    QTest::newRow("five letters") << "abcde" << qint64(2) << qint64(2);
    // The values match UTF-8 bytes divided with rounding up, by three for markup and four for
    // plain text: eight letters give 3 and 2, and 4000 letters give 1334 and 1000.
    QTest::newRow("eight letters") << "abcdefgh" << qint64(3) << qint64(2);
    QTest::newRow("4000 letters") << QString(4000, u'a') << qint64(1334) << qint64(1000);
    // Bytes, not characters, are counted: two é take 4 bytes, giving 2 and 1.
    QTest::newRow("accented e is two bytes") << "\u00e9\u00e9" << qint64(2) << qint64(1);
    QTest::newRow("emoji is four bytes") << "😀a" << qint64(2) << qint64(2);
    QTest::newRow("flag is eight bytes") << kFlag << qint64(3) << qint64(2);
}

void TestTextUtilities::tokenEstimates()
{
    QFETCH(QString, text);
    QFETCH(qint64, markup);
    QFETCH(qint64, plain);
    QCOMPARE(estimatedTokenCount(text, true), markup);
    QCOMPARE(estimatedTokenCount(text, false), plain);
}

// The allowance is the inverse in bytes, three per markup token and four per plain token, and zero
// for zero or negative budgets.
void TestTextUtilities::allowance()
{
    QCOMPARE(maxCharactersForTokens(0, false), qint64(0));
    QCOMPARE(maxCharactersForTokens(-5, true), qint64(0));
    QCOMPARE(maxCharactersForTokens(1, true), qint64(3));
    QCOMPARE(maxCharactersForTokens(1000, false), qint64(4000));
    QCOMPARE(maxCharactersForTokens(1500, true), qint64(4500));
}

void TestTextUtilities::trimmedToTokenBudget_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("tokens");
    QTest::addColumn<bool>("isMarkup");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("expected");
    const QString letters(5000, u'a');
    const QString ellipsis = QStringLiteral("\n…"); // 4 UTF-8 bytes

    // 1000 plain tokens allow 4000 bytes, and each letter is one byte.
    QTest::newRow("5000 letters, 1000 tokens") << letters << qint64(1000) << false << "" << letters.left(4000);
    // The suffix's 4 bytes come out of the allowance: 3996 letters plus the suffix make 4000.
    QTest::newRow("5000 letters with the suffix") << letters << qint64(1000) << false << ellipsis << letters.left(3996) + ellipsis;
    QTest::newRow("markup counts three bytes a token") << letters << qint64(1500) << true << ellipsis << letters.left(4496) + ellipsis;
    // Six bytes fit the 12-byte allowance, so the text returns untouched, blanks kept and no
    // suffix added.
    QTest::newRow("a text that fits keeps its spaces") << "  ab  " << qint64(3) << false << ellipsis << "  ab  ";
    QTest::newRow("exactly the budget is not cut") << "abcd" << qint64(2) << false << "xyzw" << "abcd";
    // The allowance of 8 bytes cuts the text to " \tab    ", which is then trimmed to "ab".
    QTest::newRow("a cut text loses its white space") << " \tab    cdefgh" << qint64(2) << false << "" << "ab";
    QTest::newRow("tokens 0 is empty even with a suffix") << "abc" << qint64(0) << false << ellipsis << "";
    // The allowance is 4 bytes and the suffix 6, so the result is the suffix alone, over the
    // allowance.
    QTest::newRow("a suffix longer than the budget stands alone") << "abcdefgh" << qint64(1) << false << "suffix" << "suffix";
    QTest::newRow("empty text") << "" << qint64(1) << false << ellipsis << "";
    // "abc" plus the 8-byte flag is 11 bytes, over the 8 allowed, so the cut falls before the
    // flag.
    QTest::newRow("a flag is never split") << "abc" + kFlag + "de" << qint64(2) << false << "" << "abc";
    // Six letters plus the 3-byte accented e make 9 bytes; the bare e would fit, but the pair goes
    // together.
    QTest::newRow("a combining accent is never split") << "aaaaaa" + kComposed + "b" << qint64(2) << false << "" << "aaaaaa";
    QTest::newRow("a multi-byte letter is never split") << "aaaaaaa\u00e9" << qint64(2) << false << "" << "aaaaaaa";
    // Five letters plus 3 bytes make exactly 8, so the accented e stays.
    QTest::newRow("an accent that fits is kept") << "aaaaa" + kComposed + "b" << qint64(2) << false << "" << "aaaaa" + kComposed;
}

void TestTextUtilities::trimmedToTokenBudget()
{
    QFETCH(QString, text);
    QFETCH(qint64, tokens);
    QFETCH(bool, isMarkup);
    QFETCH(QString, suffix);
    QFETCH(QString, expected);
    const QString result = tallowick::trimmedToTokenBudget(text, tokens, isMarkup, suffix);
    QCOMPARE(result, expected);
    // A cut result must stay within the byte allowance whenever the suffix itself fits; the row
    // whose suffix is longer than the allowance is exempt.
    if (result != text && suffix.toUtf8().size() <= maxCharactersForTokens(tokens, isMarkup))
        QVERIFY(result.toUtf8().size() <= maxCharactersForTokens(tokens, isMarkup));
}

void TestTextUtilities::repairingDecoder_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    const QString bad(QChar(0xFFFD));
    QTest::newRow("well formed") << QByteArray("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80") << "a\u00e9€😀";
    // The byte order mark is decoded as U+FEFF, not stripped.
    QTest::newRow("byte order mark stays") << QByteArray("\xef\xbb\xbf" "a") << QString(QChar(0xFEFF)) + "a";
    // An unfinished sequence becomes one U+FFFD, and decoding resumes at the byte that broke it.
    QTest::newRow("truncated four-byte sequence is one") << QByteArray("\xf0\x9f\x98" "A") << bad + "A";
    QTest::newRow("truncated three-byte sequence at the end") << QByteArray("A\xe1\x80") << "A" + bad;
    QTest::newRow("lone continuation byte") << QByteArray("a\x80z") << "a" + bad + "z";
    // Here and in the next rows every byte of a sequence that cannot be valid from its first two
    // bytes on gives its own U+FFFD.
    QTest::newRow("encoded surrogate is three") << QByteArray("\xed\xa0\x80" "A") << bad + bad + bad + "A";
    QTest::newRow("overlong slash is two") << QByteArray("\xc0\xaf") << bad + bad;
    QTest::newRow("F5 lead and continuations") << QByteArray("\xf5\x80\x80\x80") << bad + bad + bad + bad;
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << bad + bad + bad + bad;
    QTest::newRow("interrupted by ASCII") << QByteArray("\xe2\x82" "x\xe2\x82\xac") << bad + "x€";
}

void TestTextUtilities::repairingDecoder()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(decodeUTF8Repairing(bytes), expected);
}

void TestTextUtilities::pngData()
{
    // A null image gives no value.
    QVERIFY(!tallowick::pngData(QImage()).has_value());

    // A translucent fill and one differing pixel check that alpha survives and that pixels keep
    // their places.
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30, 128));
    image.setPixelColor(2, 1, Qt::blue);
    const auto png = tallowick::pngData(image);
    QVERIFY(png.has_value());
    // Every PNG file starts with this 8-byte signature.
    QVERIFY(png->startsWith("\x89PNG\r\n\x1a\n"));
    const QImage decoded = QImage::fromData(*png, "PNG");
    QCOMPARE(decoded.size(), QSize(3, 2));
    QCOMPARE(decoded.pixelColor(2, 1), QColor(Qt::blue));
    QCOMPARE(decoded.pixelColor(0, 0), QColor(10, 200, 30, 128));
}

QTEST_GUILESS_MAIN(TestTextUtilities)
#include "tst_textutilities.moc"

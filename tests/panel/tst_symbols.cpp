/*
 * Tests the symbol drawings that the panel paints by name through symbolImage, outlinedSymbolImage
 * and tintedSymbol. Each test renders a pixmap or paints into an image and reduces it to an Ink
 * tally of alpha coverage and opaque colours. The tests check that each named symbol has a real
 * shape at 16 and 24 pixels, that names outside the list give null icons, that tint colours come
 * from the application palette at paint time for every icon mode, that ratio 2 gives a true
 * redraw, and that the outlined symbol carries a rim in the window colour. cleanup restores the
 * default palette after each test function.
 */
#include "panel/SymbolDrawing.h"
#include "panel/SymbolImages.h"

#include "PanelTestMain.h"

#include <QPainter>

using namespace tallowick;

namespace {

// Starts from a default palette and sets only the roles the tests read. The role-only setColor
// covers every colour group, so the Disabled WindowText must be set after it to take effect.
QPalette paletteWith(const QColor &text, const QColor &disabledText, const QColor &highlightedText, const QColor &window)
{
    QPalette palette;
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    palette.setColor(QPalette::HighlightedText, highlightedText);
    palette.setColor(QPalette::Window, window);
    return palette;
}

// Two fixed palettes, so the expected colours below are exact values.
const QPalette kLight = paletteWith(QColor(20, 20, 20), QColor(160, 160, 160), QColor(255, 255, 255), QColor(239, 239, 239));
const QPalette kDark = paletteWith(QColor(230, 230, 230), QColor(128, 128, 128), QColor(250, 250, 250), QColor(45, 45, 48));

// Alpha tally of one image; pixels with alpha between 1 and 254 count as neither opaque nor
// transparent, and those from 128 count as covered too.
struct Ink {
    int covered = 0;     // pixels at least half covered by the symbol
    int opaque = 0;      // pixels fully covered
    int transparent = 0; // pixels it leaves free
    QSet<QRgb> colours;  // the colours of the fully covered ones
};

Ink inkOf(const QImage &picture)
{
    // Converted to one 32-bit format with alpha, so qAlpha reads every pixel alike whatever format
    // the pixmap used.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) >= 128)
                ++ink.covered;
            if (qAlpha(pixel) == 255) {
                ++ink.opaque;
                // Only fully opaque colours are collected, so blended antialiased edges never add
                // colours.
                ink.colours.insert(pixel);
            } else if (qAlpha(pixel) == 0) {
                ++ink.transparent;
            }
        }
    }
    return ink;
}

} // namespace

// Every symbol the program names is a drawing of its own, painted in the palette's colours.
class TestSymbols : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test function, so a palette set by one test cannot colour the next.
    void cleanup() { QApplication::setPalette(QPalette()); }

    void everyNamedSymbolDraws_data();
    void everyNamedSymbolDraws();
    void unknownNamesHaveNoIcon_data();
    void unknownNamesHaveNoIcon();
    void tintFollowsPaletteAndMode_data();
    void tintFollowsPaletteAndMode();
    void sharpAtTwiceThePixels();
    void rimKeepsTheSymbolApartFromItsBackground();
};

void TestSymbols::everyNamedSymbolDraws_data()
{
    QTest::addColumn<QString>("symbol");
    // Seventeen names, each becoming a row titled with it.
    for (const char *name : {"chevron.up", "chevron.right", "chevron.down", "minus.circle", "doc.text", "photo", "doc",
                             "link", "square.grid.2x2", "text.badge.plus", "arrow.down.doc", "pencil", "trash",
                             "plus.circle", "slider.horizontal.3", "key.fill", "tallowick"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestSymbols::everyNamedSymbolDraws()
{
    QFETCH(QString, symbol);
    const QIcon icon = symbolImage(symbol);
    QVERIFY(!icon.isNull());
    for (const int side : {16, 24}) {
        const Ink ink = inkOf(icon.pixmap(QSize(side, side)).toImage());
        // A real shape: a stroke's worth of pixels at least, with room left around them.
        QVERIFY2(ink.covered >= side / 2, qPrintable(QStringLiteral("%1 covered pixels at %2").arg(ink.covered).arg(side)));
        QVERIFY(ink.transparent >= side * side / 4);
    }
}

void TestSymbols::unknownNamesHaveNoIcon_data()
{
    QTest::addColumn<QString>("symbol");
    // Unknown, wrongly cased, empty and path-like names must all miss the lookup.
    QTest::newRow("unknown") << QStringLiteral("sparkles.rectangle.stack");
    QTest::newRow("letter case counts") << QStringLiteral("Doc");
    QTest::newRow("empty") << QString();
    QTest::newRow("a path") << QStringLiteral("../symbols/doc");
}

void TestSymbols::unknownNamesHaveNoIcon()
{
    QFETCH(QString, symbol);
    QVERIFY(symbolImage(symbol).isNull());
    QVERIFY(outlinedSymbolImage(symbol).isNull());
    // Each of the three entry points must give a null result for these names.
    QVERIFY(tintedSymbol(symbol, QSize(24, 24), Qt::black).isNull());
}

void TestSymbols::tintFollowsPaletteAndMode_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QColor>("colour");
    // Normal and Active expect WindowText, Disabled the disabled group's WindowText, and Selected
    // HighlightedText.
    QTest::newRow("light") << kLight << int(QIcon::Normal) << kLight.color(QPalette::WindowText);
    QTest::newRow("light, disabled") << kLight << int(QIcon::Disabled)
                                     << kLight.color(QPalette::Disabled, QPalette::WindowText);
    QTest::newRow("light, highlighted") << kLight << int(QIcon::Selected) << kLight.color(QPalette::HighlightedText);
    QTest::newRow("dark") << kDark << int(QIcon::Normal) << kDark.color(QPalette::WindowText);
    QTest::newRow("dark, focused") << kDark << int(QIcon::Active) << kDark.color(QPalette::WindowText);
    QTest::newRow("dark, disabled") << kDark << int(QIcon::Disabled)
                                    << kDark.color(QPalette::Disabled, QPalette::WindowText);
}

void TestSymbols::tintFollowsPaletteAndMode()
{
    QFETCH(QPalette, palette);
    QFETCH(int, mode);
    QFETCH(QColor, colour);
    // Made before the palette changes, as a button's icon is: the colour is taken when painting.
    const QIcon icon = symbolImage(QStringLiteral("minus.circle"));
    // The palette changes only after the icon exists, so a colour fixed at creation would fail.
    QApplication::setPalette(palette);

    // Both pixmap() and paint() are tested, since they are separate rendering paths.
    const QImage fromPixmap = icon.pixmap(QSize(24, 24), QIcon::Mode(mode)).toImage();
    QImage painted(24, 24, QImage::Format_ARGB32_Premultiplied);
    // Filled transparent, so pixels left unpainted count as transparent and add no colour.
    painted.fill(Qt::transparent);
    {
        QPainter painter(&painted);
        icon.paint(&painter, painted.rect(), Qt::AlignCenter, QIcon::Mode(mode));
    }
    for (const QImage &image : {fromPixmap, painted}) {
        const Ink ink = inkOf(image);
        QVERIFY(ink.opaque > 0);
        // A one-member set means every opaque pixel has exactly the expected colour, e.g. rgba(20,
        // 20, 20, 255) for light Normal.
        QCOMPARE(ink.colours, QSet<QRgb>{colour.rgba()});
    }
}

void TestSymbols::sharpAtTwiceThePixels()
{
    const QIcon icon = symbolImage(QStringLiteral("doc.text"));
    const QPixmap pixmap = icon.pixmap(QSize(24, 24), 2.0);
    // Requested at ratio 2, the pixmap keeps a 24 by 24 logical size but holds 48 by 48 pixels.
    QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(24, 24));
    QCOMPARE(pixmap.size(), QSize(48, 48));
    // Drawn at 48 pixels, not a 24-pixel picture blown up: its strokes have as many fully
    // covered pixels in proportion.
    const int atOne = inkOf(icon.pixmap(QSize(24, 24), 1.0).toImage()).covered;
    // Four times the pixels give about four times the coverage; requiring three times leaves room
    // for edges. If 40 pixels are covered at ratio 1, at least 120 are needed at ratio 2.
    QVERIFY(inkOf(pixmap.toImage()).covered >= 3 * atOne);
}

void TestSymbols::rimKeepsTheSymbolApartFromItsBackground()
{
    for (const QPalette &palette : {kLight, kDark}) {
        QApplication::setPalette(palette);
        const Ink ink = inkOf(outlinedSymbolImage(QStringLiteral("tallowick")).pixmap(QSize(24, 24)).toImage());
        QVERIFY(ink.colours.contains(palette.color(QPalette::WindowText).rgba()));
        // Both the ink colour and the window colour must appear among the opaque pixels, e.g. (20,
        // 20, 20) and (239, 239, 239) with the light palette.
        QVERIFY(ink.colours.contains(palette.color(QPalette::Window).rgba()));
    }
}

TALLOWICK_WIDGET_TEST_MAIN(TestSymbols)
#include "tst_symbols.moc"

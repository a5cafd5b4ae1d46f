/*
 * Checks with data-driven Qt tests that two functions rewrite modifier glyphs into spelled-out key
 * names, each with its own mapping. inAppKeyLabel turns ⌘ into Ctrl and ⌃ into Super, while
 * hotKeyLabel turns ⌃ into Ctrl and ⌘ into Super. Both give ⇧ as Shift and ⌥ as Alt, join keys
 * with a plus, and keep the surrounding text.
 */
#include "panel/KeyLabels.h"

#include "PanelTestMain.h"

using namespace tallowick;

class TestPanelText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void inAppKeys_data();
    void inAppKeys();
    void hotKeys_data();
    void hotKeys();
};

void TestPanelText::inAppKeys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    QTest::newRow("submit") << QStringLiteral("Submit (⌘⏎)") << QStringLiteral("Submit (Ctrl+⏎)");
    QTest::newRow("ask") << QStringLiteral("Ask (⇧⏎)") << QStringLiteral("Ask (Shift+⏎)");
    QTest::newRow("control is super") << QStringLiteral("⌃K") << QStringLiteral("Super+K");
    QTest::newRow("option is alt") << QStringLiteral("⌥⌘C") << QStringLiteral("Alt+Ctrl+C");
    QTest::newRow("every glyph in a sentence")
        << QStringLiteral("Remove context (⌘D), history ⌘H, clear ⌘Y")
        << QStringLiteral("Remove context (Ctrl+D), history Ctrl+H, clear Ctrl+Y");
    // The return and arrow signs are not among the mapped glyphs and come out unchanged; an empty
    // input gives an empty label.
    QTest::newRow("no glyph") << QStringLiteral("Cancel (Esc) ⏎ → ↩︎") << QStringLiteral("Cancel (Esc) ⏎ → ↩︎");
    QTest::newRow("empty") << QString() << QString();
}

void TestPanelText::inAppKeys()
{
    QFETCH(QString, text);
    QFETCH(QString, label);
    QCOMPARE(inAppKeyLabel(text), label);
}

void TestPanelText::hotKeys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    // ⌃ becomes Ctrl and ⌘ becomes Super here, the reverse of the in-app rows, so one glyph string
    // gives different labels through the two functions.
    QTest::newRow("panel") << QStringLiteral("⌃⌥V") << QStringLiteral("Ctrl+Alt+V");
    QTest::newRow("panel, second key") << QStringLiteral("⌃⌘Space") << QStringLiteral("Ctrl+Super+Space");
    QTest::newRow("quick paste") << QStringLiteral("⇧⌘V") << QStringLiteral("Shift+Super+V");
    QTest::newRow("in a sentence") << QStringLiteral("Open the panel: ⌃⌥V or ⌃⌘Space.")
                                   << QStringLiteral("Open the panel: Ctrl+Alt+V or Ctrl+Super+Space.");
}

void TestPanelText::hotKeys()
{
    QFETCH(QString, text);
    QFETCH(QString, label);
    QCOMPARE(hotKeyLabel(text), label);
}

TALLOWICK_WIDGET_TEST_MAIN(TestPanelText)
#include "tst_paneltext.moc"

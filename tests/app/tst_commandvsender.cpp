/*
 * Tests CommandVSender, which sends the paste key through a key sender and raises an accessibility
 * alert when the sender is not trusted. The alert goes to onShowAlert after control returns to the
 * event loop, never from inside sendCommandV, and once per run of untrusted sends while one is
 * being shown. accessibilityAlert builds its title, text and buttons, and commandVCompletion hands
 * out a closure that stops sending once the sender is destroyed. FakeKeySender counts sends and is
 * told whether it is trusted.
 */
#include "app/CommandVSender.h"
#include "support/FakeKeySender.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

using namespace tallowick;

using test::FakeKeySender;

class TestCommandVSender : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void alertAfterTwoUntrustedPastesInARow_data();
    void alertAfterTwoUntrustedPastesInARow();
    void alertIsShownLaterAndOnlyOnce();
    void alertTexts_data();
    void alertTexts();
    void completionSendsUntilTheSenderIsGone();
};

void TestCommandVSender::alertAfterTwoUntrustedPastesInARow_data()
{
    // The trust the key sender reports at each paste, in order, and how many alerts are expected.
    QTest::addColumn<QList<bool>>("trustPerPaste");
    QTest::addColumn<int>("alerts");

    QTest::newRow("always trusted") << QList<bool>{true, true, true} << 0;
    QTest::newRow("one untrusted paste") << QList<bool>{false} << 0;
    QTest::newRow("two untrusted pastes") << QList<bool>{false, false} << 1;
    // From the second untrusted paste in a row on, each one alerts: four in a row give 3.
    QTest::newRow("every further untrusted paste") << QList<bool>{false, false, false, false} << 3;
    // A trusted paste resets the run, so two untrusted pastes that are not adjacent give no alert.
    QTest::newRow("trust between two untrusted") << QList<bool>{false, true, false} << 0;
    // After the reset the last two untrusted pastes form a new run and give one alert.
    QTest::newRow("lost again after trust") << QList<bool>{false, true, false, false} << 1;
    QTest::newRow("trusted then untrusted twice") << QList<bool>{true, false, false} << 1;
}

void TestCommandVSender::alertAfterTwoUntrustedPastesInARow()
{
    QFETCH(QList<bool>, trustPerPaste);
    QFETCH(int, alerts);

    FakeKeySender keys;
    CommandVSender sender(keys);
    int shown = 0;
    sender.onShowAlert = [&shown](const AccessibilityAlert &) { ++shown; };
    for (const bool trusted : trustPerPaste) {
        keys.trusted = trusted;
        sender.sendCommandV();
        // Alerts are shown from the event loop, so each paste's alert is given its chance before
        // the next paste.
        QCoreApplication::processEvents();
    }
    // Every paste sends its key, trusted or not.
    QCOMPARE(keys.sent, int(trustPerPaste.size()));
    QCOMPARE(shown, alerts);
}

void TestCommandVSender::alertIsShownLaterAndOnlyOnce()
{
    FakeKeySender keys;
    keys.trusted = false;
    CommandVSender sender(keys);
    int shown = 0;
    // The callback pastes again while the alert is being shown, to check that it does not open a
    // second time.
    sender.onShowAlert = [&](const AccessibilityAlert &alert) {
        ++shown;
        QVERIFY(alert.informativeText.contains(" to send Shift+Insert to other apps."));
        // Further pastes while the alert is open ask for it again; it must not open twice.
        sender.sendCommandV();
        sender.sendCommandV();
        QCoreApplication::processEvents();
    };

    sender.sendCommandV();
    sender.sendCommandV();
    QCOMPARE(shown, 0); // never from inside the paste
    QCoreApplication::processEvents();
    // One alert for the two pastes, and further event processing adds none.
    QCOMPARE(shown, 1);
    QCoreApplication::processEvents();
    QCOMPARE(shown, 1);

    // Closed, the flag still stands: the next untrusted paste asks again.
    sender.sendCommandV();
    // A new untrusted paste after the alert closed raises it again.
    QCoreApplication::processEvents();
    QCOMPARE(shown, 2);
}

void TestCommandVSender::alertTexts_data()
{
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shownName");

    // The shown name is the display name, else the plain name, else "This app".
    QTest::newRow("display name") << "Tallowick Assistant" << "tallowick" << "Tallowick Assistant";
    QTest::newRow("plain name only") << "" << "tallowick" << "tallowick";
    QTest::newRow("no name") << "" << "" << "This app";
}

void TestCommandVSender::alertTexts()
{
    QFETCH(QString, displayName);
    QFETCH(QString, name);
    QFETCH(QString, shownName);

    // The third argument is the key named in the text.
    const AccessibilityAlert alert = accessibilityAlert(displayName, name, QStringLiteral("Ctrl+V"));
    QCOMPARE(alert.title, QStringLiteral("XTEST extension required"));
    QCOMPARE(alert.informativeText,
             shownName
                 + " needs the X server's XTEST extension to send Ctrl+V to other apps.\n\n"
                   "Enable XTEST in the X server's configuration, then reopen "
                 + shownName + " if paste still does not work.");
    QCOMPARE(alert.buttons, QStringList({"Open Settings", "OK"}));
}

void TestCommandVSender::completionSendsUntilTheSenderIsGone()
{
    FakeKeySender keys;
    auto sender = std::make_unique<CommandVSender>(keys);
    // The closure is taken before the sender goes away; once the sender is destroyed, calling it
    // sends nothing more.
    const std::function<void()> completion = sender->commandVCompletion();
    completion();
    QCOMPARE(keys.sent, 1);
    sender.reset();
    completion();
    QCOMPARE(keys.sent, 1);
}

QTEST_GUILESS_MAIN(TestCommandVSender)
#include "tst_commandvsender.moc"

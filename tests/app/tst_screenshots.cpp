/*
 * Runs the screenshots program into a temporary folder on the desktop's display, then checks that
 * every expected picture exists in both the light and the dark look and shows something; absent or
 * blank files are reported together.
 */
#include "panel/PanelTestMain.h"
#include "support/TestDeadline.h"
#include "support/screenshots/ShowsSomething.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The pictures scripts/screenshots must make, without the look ("-light", "-dark") each has.
QStringList expectedPictures()
{
    // Two sizes by four states give eight panel names, plus twenty-three others: thirty-one names,
    // each holding a %LOOK placeholder, for example panel-large-%LOOK-busy.
    QStringList names;
    for (const char *size : {"normal", "large"}) {
        for (const char *state : {"empty", "one-chip", "five-chips", "busy"})
            names.append(QStringLiteral("panel-%1-%LOOK-%2").arg(QLatin1String(size), QLatin1String(state)));
    }
    for (const char *name :
         {"popover-context", "popover-history", "popover-saved-prompts", "quickpaste-search", "menu",
          "menu-saved-prompts", "menu-api-keys", "menu-model", "menu-appearance", "menu-size",
          "dialog-add-saved-prompt", "dialog-edit-saved-prompt", "dialog-openai-key", "dialog-anthropic-key",
          "dialog-gemini-key", "dialog-clear-chat-history", "dialog-shortcuts", "dialog-shortcuts-at-startup",
          "dialog-login", "dialog-register", "dialog-register-guest", "saved-prompts-manager", "alert-error"})
        names.append(QLatin1String(name) + QStringLiteral("-%LOOK"));
    return names;
}

} // namespace

class TestScreenshots : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyWindowIsPictured();
};

void TestScreenshots::everyWindowIsPictured()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("The pictures are taken on an X server.");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The pictures show the desktop's own windows, not an offscreen rendering.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(SCREENSHOTS_PROGRAM), {folder.path()});
    // The program has up to 240000 ms, as scaled by the test deadline, to finish.
    QVERIFY(program.waitForFinished(tallowick::test::testDeadlineMs(240000)));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    QStringList missing;
    for (const QString &name : expectedPictures()) {
        for (const char *look : {"light", "dark"}) {
            // The name is copied before replace, which works in place, so the %LOOK placeholder
            // survives for the dark pass; panel-normal-%LOOK-empty becomes
            // panel-normal-dark-empty.png.
            const QString file = folder.filePath(QString(name).replace(QStringLiteral("%LOOK"), QLatin1String(look))
                                                 + QStringLiteral(".png"));
            const QImage image(file);
            // A file that is absent loads as a null image, so absent and blank pictures land in
            // the same list.
            if (!tallowick::screenshots::showsSomething(image))
                missing.append(QFileInfo(file).fileName());
        }
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("Missing or blank: ") + missing.join(QStringLiteral(", "))));
}

TALLOWICK_WIDGET_TEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"

/*
 * Runs the same item calls against the in-memory secret backend and the libsecret one. The
 * lifecycle test walks one fixed order of add, find, update and remove under a fresh service name,
 * so items from earlier runs cannot be found. A second test checks that a bus without the Secret
 * Service makes libsecret fail rather than report items as absent. It does so by re-running this
 * binary inside a private D-Bus session and judging the child by its exit code.
 */
#include "platform/LibSecretBackend.h"
#include "support/MemorySecretBackend.h"
#include "support/TestDeadline.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

using namespace tallowick;
using namespace tallowick::test;

// The memory backend stands in for the Secret Service in every other test, so both must answer the
// same calls alike; the libsecret rows run against the gnome-keyring that the test session unlocks.
class TestSecretBackend : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void itemLifecycle_data();
    void itemLifecycle();
    void noSecretServiceIsAFailureNotAnAbsence();
};

namespace {

// Any kind other than "libsecret" gives the memory backend.
std::unique_ptr<SecretBackend> makeBackend(const QString &kind)
{
    if (kind == QLatin1String("libsecret"))
        return std::make_unique<LibSecretBackend>();
    return std::make_unique<MemorySecretBackend>();
}

// A new UUID per call keeps the items of each row, run or other test apart in a keyring that
// persists between runs.
QString uniqueService()
{
    return QStringLiteral("com.tallowick.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Environment variable whose presence tells the process that it is the child started on the
// private bus.
const char *childMarker = "TALLOWICK_BUS_WITHOUT_SECRET_SERVICE";

} // namespace

void TestSecretBackend::itemLifecycle_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("memory") << QStringLiteral("memory");
    QTest::newRow("libsecret") << QStringLiteral("libsecret");
}

void TestSecretBackend::itemLifecycle()
{
    QFETCH(QString, kind);
    const std::unique_ptr<SecretBackend> backend = makeBackend(kind);
    const QString service = uniqueService();
    const QString account = QStringLiteral("account");
    const QString other = QStringLiteral("other");
    // Eight bytes with an explicit length, starting with bytes that are not valid UTF-8, so the
    // backend has to store and return raw bytes unchanged.
    const QByteArray notUtf8("\xff\xfe bytes", 8);

    // Before anything is added, find, update and remove all report itemNotFound, not failed.
    QCOMPARE(backend->find(service, account).status, SecretStatus::itemNotFound);
    QCOMPARE(backend->update(service, account, "x").status, SecretStatus::itemNotFound);
    QCOMPARE(backend->remove(service, account).status, SecretStatus::itemNotFound);

    QCOMPARE(backend->add(service, account, notUtf8).status, SecretStatus::success);
    // A second add for the same service and account is refused rather than overwriting; changing a
    // value goes through update.
    QCOMPARE(backend->add(service, account, "again").status, SecretStatus::duplicateItem);
    SecretOutcome found = backend->find(service, account);
    QCOMPARE(found.status, SecretStatus::success);
    QCOMPARE(found.data, notUtf8);

    // Items of the same service stay apart by account.
    QCOMPARE(backend->add(service, other, "second").status, SecretStatus::success);
    QCOMPARE(backend->update(service, account, "{\"openAI\":\"k\"}").status, SecretStatus::success);
    QCOMPARE(backend->find(service, account).data, QByteArray("{\"openAI\":\"k\"}"));
    QCOMPARE(backend->find(service, other).data, QByteArray("second"));

    // Removing twice shows that the first removal took effect and that the second reports absence.
    // The final remove clears the other item as well.
    QCOMPARE(backend->remove(service, account).status, SecretStatus::success);
    QCOMPARE(backend->find(service, account).status, SecretStatus::itemNotFound);
    QCOMPARE(backend->remove(service, account).status, SecretStatus::itemNotFound);
    QCOMPARE(backend->find(service, other).data, QByteArray("second"));
    QCOMPARE(backend->remove(service, other).status, SecretStatus::success);
}

// Runs the same binary on a private session bus on which nobody offers the Secret Service.
void TestSecretBackend::noSecretServiceIsAFailureNotAnAbsence()
{
    // In the child, each call must fail with a message, since itemNotFound would let callers
    // mistake a missing service for an empty keyring.
    if (qEnvironmentVariableIsSet(childMarker)) {
        LibSecretBackend backend;
        for (const SecretOutcome &outcome : {backend.find(QStringLiteral("s"), QStringLiteral("a")),
                                             backend.remove(QStringLiteral("s"), QStringLiteral("a")),
                                             backend.add(QStringLiteral("s"), QStringLiteral("a"), "v")}) {
            QCOMPARE(outcome.status, SecretStatus::failed);
            QVERIFY(!outcome.message.isEmpty());
        }
        return;
    }
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile config(folder.filePath(QStringLiteral("session.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The config sets up a session bus with no service directory, so nothing can be started to own
    // the Secret Service name; its default policy allows sending to and owning any name.
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>\n"
                 "</busconfig>\n");
    config.close();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childMarker), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // Forwarded channels put the child's test log into this test's output.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // dbus-run-session starts the bus with this config, runs the binary with the marker set and
    // only this test function, and stops the bus when the child exits.
    child.start(QStringLiteral("dbus-run-session"),
                {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--"),
                 QCoreApplication::applicationFilePath(), QStringLiteral("noSecretServiceIsAFailureNotAnAbsence")});
    QVERIFY(child.waitForFinished(testDeadlineMs(60000)));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // A QTest binary exits with a non-zero code when any check fails, so code 0 carries the
    // child's verdict.
    QCOMPARE(child.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestSecretBackend)
#include "tst_secretbackend.moc"

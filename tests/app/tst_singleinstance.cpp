#include "app/SingleInstance.h"
#include "support/TestDeadline.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QTest>

using namespace tallowick;

// Each connection below is a client of its own on the test's session bus, as two processes would
// be. The name is this test's own, so that a Tallowick started by another test keeps its own.
class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void firstOwnerKeepsTheName();
    void nameIsFreeAgainWhenTheOwnerEnds();
    void noBus();

private:
    QString m_name;
};

void TestSingleInstance::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under a session bus (scripts/desktop-session)");
    m_name = QStringLiteral("com.tallowick.test.instance%1").arg(QCoreApplication::applicationPid());
}

void TestSingleInstance::firstOwnerKeepsTheName()
{
    QDBusConnection first = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("first"));
    QDBusConnection second = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
    QCOMPARE(claimInstanceName(first, m_name), InstanceClaim::owned);
    QCOMPARE(claimInstanceName(second, m_name), InstanceClaim::alreadyRunning);
    // Neither queued behind the owner nor taking it over.
    QCOMPARE(claimInstanceName(second, m_name), InstanceClaim::alreadyRunning);
    QCOMPARE(first.interface()->serviceOwner(m_name).value(), first.baseService());
    QDBusConnection::disconnectFromBus(QStringLiteral("first"));
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
}

void TestSingleInstance::nameIsFreeAgainWhenTheOwnerEnds()
{
    {
        QDBusConnection first = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("first"));
        QCOMPARE(claimInstanceName(first, m_name), InstanceClaim::owned);
    }
    // Closes the connection as the end of its process would: the last handle is gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("first"));
    QDBusConnection later = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("later"));
    QTRY_COMPARE(claimInstanceName(later, m_name), InstanceClaim::owned);
    QDBusConnection::disconnectFromBus(QStringLiteral("later"));
}

void TestSingleInstance::noBus()
{
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tallowick-bus"),
                                                         QStringLiteral("none"));
    QVERIFY(!none.isConnected());
    QTest::ignoreMessage(QtWarningMsg, "tallowick: No session bus; another Tallowick may be running.");
    QCOMPARE(claimInstanceName(none, m_name), InstanceClaim::noBus);
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"

#include "platform/DataFiles.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include <memory>

using namespace tallowick;

class TestPlatformCore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { test::useCleanTestFolders(); }
    void userDefaultsKeepTypesAcrossReload();
    void dataFolderAndFilesArePrivate();
    void atomicWriteReplacesWhole();
    void moveAsideKeepsTheOldBytes();
    void notificationsReachMatchingObserversOnly();
    void observerEndsWithItsContext();
};

void TestPlatformCore::userDefaultsKeepTypesAcrossReload()
{
    UserDefaults::setValue(QStringLiteral("a.bool"), true);
    UserDefaults::setValue(QStringLiteral("a.int"), 42);
    UserDefaults::setValue(QStringLiteral("a.double"), 1.5);
    UserDefaults::setValue(QStringLiteral("a.string"), QStringLiteral("x"));
    UserDefaults::setValue(QStringLiteral("a.data"), QByteArray("\x00\x01\xff", 3));
    UserDefaults::setValue(QStringLiteral("a.list"), QVariantList{QStringLiteral("p"), 2});
    UserDefaults::sync();

    // A second reader of the same file sees the same typed values.
    QFile file(UserDefaults::filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("\"a.bool\": true"));
    QVERIFY(text.contains("\"$data\": \"AAH/\""));

    QCOMPARE(UserDefaults::value(QStringLiteral("a.bool")).typeId(), QMetaType::Bool);
    QCOMPARE(UserDefaults::value(QStringLiteral("a.data")).toByteArray(), QByteArray("\x00\x01\xff", 3));
    UserDefaults::remove(QStringLiteral("a.int"));
    QVERIFY(!UserDefaults::contains(QStringLiteral("a.int")));
    QVERIFY(UserDefaults::contains(QStringLiteral("a.double")));
}

void TestPlatformCore::dataFolderAndFilesArePrivate()
{
    const QString folder = dataFolder();
    QVERIFY(folder.endsWith(QStringLiteral("/tallowick")));
    QCOMPARE(QFileInfo(folder).permissions() & 0x0777, QFileDevice::Permissions(0x0700));
    const QString path = folder + QStringLiteral("/f.json");
    QVERIFY(writeFileAtomically(path, "abc"));
    QCOMPARE(QFileInfo(path).permissions() & 0x0777, QFileDevice::Permissions(0x0600));
}

void TestPlatformCore::atomicWriteReplacesWhole()
{
    const QString path = dataFolder() + QStringLiteral("/f.json");
    QVERIFY(writeFileAtomically(path, QByteArray(1000, 'a')));
    QVERIFY(writeFileAtomically(path, "b"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("b"));
    QCOMPARE(QDir(dataFolder()).entryList(QDir::Files).size(), 1);
    QVERIFY(!writeFileAtomically(dataFolder() + QStringLiteral("/missing/f.json"), "x"));
}

void TestPlatformCore::moveAsideKeepsTheOldBytes()
{
    const QString path = dataFolder() + QStringLiteral("/h.json");
    QVERIFY(writeFileAtomically(path, "broken"));
    const QString first = moveAside(path);
    QVERIFY(!QFile::exists(path));
    QVERIFY(writeFileAtomically(path, "broken again"));
    const QString second = moveAside(path);
    QVERIFY(!first.isEmpty() && !second.isEmpty() && first != second);
    QFile file(first);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("broken"));
    QVERIFY(moveAside(path).isEmpty());
}

void TestPlatformCore::notificationsReachMatchingObserversOnly()
{
    QObject context, senderA, senderB;
    int any = 0, fromA = 0, other = 0;
    auto &center = NotificationCenter::instance();
    center.observe(QStringLiteral("N"), nullptr, &context, [&] { ++any; });
    center.observe(QStringLiteral("N"), &senderA, &context, [&] { ++fromA; });
    center.observe(QStringLiteral("M"), nullptr, &context, [&] { ++other; });
    center.post(QStringLiteral("N"), &senderA);
    center.post(QStringLiteral("N"), &senderB);
    center.post(QStringLiteral("N"));
    QCOMPARE(any, 3);
    QCOMPARE(fromA, 1);
    QCOMPARE(other, 0);
}

void TestPlatformCore::observerEndsWithItsContext()
{
    int calls = 0;
    auto context = std::make_unique<QObject>();
    NotificationCenter::instance().observe(QStringLiteral("gone"), nullptr, context.get(), [&] { ++calls; });
    NotificationCenter::instance().post(QStringLiteral("gone"));
    context.reset();
    NotificationCenter::instance().post(QStringLiteral("gone"));
    QCOMPARE(calls, 1);
}

QTEST_GUILESS_MAIN(TestPlatformCore)
#include "tst_platformcore.moc"

#include "capture/PageCache.h"
#include "platform/DataFiles.h"
#include "support/TestFolders.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace tallowick;

namespace {

// The outside writer's side: a connection of its own that makes the table and adds rows.
class Writer {
public:
    explicit Writer(const QString &path) { sqlite3_open(QFile::encodeName(path).constData(), &m_db); }
    ~Writer() { sqlite3_close(m_db); }

    void run(const char *sql) { QCOMPARE(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK); }
    void makeTable() { run("CREATE TABLE pages (url TEXT, title TEXT, content TEXT)"); }
    void add(const QString &url, const char *title, const char *content)
    {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(m_db, "INSERT INTO pages VALUES (?, ?, ?)", -1, &statement, nullptr);
        const QByteArray key = url.toUtf8();
        sqlite3_bind_text(statement, 1, key.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, title, -1, SQLITE_STATIC);
        sqlite3_bind_text(statement, 3, content, -1, SQLITE_STATIC);
        QCOMPARE(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }
    QString pragma(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
        QString value;
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return value;
    }

private:
    sqlite3 *m_db = nullptr;
};

} // namespace

class TestPageCache : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void findsPagesByTheirExactURL_data();
    void findsPagesByTheirExactURL();
    void missingFileIsCreatedAndFindsNothing();
    void tableMadeLaterIsFound();
    void rowWithNullColumnsIsNotAPage();
    void urlIsBoundNotSpliced();
    void unopenableFileFindsNothing();
    void sharedCacheLivesInTheDataFolder();

private:
    QString path() const { return m_folder->filePath(QStringLiteral("pages.sqlite")); }
    std::unique_ptr<QTemporaryDir> m_folder;
};

void TestPageCache::init()
{
    test::useCleanTestFolders();
    m_folder = std::make_unique<QTemporaryDir>();
}

void TestPageCache::findsPagesByTheirExactURL_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<std::optional<QString>>("title");
    QTest::addColumn<std::optional<QString>>("content");
    const auto none = std::optional<QString>();
    QTest::newRow("stored url, first of two rows")
        << QStringLiteral("https://example.com/a") << std::optional(QStringLiteral("Title A")) << std::optional(QStringLiteral("first"));
    QTest::newRow("non-ASCII url, empty title")
        << QStringLiteral("https://example.com/ä?q=ü") << std::optional(QString()) << std::optional(QStringLiteral("Grüße"));
    QTest::newRow("trailing slash is another key") << QStringLiteral("https://example.com/a/") << none << none;
    QTest::newRow("scheme case is another key") << QStringLiteral("HTTPS://example.com/a") << none << none;
    QTest::newRow("unknown url") << QStringLiteral("https://example.com/b") << none << none;
    QTest::newRow("empty url") << QString() << none << none;
}

void TestPageCache::findsPagesByTheirExactURL()
{
    QFETCH(QString, url);
    QFETCH(std::optional<QString>, title);
    QFETCH(std::optional<QString>, content);
    {
        Writer writer(path());
        writer.makeTable();
        writer.add(QStringLiteral("https://example.com/a"), "Title A", "first");
        writer.add(QStringLiteral("https://example.com/a"), "Title A again", "second");
        writer.add(QStringLiteral("https://example.com/ä?q=ü"), "", "Grüße");
    }
    const PageCache cache(path());
    QVERIFY(cache.isOpen());
    const auto page = cache.lookup(url);
    QCOMPARE(page ? std::optional(page->title) : std::nullopt, title);
    QCOMPARE(page ? std::optional(page->content) : std::nullopt, content);
}

void TestPageCache::missingFileIsCreatedAndFindsNothing()
{
    QVERIFY(!QFile::exists(path()));
    const PageCache cache(path());
    QVERIFY(cache.isOpen());
    QVERIFY(QFile::exists(path()));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    QCOMPARE(QFileInfo(path()).permissions() & others, QFile::Permissions());
    QVERIFY(!cache.lookup(QStringLiteral("https://example.com/")).has_value());
    // The reader switched the file to write-ahead logging, which stays with the file.
    QCOMPARE(Writer(path()).pragma("PRAGMA journal_mode"), QStringLiteral("wal"));
}

void TestPageCache::tableMadeLaterIsFound()
{
    const PageCache cache(path());
    QVERIFY(!cache.lookup(QStringLiteral("https://example.com/")).has_value());
    Writer writer(path());
    writer.makeTable();
    writer.add(QStringLiteral("https://example.com/"), "T", "C");
    const auto page = cache.lookup(QStringLiteral("https://example.com/"));
    QVERIFY(page.has_value());
    QCOMPARE(page->title, QStringLiteral("T"));
    QCOMPARE(page->content, QStringLiteral("C"));
}

void TestPageCache::rowWithNullColumnsIsNotAPage()
{
    Writer writer(path());
    writer.makeTable();
    writer.run("INSERT INTO pages VALUES ('https://a/', NULL, 'content')");
    writer.run("INSERT INTO pages VALUES ('https://b/', 'title', NULL)");
    const PageCache cache(path());
    QVERIFY(!cache.lookup(QStringLiteral("https://a/")).has_value());
    QVERIFY(!cache.lookup(QStringLiteral("https://b/")).has_value());
}

void TestPageCache::urlIsBoundNotSpliced()
{
    Writer writer(path());
    writer.makeTable();
    writer.add(QStringLiteral("https://example.com/"), "T", "C");
    const PageCache cache(path());
    QVERIFY(!cache.lookup(QStringLiteral("x' OR '1'='1")).has_value());
    QVERIFY(!cache.lookup(QStringLiteral("x'; DROP TABLE pages; --")).has_value());
    QVERIFY(cache.lookup(QStringLiteral("https://example.com/")).has_value());
}

void TestPageCache::unopenableFileFindsNothing()
{
    const PageCache cache(m_folder->filePath(QStringLiteral("no/such/folder/pages.sqlite")));
    QVERIFY(!cache.isOpen());
    QVERIFY(!cache.lookup(QStringLiteral("https://example.com/")).has_value());
}

void TestPageCache::sharedCacheLivesInTheDataFolder()
{
    const QString file = dataFolder() + QStringLiteral("/pages.sqlite");
    QVERIFY(!QFile::exists(file));
    QVERIFY(PageCache::shared()->isOpen());
    QVERIFY(QFile::exists(file));
    // The writer fills the file the shared connection was opened on.
    Writer writer(file);
    writer.makeTable();
    writer.add(QStringLiteral("https://example.com/"), "T", "C");
    const auto page = PageCache::shared()->lookup(QStringLiteral("https://example.com/"));
    QVERIFY(page.has_value());
    QCOMPARE(page->content, QStringLiteral("C"));
}

QTEST_GUILESS_MAIN(TestPageCache)
#include "tst_pagecache.moc"

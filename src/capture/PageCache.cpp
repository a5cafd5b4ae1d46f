#include "capture/PageCache.h"

#include "platform/DataFiles.h"

#include <QFile>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

namespace tallowick {

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr char kLookup[] = "SELECT title, content FROM pages WHERE url=? LIMIT 1";

// A file this program creates in the data folder is its owner's alone; one that exists already
// belongs to the writer and keeps its mode.
void createPrivateFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

std::optional<QString> columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

} // namespace

sqlite3 *openPageDatabase(const QString &path)
{
    createPrivateFile(path);
    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) != SQLITE_OK) {
        if (db)
            sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

const std::shared_ptr<PageCache> &PageCache::shared()
{
    static const auto instance = std::make_shared<PageCache>(dataFolder() + QStringLiteral("/pages.sqlite"));
    return instance;
}

PageCache::PageCache(const QString &path) : m_db(openPageDatabase(path))
{
    if (!m_db)
        return;
    // Write-ahead logging lets this reader read while the writer writes; a database that
    // refuses either setting is still read.
    for (const char *pragma : {"PRAGMA journal_mode=WAL;", "PRAGMA synchronous=NORMAL;"}) {
        try {
            exec(pragma);
        } catch (const PageCacheError &) {
        }
    }
}

PageCache::~PageCache()
{
    sqlite3_close(m_db);
}

void PageCache::exec(const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return;
    const QString text = message ? QString::fromUtf8(message) : QStringLiteral("unknown");
    sqlite3_free(message);
    throw PageCacheError(text);
}

std::optional<PageCache::Page> PageCache::lookup(const QString &url) const
{
    if (!m_db)
        return std::nullopt;
    sqlite3_stmt *statement = nullptr;
    // Fails while the writer has not made the table yet.
    if (sqlite3_prepare_v2(m_db, kLookup, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::nullopt;
    }
    const QByteArray key = url.toUtf8();
    sqlite3_bind_text(statement, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    std::optional<Page> page;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        auto title = columnText(statement, 0);
        auto content = columnText(statement, 1);
        if (title && content)
            page = Page{std::move(*title), std::move(*content)};
    }
    sqlite3_finalize(statement);
    return page;
}

} // namespace tallowick

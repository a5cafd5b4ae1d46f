#pragma once

#include "platform/Errors.h"

#include <QString>

#include <memory>
#include <optional>

struct sqlite3;

namespace tallowick {

// A failed statement on the page cache connection, with SQLite's message.
class PageCacheError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// Reads web pages that another program keeps in "pages.sqlite" in the data folder. This program
// never writes rows: it only looks pages up by their exact URL.
class PageCache {
public:
    struct Page {
        QString title;
        QString content;
    };

    // The one instance over the data folder's "pages.sqlite", made on first use; lookups still
    // running on worker threads share it.
    static const std::shared_ptr<PageCache> &shared();

    // Opens (creating if need be) the database file. A file that cannot be opened leaves a cache
    // that finds nothing.
    explicit PageCache(const QString &path);
    ~PageCache();
    PageCache(const PageCache &) = delete;
    PageCache &operator=(const PageCache &) = delete;

    bool isOpen() const { return m_db != nullptr; }

    // The page stored for exactly this URL. Never fails: a missing table, a database locked for
    // longer than the busy time-out, or a row whose title or content is NULL answer nothing.
    std::optional<Page> lookup(const QString &url) const;

private:
    // Runs one of the fixed statements of this class; throws PageCacheError.
    void exec(const char *sql);

    sqlite3 *m_db = nullptr;
};

// The connection for the page cache at path (read-write, created when missing, serialized),
// with a 5 s busy time-out; nothing when the file cannot be opened.
sqlite3 *openPageDatabase(const QString &path);

} // namespace tallowick

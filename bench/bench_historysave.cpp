// What saving the clipboard history costs the main loop, and how soon one small copy reaches the
// disk: the longest time the loop is kept from a 10 ms timer from the copy until its save is on
// disk, and that time to disk, over ten copies into (a) a history of 100 small clips, (b) the same
// with a clip whose text, taken from its HTML, is 40 MB, and (c) history (a) while another writer
// syncs the same disk without pause. The data folder is on the disk of the working folder.
// A probe that prints its figures, not a Google Benchmark program: each copy needs the real event
// loop running until its file is written.
#include "LargeHistory.h"
#include "capture/ClipTestSupport.h"
#include "capture/ClipboardStore.h"
#include "platform/Text.h"
#include "support/LoopMonitor.h"
#include "support/TestFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace tallowick;
using namespace std::chrono_literals;

namespace {

// Keeps the disk busy: four threads each write 16 MB and sync them, again and again.
class SyncingWriter {
public:
    explicit SyncingWriter(const QString &path)
    {
        for (int i = 0; i < 4; ++i)
            m_threads.emplace_back([this, path, i] { run(path + QString::number(i)); });
    }
    ~SyncingWriter()
    {
        m_stop = true;
        for (std::thread &thread : m_threads)
            thread.join();
    }

private:
    void run(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(16 * 1024 * 1024, 'w');
        while (!m_stop) {
            file.seek(0);
            file.write(block);
            file.flush();
            fdatasync(file.handle());
        }
        file.remove();
    }

    std::atomic<bool> m_stop = false;
    std::vector<std::thread> m_threads;
};

// The file's identity and time of change; a save replaces the file, so either moves.
struct Stamp {
    ino_t inode = 0;
    qint64 modifiedNs = 0;
    bool operator==(const Stamp &) const = default;
};

Stamp stampOf(const QString &path)
{
    struct stat info {};
    if (stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {info.st_ino, qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Runs the loop until the file changes from before, or 30 s pass; the time it took in ms.
double msUntilChanged(const QString &path, const Stamp &before, const QElapsedTimer &since)
{
    while (stampOf(path) == before && since.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
    return double(since.nsecsElapsed()) / 1e6;
}

// Runs the loop until the file has not changed for a second: earlier saves are all written.
void settle(const QString &path)
{
    QElapsedTimer quiet;
    quiet.start();
    Stamp last = stampOf(path);
    while (quiet.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
        if (const Stamp now = stampOf(path); !(now == last)) {
            last = now;
            quiet.restart();
        }
    }
}

ClipItem textClip(const QString &text, const QList<ClipFlavor> &flavors = {})
{
    ClipItem clip = test::makeClip(ClipItem::ContentType::text, flavors);
    clip.content = text;
    return clip;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void measure(const char *name, bool largeText, bool ioLoad)
{
    test::useCleanTestFolders();
    ClipboardStore store;
    for (int i = 0; i < 100; ++i)
        store.add(textClip(QStringLiteral("small clip %1").arg(i)));
    if (largeText) {
        const QString html = text::uuidText(QUuid::createUuid()) + QStringLiteral(".html");
        store.add(textClip(bench::longText(40 * bench::kMB, true),
                           {test::fileFlavor(QStringLiteral("public.html"), "<p>page</p>", html)}));
    }
    const QString path = ClipboardStore::itemsFilePath();
    settle(path);
    std::unique_ptr<SyncingWriter> writer;
    if (ioLoad)
        writer = std::make_unique<SyncingWriter>(QDir(dataFolder()).filePath(QStringLiteral("../io-load")));

    std::vector<double> toDisk;
    std::vector<double> longestWait;
    for (int copy = 0; copy < 10; ++copy) {
        settle(path);
        const Stamp before = stampOf(path);
        test::LoopMonitor loop;
        QElapsedTimer since;
        since.start();
        store.add(textClip(QStringLiteral("copy %1").arg(copy)));
        toDisk.push_back(msUntilChanged(path, before, since));
        longestWait.push_back(double(loop.longestGapMs()));
    }
    std::printf("%-44s time to disk median %7.1f ms, max %7.1f ms; longest loop wait median %6.1f ms, max %6.1f ms\n",
                name, median(toDisk), *std::max_element(toDisk.begin(), toDisk.end()), median(longestWait),
                *std::max_element(longestWait.begin(), longestWait.end()));
}

} // namespace

int main(int argc, char **argv)
{
    // The folders go on the disk of the working folder, where a sync waits for the disk.
    const QTemporaryDir disk(QDir::currentPath() + QStringLiteral("/bench-historysave-XXXXXX"));
    qputenv("TMPDIR", disk.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    measure("(a) 100 small clips", false, false);
    measure("(b) 100 small clips and 40 MB of HTML text", true, false);
    measure("(c) 100 small clips, another writer syncing", false, true);
    return 0;
}

#include "capture/PasteboardWatcher.h"

#include "capture/ClipFiles.h"
#include "capture/ClipFoldKey.h"
#include "capture/ClipboardStore.h"
#include "capture/FlavorBackedMembers.h"
#include "platform/DataFiles.h"
#include "platform/HttpSession.h"
#include "platform/Logging.h"
#include "platform/MemoryRelease.h"
#include "platform/OffThread.h"
#include "platform/PasteboardTypes.h"
#include "platform/RichText.h"
#include "platform/Text.h"
#include "platform/TypeRegistry.h"
#include "platform/Urls.h"
#include "platform/UserFiles.h"

#include <QFileInfo>
#include <QPointer>
#include <QUuid>

namespace tallowick {

namespace {

using Kind = ClipItem::ContentType;

// The start of the year 1 (Julian calendar) in seconds since the reference date: older than
// any real clip.
constexpr double kDistantPast = -63114076800.0;

std::optional<QString> stringFor(const PasteboardItem &item, const QString &type)
{
    const auto data = item.data(type);
    return data ? text::decodeUtf8Strict(*data) : std::nullopt;
}

std::optional<QUrl> urlFor(const PasteboardItem &item, const QString &type)
{
    const auto string = stringFor(item, type);
    return string ? parseUrl(*string) : std::nullopt;
}

QString absoluteString(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

// Password managers mark a copied secret this way; the desktop's clipboard managers keep no
// copy of it, and neither does the history.
bool isConcealed(const PasteboardItem &item)
{
    return item.data(QStringLiteral("x-kde-passwordManagerHint")) == QByteArray("secret");
}

// Small representations stay inline; larger ones go to a file of their own in the clips folder,
// named by a new UUID. A flavour whose file cannot be written stays inline rather than point to
// a file that does not exist.
ClipFlavor::Storage storeFlavor(const QString &uti, const QByteArray &data)
{
    if (data.size() <= PasteboardWatcher::maxInlineFlavorBytes)
        return data;
    if (const std::optional<QUrl> file = writeNewClipFile(uti, data, "a flavour"))
        return *file;
    return data;
}

// A file or image-file clip comes only from a file list that the clipboard offers, never from
// copied text that spells a file URL: only a deliberate copy of files makes the program read one.
bool classifyFileURL(const PasteboardItem &item, ClipItem &clip)
{
    const auto url = urlFor(item, uti::fileURL);
    if (!url || !url->isLocalFile())
        return false;
    clip.filePath = url->toLocalFile();
    clip.content = absoluteString(*url);
    if (isImageFileURL(*url)) {
        clip.type = Kind::image;
        clip.imageData = readRegularFile(*clip.filePath, PasteboardWatcher::maxImageFileBytes);
    } else {
        clip.type = Kind::file;
    }
    return true;
}

bool classifyImageBytes(const PasteboardItem &item, ClipItem &clip)
{
    for (const QLatin1StringView type : {uti::tiff, uti::png, uti::jpeg, uti::heic}) {
        if (auto data = item.data(type)) {
            clip.type = Kind::image;
            clip.imageData = std::move(data);
            return true;
        }
    }
    return false;
}

bool classifyURL(const PasteboardItem &item, ClipItem &clip)
{
    const auto url = urlFor(item, uti::url);
    if (!url || url->isLocalFile())
        return false;
    clip.type = Kind::url;
    clip.content = absoluteString(*url);
    return true;
}

bool classifyRichText(const PasteboardItem &item, ClipItem &clip)
{
    if (const auto html = item.data(uti::html)) {
        clip.type = Kind::text;
        clip.content = RichText::htmlDocumentText(*html);
        if (!clip.content)
            clip.content = text::decodeUtf8Strict(*html);
        return true;
    }
    if (const auto rtf = item.data(uti::rtf)) {
        if (auto plain = RichText::rtfToPlainText(*rtf)) {
            clip.type = Kind::text;
            clip.content = std::move(plain);
            return true;
        }
    }
    return false;
}

// Plain text that is a web address becomes a link; any other text, "file:" URLs included,
// stays text as it came. Returns whether the content is the plain-text flavour's text.
bool classifyPlainText(const PasteboardItem &item, ClipItem &clip)
{
    const auto string = stringFor(item, uti::plainText);
    if (!string)
        return false;
    const auto url = parseUrl(text::trimmed(*string));
    if (url && isWebURL(*url)) {
        clip.type = Kind::url;
        clip.content = absoluteString(*url);
        return false;
    }
    clip.type = Kind::text;
    clip.content = string;
    return true;
}

// The first rule that applies sets the kind; when none does, the clip stays "other" and only
// its flavours carry it. Returns whether the content is the plain-text flavour's text.
bool classify(const PasteboardItem &item, ClipItem &clip)
{
    if (classifyFileURL(item, clip) || classifyImageBytes(item, clip) || classifyURL(item, clip)
        || classifyRichText(item, clip))
        return false;
    return classifyPlainText(item, clip);
}

// The flavour files just written hold the members taken from the same bytes: the image bytes are
// left in theirs, and content that is the plain-text flavour's text is marked so, with nothing
// read back. Content taken from that text is not decoded a second time to be compared.
void tieMembersToFlavorFiles(const PasteboardItem &item, ClipItem &clip, bool contentIsPlainText)
{
    if (const ClipFlavor *image = imageBackingFlavor(clip); image && clip.imageData)
        clip.imageData = ImageBytes::inFlavorFile(std::get<QUrl>(image->bytes), image->approxSize);
    if (clip.content && textBackingFlavor(clip))
        clip.contentInFlavorFile = contentIsPlainText || stringFor(item, uti::plainText) == clip.content;
}

// Reading a file, writing flavour files and converting rich text (the importer takes
// milliseconds over a few kilobytes of nested HTML) may take longer than a frame; the rest of a
// small item does not.
bool isQuickToMake(const PasteboardItem &item)
{
    qsizetype bytes = 0;
    for (const PasteboardRepresentation &representation : item.representations) {
        if (representation.type == uti::fileURL || representation.type == uti::html || representation.type == uti::rtf)
            return false;
        bytes += representation.data.size();
    }
    return bytes <= PasteboardWatcher::maxQuickItemBytes;
}

} // namespace

PasteboardWatcher::PasteboardWatcher(Pasteboard &pasteboard, ClipboardStore &store,
                                     SourceNameProvider sourceName, QObject *parent)
    : QObject(parent), m_pasteboard(pasteboard), m_store(store), m_sourceName(std::move(sourceName)),
      m_lastChangeCount(pasteboard.changeCount())
{
    connect(&m_timer, &QTimer::timeout, this, &PasteboardWatcher::tick);
}

void PasteboardWatcher::start()
{
    m_lastChangeCount = m_pasteboard.changeCount();
    if (!m_pasteboard.reportsChanges()) {
        m_timer.start(pollIntervalMs);
        return;
    }
    m_pasteboard.setChangeHandler([watcher = QPointer<PasteboardWatcher>(this)] {
        if (watcher)
            watcher->tick();
    });
    m_listening = true;
}

void PasteboardWatcher::stop()
{
    m_timer.stop();
    if (m_listening)
        m_pasteboard.setChangeHandler({});
    m_listening = false;
}

bool PasteboardWatcher::isRunning() const
{
    return m_listening || m_timer.isActive();
}

void PasteboardWatcher::tick()
{
    const qint64 changeCount = m_pasteboard.changeCount();
    if (changeCount == m_lastChangeCount)
        return;
    m_lastChangeCount = changeCount;
    const auto item = m_pasteboard.firstItem();
    if (!item)
        return;
    if (isConcealed(*item)) {
        qCInfo(lcClipboard) << "Skipped a concealed copy";
        return;
    }
    const auto sourceApp = m_sourceName ? m_sourceName() : std::nullopt;
    if (m_waiting.empty() && isQuickToMake(*item)) {
        m_store.add(makeClipItem(*item, sourceApp));
        return;
    }
    m_waiting.push_back({*item, sourceApp});
    if (m_waiting.size() == 1)
        recordWaiting(this);
}

QCoro::Task<> PasteboardWatcher::recordWaiting(QPointer<PasteboardWatcher> watcher)
{
    while (watcher && !watcher->m_waiting.empty()) {
        auto make = [copy = watcher->m_waiting.front()](const CancelFlag &) {
            ClipItem clip = makeClipItem(copy.item, copy.sourceApp);
            // Converting the rich text of a large copy may go through far more memory than its clip keeps.
            releaseFreedMemory();
            return clip;
        };
        std::optional<ClipItem> clip;
        try {
            clip = co_await runOffThread(std::move(make), CancelToken());
        } catch (const std::exception &error) {
            qCWarning(lcClipboard) << "A copy was not recorded:" << error.what();
        }
        if (!watcher)
            co_return;
        watcher->m_waiting.pop_front();
        if (clip)
            watcher->m_store.add(std::move(*clip));
    }
}

ClipItem PasteboardWatcher::makeClipItem(const PasteboardItem &item, const std::optional<QString> &sourceApp)
{
    ClipItem clip;
    clip.id = QUuid::createUuid();
    clip.createdAt = kDistantPast;
    clip.lastUsedAt = kDistantPast;
    clip.sourceApp = sourceApp;
    for (const PasteboardRepresentation &representation : item.representations) {
        clip.flavors.append({representation.type, storeFlavor(representation.type, representation.data),
                             representation.data.size()});
    }
    const bool contentIsPlainText = classify(item, clip);
    clip.foldKey = clipFoldKey(clip);
    tieMembersToFlavorFiles(item, clip, contentIsPlainText);
    return withLongTextInFile(std::move(clip));
}

// Any extension the type registry knows as image data. This differs on purpose from the request
// messages, which take only five extensions of a link for an image.
bool isImageFileURL(const QUrl &url)
{
    const QString extension = QFileInfo(url.path()).suffix().toLower();
    const auto type = TypeRegistry::typeForFileExtension(extension);
    return type && TypeRegistry::conformsToData(*type) && TypeRegistry::conformsToImage(*type);
}

} // namespace tallowick

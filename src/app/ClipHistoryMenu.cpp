#include "app/ClipHistoryMenu.h"

#include "panel/ClipIcons.h"
#include "panel/DisplayText.h"
#include "panel/SymbolImages.h"
#include "panel/ToolTipText.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <array>
#include <cmath>

namespace tallowick {

namespace {

constexpr int kThumbnailSide = 24;

struct Group {
    const char *title;
    ClipItem::ContentType type;
};

const std::array<Group, 5> kGroups = {{
    {"URLs", ClipItem::ContentType::url},
    {"Text", ClipItem::ContentType::text},
    {"Images", ClipItem::ContentType::image},
    {"Files", ClipItem::ContentType::file},
    {"Other", ClipItem::ContentType::other},
}};

// The box to decode into: 24 × 24 points in device pixels.
QSize decodeBox()
{
    const int side = int(std::ceil(kThumbnailSide * qGuiApp->devicePixelRatio()));
    return {side, side};
}

// A picture that is too large for the box was decoded to its device pixels, so that it stays sharp
// on a screen with a pixel ratio above 1; the icon fits it into the size the menu asks for.
QIcon thumbnailIcon(const QImage &image)
{
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

// A menu shows "&" as a mnemonic and a tab as the start of the shortcut column.
QString actionText(const QString &title)
{
    QString text = title;
    text.replace(u'&', QStringLiteral("&&"));
    text.replace(u'\t', QStringLiteral("\u21E5"));
    return text;
}

// Makes a clip's tooltip from the clip when the submenu is about to show it: wrapping and dating
// every clip on each opening would cost more than the rest of the menu. The submenu's own handling
// of the tooltip event then shows it.
class ClipToolTips : public QObject {
public:
    ClipToolTips(QMenu *submenu, const QList<ClipItem> &items)
        : QObject(submenu)
        , m_items(items)
    {
        submenu->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        QAction *hovered = static_cast<QMenu *>(watched)->actionAt(static_cast<QHelpEvent *>(event)->pos());
        if (!hovered)
            return false;
        const int storeIndex = hovered->data().toInt();
        if (storeIndex >= 0 && storeIndex < m_items.size())
            hovered->setToolTip(wrappedToolTip(clipMenuToolTip(m_items[storeIndex])));
        return false;
    }

private:
    const QList<ClipItem> m_items;
};

} // namespace

ClipThumbnails::ClipThumbnails(QObject *parent)
    : QObject(parent)
{
}

QIcon ClipThumbnails::known(const ClipItem &clip) const
{
    if (!clip.imageData)
        return {};
    const auto found = m_entries.constFind(clip.id);
    if (found != m_entries.cend() && found->bytes.sharesStorageWith(*clip.imageData))
        return found->icon;
    return {};
}

QIcon ClipThumbnails::thumbnail(const ClipItem &clip)
{
    if (!clip.imageData)
        return {};
    if (const QIcon icon = known(clip); !icon.isNull())
        return icon;
    // A file is read and decoded on a worker thread only.
    if (clip.imageData->flavorFile())
        return {};
    const QIcon icon = thumbnailIcon(decodedThumbnail(*clip.imageData->read(), decodeBox()));
    m_entries.insert(clip.id, Entry{*clip.imageData, icon});
    return icon;
}

void ClipThumbnails::prefetch(const QList<ClipItem> &clips)
{
    QSet<QUuid> present;
    for (const ClipItem &clip : clips)
        present.insert(clip.id);
    m_entries.removeIf([&present](const auto &entry) { return !present.contains(entry.key()); });
    m_pending.removeIf([&present](const auto &entry) { return !present.contains(entry.key()); });

    const QSize box = decodeBox();
    for (const ClipItem &clip : clips) {
        if (!clip.imageData)
            continue;
        const ImageBytes &bytes = *clip.imageData;
        const auto known = m_entries.constFind(clip.id);
        const auto pending = m_pending.constFind(clip.id);
        if ((known != m_entries.cend() && known->bytes.sharesStorageWith(bytes))
            || (pending != m_pending.cend() && pending->sharesStorageWith(bytes)))
            continue;
        m_pending.insert(clip.id, bytes);
        QPointer<ClipThumbnails> self(this);
        QThreadPool::globalInstance()->start([self, id = clip.id, bytes, box] {
            const QImage image = decodedThumbnail(bytes.read().value_or(QByteArray()), box);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, id, bytes, image] {
                    if (self)
                        self->decoded(id, bytes, image);
                },
                Qt::QueuedConnection);
        });
    }
}

// Kept only while the clip still holds those bytes: the history may have changed meanwhile.
void ClipThumbnails::decoded(const QUuid &id, const ImageBytes &bytes, const QImage &image)
{
    const auto pending = m_pending.constFind(id);
    if (pending == m_pending.cend() || !pending->sharesStorageWith(bytes))
        return;
    m_pending.erase(pending);
    const auto known = m_entries.constFind(id);
    if (known == m_entries.cend() || !known->bytes.sharesStorageWith(bytes))
        m_entries.insert(id, Entry{bytes, thumbnailIcon(image)});
}

void appendClipboardHistoryItems(QMenu *menu, QObject *owner, const QList<ClipItem> &items,
                                 ClipThumbnails &thumbnails, const std::function<void(const QUuid &clipId)> &onChoose)
{
    auto *header = new QAction(QStringLiteral("CLIPBOARD HISTORY"), owner);
    header->setEnabled(false);
    QFont font = menu->font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 11 / 13); // the small size beside the menu's own
    font.setWeight(QFont::DemiBold);
    header->setFont(font);
    menu->addAction(header);

    if (items.isEmpty()) {
        auto *none = new QAction(QStringLiteral("No clips yet"), owner);
        none->setEnabled(false);
        menu->addAction(none);
        return;
    }

    for (const Group &group : kGroups) {
        QMenu *submenu = nullptr;
        int position = 0;
        for (int storeIndex = 0; storeIndex < items.size(); ++storeIndex) {
            const ClipItem &clip = items[storeIndex];
            if (clip.type != group.type)
                continue;
            if (!submenu) {
                submenu = new QMenu(QString::fromLatin1(group.title), menu);
                submenu->setToolTipsVisible(true);
                new ClipToolTips(submenu, items);
                menu->addMenu(submenu);
            }
            QIcon icon = clip.type == ClipItem::ContentType::image ? thumbnails.thumbnail(clip) : QIcon();
            if (icon.isNull())
                icon = symbolImage(clipSymbolName(clip.type));
            auto *action = new QAction(icon, actionText(clipMenuTitle(clip, position++)), owner);
            action->setData(storeIndex);
            QObject::connect(action, &QAction::triggered, owner, [onChoose, id = clip.id] { onChoose(id); });
            submenu->addAction(action);
        }
    }
}

} // namespace tallowick

#include "capture/ClipFiles.h"

#include "platform/DataFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tallowick {

QString clipsFolder()
{
    return QDir::cleanPath(dataFolder() + QStringLiteral("/Clips"));
}

std::optional<QString> resolvedClipFile(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString folder = QFileInfo(clipsFolder()).canonicalFilePath();
    const QFileInfo info(url.toLocalFile());
    const QString path = info.canonicalFilePath();
    if (folder.isEmpty() || path.isEmpty() || !info.isFile() || !path.startsWith(folder + QLatin1Char('/')))
        return std::nullopt;
    return path;
}

std::optional<QByteArray> readFlavorBytes(const ClipFlavor &flavor)
{
    if (const auto *data = std::get_if<QByteArray>(&flavor.bytes))
        return *data;
    const auto path = resolvedClipFile(std::get<QUrl>(flavor.bytes));
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace tallowick

/*
 * Builders for the panel tests' inputs. Each clip helper starts from clipOf, which gives a fresh
 * random id so two clips with equal content still count as different, and then fills only the
 * field its type uses. pngBytes gives PNG bytes of a filled picture, and turnOf gives a chat turn.
 */
#pragma once

#include "capture/ClipItem.h"
#include "capture/TextUtilities.h"
#include "chat/ChatTurn.h"

#include <QImage>
#include <QUuid>

#include <optional>

namespace tallowick::test {

inline ClipItem clipOf(ClipItem::ContentType type)
{
    ClipItem clip;
    clip.id = QUuid::createUuid();
    clip.type = type;
    return clip;
}

inline ClipItem textClip(const QString &text, ClipItem::ContentType type = ClipItem::ContentType::text)
{
    ClipItem clip = clipOf(type);
    clip.content = text;
    return clip;
}

inline ClipItem imageClip(std::optional<QByteArray> bytes)
{
    ClipItem clip = clipOf(ClipItem::ContentType::image);
    clip.imageData = std::move(bytes);
    return clip;
}

inline ClipItem fileClip(std::optional<QString> path)
{
    ClipItem clip = clipOf(ClipItem::ContentType::file);
    clip.filePath = std::move(path);
    return clip;
}

inline QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // value() unwraps pngData's optional, so a failed encoding throws rather than yielding empty
    // bytes.
    return pngData(image).value();
}

inline ChatTurn turnOf(ChatTurn::Who who, const QString &text, double at = 0)
{
    return ChatTurn{who, text, at};
}

} // namespace tallowick::test

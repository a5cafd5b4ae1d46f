#pragma once

#include "capture/ClipTestSupport.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QList>
#include <QRandomGenerator>

#include <functional>

namespace tallowick::bench {

// A 1920x1080 screenshot, different for every n.
inline QImage screenshot(int n)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(236, 236, 236));
    QPainter painter(&image);
    painter.fillRect(0, 0, 1920, 28, QColor(40, 40, 48));
    painter.fillRect(60 + n % 500, 120, 900, 600, QColor(255, 255, 255));
    painter.fillRect(1000, 200 + n % 300, 700, 400, QColor(30, 110, 200));
    painter.end();
    return image;
}

// The screenshot as TIFF.
inline QByteArray screenshotTiff(int n)
{
    return test::encoded(screenshot(n), "TIFF");
}

// The screenshot as PNG with a photo in it: about what a screenshot of a real screen compresses to.
inline QByteArray screenshotPng(int n)
{
    QImage image = screenshot(n);
    for (int y = 300; y < 700; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 200; x < 800; ++x)
            line[x] = 0xff000000u | (QRandomGenerator::global()->generate() & 0x3f3f3fu) | 0x404040u;
    }
    return test::pngBytes(image);
}

// A full history, newest first: 100 clips, every fifth of them (20 in all) an image clip of
// screenshot(n), the others made by other(n).
inline QList<ClipItem> historyWithScreenshots(const std::function<QByteArray(int)> &screenshot,
                                              const std::function<ClipItem(int)> &other)
{
    QList<ClipItem> made;
    for (int i = 0; i < 100; ++i) {
        if (i % 5 == 2) {
            ClipItem clip = test::makeClip(ClipItem::ContentType::image);
            clip.imageData = screenshot(i);
            made.append(clip);
        } else {
            made.append(other(i));
        }
    }
    return made;
}

} // namespace tallowick::bench

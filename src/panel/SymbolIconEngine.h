#pragma once

#include <QIconEngine>
#include <QString>

namespace tallowick {

// Paints one of our symbols in the colour the application palette gives its mode at the moment
// of painting, at whatever size and pixel ratio it is asked for.
class SymbolIconEngine final : public QIconEngine {
public:
    enum class Outline { none, rim };

    SymbolIconEngine(QString symbolName, Outline outline);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override;

private:
    QImage render(QSize pixelSize, QIcon::Mode mode) const;

    QString m_symbolName;
    Outline m_outline;
};

} // namespace tallowick

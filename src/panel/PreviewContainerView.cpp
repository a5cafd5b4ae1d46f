#include "panel/PreviewContainerView.h"

#include "panel/NonFirstResponderTextView.h"
#include "panel/PanelFonts.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

namespace tallowick {

namespace {
// Several screens of the preview; laying out a piece costs well under a millisecond.
constexpr qsizetype kPieceLength = 4096;

// Where the piece from `from` ends: never inside a surrogate pair or between CR and LF, which the
// document would otherwise read as two characters or two line breaks.
qsizetype pieceEnd(const QString &text, qsizetype from)
{
    qsizetype end = std::min(from + kPieceLength, text.size());
    if (end < text.size() && (text[end - 1].isHighSurrogate() || (text[end - 1] == u'\r' && text[end] == u'\n')))
        ++end;
    return end;
}
} // namespace

PreviewContainerView::PreviewContainerView(const PromptPanelSizeStore::Metrics &ui, QWidget *parent)
    : QWidget(parent)
    , m_headerRow(new QHBoxLayout)
    , m_headerLabel(new QLabel(this))
    , m_textView(new NonFirstResponderTextView(this))
{
    setFocusPolicy(Qt::NoFocus);

    m_headerLabel->setTextFormat(Qt::PlainText);
    m_headerLabel->setFont(semiboldPixelFont(m_headerLabel->font(), ui.previewHeaderFontSize));
    m_headerRow->setContentsMargins(8, 8, 8, 0);
    m_headerRow->setSpacing(8);
    m_headerRow->addWidget(m_headerLabel);
    m_headerRow->addStretch();

    m_textView->setFont(pixelFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), ui.previewBodyFontSize));
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->document()->setDocumentMargin(6);
    m_textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->document()->setUndoRedoEnabled(false);
    m_textView->viewport()->setAutoFillBackground(false);
    // A preview cut short to stay off its list gets less than the scroll area asks for: the view
    // still fits the frame, down to one line of text.
    m_textView->setMinimumHeight(textHeightForLines(1));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addLayout(m_headerRow);
    layout->addWidget(m_textView);

    QScrollBar *bar = m_textView->verticalScrollBar();
    // Only the user's scrolling loads more: a piece fills many screens.
    connect(bar, &QScrollBar::valueChanged, this, &PreviewContainerView::loadMoreWhenNearTheEnd);
}

void PreviewContainerView::show(const QString &header, const QString &text)
{
    m_headerLabel->setText(header);
    if (text == m_text && m_loaded > 0)
        return;
    m_text = text;
    m_loaded = pieceEnd(text, 0);
    m_textView->setPlainText(text.left(m_loaded));
}

int PreviewContainerView::heightForLines(int lines) const
{
    return m_headerRow->sizeHint().height() + layout()->spacing() + textHeightForLines(lines);
}

int PreviewContainerView::textHeightForLines(int lines) const
{
    // Laid out as the view lays out its text, which rounds each line up to whole pixels.
    QTextLayout layout(QStringLiteral("x"), m_textView->font());
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return 2 * qCeil(m_textView->document()->documentMargin()) + lines * qCeil(line.height());
}

void PreviewContainerView::loadMoreWhenNearTheEnd()
{
    QScrollBar *bar = m_textView->verticalScrollBar();
    if (m_loaded >= m_text.size() || bar->maximum() == 0 || bar->value() < bar->maximum() - bar->pageStep())
        return;
    const qsizetype end = pieceEnd(m_text, m_loaded);
    QTextCursor atEnd(m_textView->document());
    atEnd.movePosition(QTextCursor::End);
    atEnd.insertText(m_text.mid(m_loaded, end - m_loaded));
    m_loaded = end;
}

} // namespace tallowick

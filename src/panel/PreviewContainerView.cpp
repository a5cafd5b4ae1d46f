#include "panel/PreviewContainerView.h"

#include "panel/NonFirstResponderTextView.h"
#include "panel/PanelFonts.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tallowick {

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
    m_textView->viewport()->setAutoFillBackground(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addLayout(m_headerRow);
    layout->addWidget(m_textView);
}

void PreviewContainerView::show(const QString &header, const QString &text)
{
    m_headerLabel->setText(header);
    if (m_textView->toPlainText() != text)
        m_textView->setPlainText(text);
}

} // namespace tallowick

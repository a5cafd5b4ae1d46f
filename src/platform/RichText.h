#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tallowick::RichText {

// The plain text of an HTML document given as UTF-8; nothing when the bytes are not UTF-8.
// Nothing the document refers to (style sheets, images) is loaded.
std::optional<QString> htmlDocumentText(const QByteArray &utf8Html);

// The HTML document as RTF and as the plain text it displays, list markers included, from one
// import: the paste offers both forms of one answer.
struct RtfAndText {
    QByteArray rtf;
    QString text;
};

// The import in two steps, so that outside HTML can be bounded apart from its import; neither
// needs the GUI thread. importableHtml: the HTML within the bounds the importer copes with, with
// the first number of each of its lists, or nothing when the text cannot be encoded as UTF-8
// without loss.
struct ImportableHtml {
    QString html;
    QList<int> listStarts; // in the order of the lists' first items
};
std::optional<ImportableHtml> importableHtml(const QString &html);
// The plain text of bounded HTML, and the RTF and plain text of HTML that importableHtml gave.
QString importedText(const QString &importable);
RtfAndText importedRtfAndText(const ImportableHtml &importable);

// The plain text of an RTF document; nothing when the bytes are not RTF.
std::optional<QString> rtfToPlainText(const QByteArray &rtf);

} // namespace tallowick::RichText

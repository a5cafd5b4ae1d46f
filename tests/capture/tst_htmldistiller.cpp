/*
 * Tests the HTML distiller, which turns a page into mini-HTML or Markdown text within a character
 * limit. Data-driven rows pair pages with their exact expected output, first for both formats and
 * then for the limit and how it cuts at whole characters. Other tests check four things: that
 * HTMLDistiller::clean matches a slow reference that reparses each container, that very deep pages
 * render on a small stack, that cutting while rendering gives the same text as rendering whole and
 * then cutting, and that hostile nesting stops at the limit. A last test checks that a set
 * CancelFlag makes clean, render and distill throw CancelledError.
 */
#include "capture/HTMLDistiller.h"

#include "platform/Errors.h"
#include "platform/Text.h"
#include "support/SmallStack.h"

#include <QTest>

#include <vector>

using namespace tallowick;
using html::Node;

// Registers the enum so QTest::addColumn<DistillFormat> and QFETCH can hold it in a row's data.
Q_DECLARE_METATYPE(DistillFormat)

namespace {

// Cleaning as its steps read, each div and span in turn replaced by the body of a page parsed from
// its inner HTML: quadratic in the nesting depth, kept here as the reference that the cleaning of
// the program must agree with.
struct ReferenceClean {
    // The page after every cleaning step; its nodes include bodies taken from the documents in
    // parsedContainers.
    html::Document document;
    // Lives in the same struct as document, so returning a ReferenceClean by value keeps the moved
    // bodies alive as long as the cleaned page that holds them.
    std::vector<html::Document> parsedContainers; // own the bodies moved into document
};

// Starts at the parent, so the node's own tag is not checked. It climbs until parent() is null, so
// a span anywhere under code or pre counts, however deep.
bool hasCodeOrPreAncestor(const Node *node)
{
    for (const Node *ancestor = node->parent(); ancestor; ancestor = ancestor->parent()) {
        if (ancestor->tagName() == u"code" || ancestor->tagName() == u"pre")
            return true;
    }
    return false;
}

// Applies the steps in a fixed order: drop embedded and interactive elements, then hidden ones,
// then those hidden by inline style, and only then flatten containers. This way, removed content
// never reaches the reparsed inner HTML.
ReferenceClean referenceClean(const QString &page)
{
    ReferenceClean result{html::Document::parse(page), {}};
    const Node *root = result.document.root();
    // Each matching element goes with all of its content, so the text inside a form or noscript
    // never appears in the output.
    html::removeAll(root->select(u"script,style,noscript,template,svg,iframe,video,form,button,input,select,textarea"));
    html::removeAll(root->select(u"[hidden], [aria-hidden=true]"));
    for (Node *element : root->select(u"*")) {
        // The style is lower-cased and searched for the literal text, so "COLOR:red;DISPLAY:NONE"
        // matches while "display: none", with its space, does not. This is why the "style matched
        // lower-cased and literally" row keeps only "b".
        const QString style = element->attribute(u"style").toLower();
        if (style.contains(u"display:none") || style.contains(u"visibility:hidden"))
            element->remove();
    }
    // Visits each div and span in turn. Each one's inner HTML is parsed again as a whole page, and
    // that page's body takes the element's place, so the container's tag disappears but its
    // content stays.
    for (Node *element : root->select(u"div,span")) {
        // Highlighting spans inside code or pre stay in place, so the spans in the documentation
        // page's pre keep their own tags and text.
        if (element->tagName() == u"span" && hasCodeOrPreAncestor(element))
            continue;
        // The parsed document is stored before its body is taken, so the body belongs to a
        // document that outlives this loop.
        result.parsedContainers.push_back(html::Document::parse(element->innerHtml()));
        // Where the parsed page has no body, the element is unwrapped instead, and its children
        // stay where it was.
        if (Node *body = result.parsedContainers.back().body())
            element->replaceWith(body);
        else
            element->unwrap();
    }
    for (const Node *element : root->select(u"*")) {
        // Walks the direct children of each element and passes each text child's own text back
        // through setText.
        for (Node *child = element->firstChild(); child; child = child->nextSibling()) {
            if (child->isText())
                child->setText(child->text());
        }
    }
    // Returned by value, so the document and the parsed containers leave together.
    return result;
}

// A nesting of depth divs, each holding a text, a removed script and a span.
QString nestedPage(int depth)
{
    // All opening parts come first and all closing tags after them, so each div holds the next.
    // For depth 2, div l0 holds its text, a script, a closed span s0 and then the whole of div l1.
    QString page;
    for (int level = 0; level < depth; ++level)
        page += QStringLiteral("<div class=l%1> level %1<script>x()</script> text <span>s%1 </span>").arg(level);
    for (int level = 0; level < depth; ++level)
        page += QStringLiteral("</div>\n");
    return page;
}

// A documentation page as generators write them: navigation, hidden parts, highlighted code,
// tables, nested lists and containers of every kind.
const char *kDocumentationPage =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\"><head><meta charset=\"utf-8\"><title>API</title><style>.x{}</style></head>\n"
    "<body class=\"page\">\n"
    "<div id=\"nav\" aria-hidden=\"true\"><a href=\"/\">Home</a></div>\n"
    "<div class=\"main\">\n"
    "  <div class=\"header\"><h1 id=\"top\">The <code>fs</code> module <span class=\"badge\">stable</span></h1></div>\n"
    "  <span class=\"anchor\"><a href=\"#top\">#</a></span>\n"
    "  <div class=\"section\">\n"
    "    <p>Read a file with <code>readFile()</code>:</p>\n"
    "    <div class=\"highlight\"><pre><span class=\"k\">const</span> <span class=\"n\">fs</span> = <span class=\"n\">require</span>(<span class=\"s\">'fs'</span>);\n"
    "<span class=\"c\">// &lt;note&gt;</span></pre></div>\n"
    "    <div style=\"display:none\">secret</div><div style=\"Visibility:Hidden\">also secret</div>\n"
    "    <table class=\"params\"><thead><tr><th>Name</th><th>Type</th></tr></thead>\n"
    "      <tbody><tr><td><div>path</div></td><td><span>string</span> | <span>Buffer</span></td></tr>\n"
    "      <tr><td>options</td><td><div><span>Object</span></div></td></tr></tbody></table>\n"
    "    <ul><li><span>one</span><div> two </div></li><li>three<ul><li><div>four</div></li></ul></li></ul>\n"
    "    <blockquote><div>Stability: 2</div></blockquote>\n"
    "    <p>See <a href=\"https://example.org/a?b=1&amp;c=2\">the &quot;docs&quot;</a> <img src=\"/i.png\" alt=\"icon\"></p>\n"
    "  </div>\n"
    "  <form><input value=\"search\"><button>Go</button></form>\n"
    "</div>\n"
    "<div class=\"footer\"><span>&copy; 2024</span><noscript>enable js</noscript></div>\n"
    "<script>track()</script>\n"
    "</body></html>";

} // namespace

// Each private slot is run by QTest. A slot ending in _data fills the rows that the slot of the
// same name then reads with QFETCH.
class TestHTMLDistiller : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void distills_data();
    void distills();
    void limits_data();
    void limits();
    void cleanAgreesWithReparsingEachContainer_data();
    void cleanAgreesWithReparsingEachContainer();
    void deepPagesNeverRecurse();
    void cutRenderingEqualsRenderingThenCutting_data();
    void cutRenderingEqualsRenderingThenCutting();
    void cancelledWorkStops_data();
    void cancelledWorkStops();
    void hostilePagesCostTheirOutput_data();
    void hostilePagesCostTheirOutput();
};

void TestHTMLDistiller::distills_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<DistillFormat>("format");
    QTest::addColumn<QString>("expected");
    const auto mini = DistillFormat::miniHTML;
    const auto markdown = DistillFormat::markdown;

    QTest::newRow("empty page") << "" << mini << "";
    // Text with no markup still has its runs of white space joined into one space and is trimmed
    // at both ends.
    QTest::newRow("not html at all") << "  just some\n words  " << mini << "just some words";
    QTest::newRow("style matched lower-cased and literally")
        << "<div style=\"COLOR:red;DISPLAY:NONE\">a</div><div style=\"display: none\">b</div><p style=\"visibility:hidden\">c</p>"
        << mini << "b";
    QTest::newRow("hidden elements with their content")
        << "<div hidden><p>a</p></div><p aria-hidden=\"true\">b</p><p aria-hidden=\"false\">c</p>" << mini << "<p>c</p>";
    QTest::newRow("scripts and interactive elements")
        << "<p>a</p><script>var x = 1;</script><style>p{}</style><noscript>n</noscript><form><p>f</p></form>"
           "<button>b</button><select><option>o</option></select><textarea>t</textarea><iframe src=\"x\"></iframe>"
           "<video><p>v</p></video><svg><text>s</text></svg><p>z</p>"
        << mini << "<p>a</p>\n<p>z</p>";
    QTest::newRow("text pieces join without a space") << "<div>Hello <b>world</b></div>" << mini << "Helloworld";
    QTest::newRow("markdown keeps the space") << "<div>Hello <b>world</b></div>" << markdown << "Hello world";
    QTest::newRow("pre loses its lines") << "<pre>a\n  b</pre>" << mini << "<pre><code>a b</code></pre>";
    QTest::newRow("paragraph raw, code escaped") << "<p>1 &lt; 2</p><code>1 &lt; 2 &amp; x</code>" << mini
                                                 << "<p>1 < 2</p>\n<code>1 &lt; 2 &amp; x</code>";
    QTest::newRow("headings, also empty") << "<h1> Title </h1><h3></h3><h6>six</h6>" << mini
                                          << "<h1>Title</h1>\n<h3></h3>\n<h6>six</h6>";
    QTest::newRow("empty paragraphs vanish") << "<p> </p><p>x</p>" << mini << "<p>x</p>";
    // A link with no href becomes its bare text, and a link with an href but no text is dropped.
    // The kept href is escaped again, so &amp; and &quot; appear in the output.
    QTest::newRow("links")
        << "<a href=\"https://x.org/?a=1&amp;b=&quot;2&quot;\">X <b>y</b></a> <a>no href</a> <a href=\"/e\"></a>" << mini
        << "<a href=\"https://x.org/?a=1&amp;b=&quot;2&quot;\">X y</a>no href";
    // An image with no src is dropped. The alt text is escaped again, so its quotes and its < come
    // out as entities.
    QTest::newRow("images") << "<img src=\"a.png\" alt='A \"b\" &lt;'><img alt=\"no source\"><img src=\"c.png\">" << mini
                            << "<img src=\"a.png\" alt=\"A &quot;b&quot; &lt;\"/><img src=\"c.png\"/>";
    // The start attribute of ol is not carried over. A nested list's text is folded into its
    // parent item ("b c"), and a loose li outside any list becomes plain text.
    QTest::newRow("lists hold nested lists in their text")
        << "<ul><li>a</li><li>b <ul><li>c</li></ul></li></ul><ol start=\"3\"><li>1</li></ol><li>loose</li>" << mini
        << "<ul>\n  <li>a</li>\n  <li>b c</li>\n</ul>\n<ol>\n  <li>1</li>\n</ol>\nloose";
    QTest::newRow("quotes") << "<blockquote><p>q</p> <p>r</p></blockquote><blockquote></blockquote>" << mini
                            << "<blockquote>q r</blockquote>\n<blockquote></blockquote>";
    // The caption is dropped, and bold text inside a cell is flattened. An empty table still
    // renders its opening and closing tags.
    QTest::newRow("tables as data rows")
        << "<table><caption>c</caption><tr><th>H1</th><th>H2</th></tr><tr><td>a</td><td><b>b</b> c</td></tr></table><table></table>"
        << mini << "<table>\n  <tr><th>H1</th><th>H2</th></tr>\n  <tr><td>a</td><td>b c</td></tr>\n</table>\n<table>\n</table>";
    // " a<b " is trimmed to "a<b" and " c " to "c", and the two pieces are joined with no space.
    // The < is decoded and written raw, which gives "a<bc".
    QTest::newRow("text nodes trimmed, not escaped") << "<b> a&lt;b </b> <i> c </i>" << mini << "a<bc";
    QTest::newRow("nested containers") << "<div><div>a<script></script> b</div><span> c</span></div>" << mini << "a bc";

    // An empty heading still gives its marker, "# ", and blocks are separated by a blank line.
    QTest::newRow("markdown headings") << "<h2>Two</h2><h1></h1><p>x</p>" << markdown << "## Two\n\n# \n\nx";
    QTest::newRow("markdown blank lines") << "<p>a</p><ul></ul><ol></ol><p>b</p>" << markdown << "a\n\nb";
    // A pre becomes a fenced block even when its text holds backticks. In inline code, a backtick
    // is escaped with a backslash.
    QTest::newRow("markdown code") << "<pre>x = `1`\n y</pre><code>a`b</code>" << markdown << "```\nx = `1` y\n```\n\n`a\\`b`";
    // The item "b" takes the text of its nested list ("bcd"), and the nested list is also rendered
    // below it. The numbering restarts at 1 and ignores start="5".
    QTest::newRow("markdown lists")
        << "<ul><li>a</li><li>b<ol><li>c</li><li>d</li></ol></li></ul><ol start=\"5\"><li>x</li><li>y</li></ol>" << markdown
        << "- a\n- bcd\n1. c\n2. d\n\n1. x\n2. y";
    QTest::newRow("markdown quote") << "<blockquote>quoted \n text</blockquote><blockquote> </blockquote>x" << markdown
                                    << "> quoted text\n\nx";
    QTest::newRow("markdown links and images")
        << "<a href=\"/u\">go</a> <a>plain</a><a href=\"/e\"></a><img src=\"p.png\" alt=\"P\"><img src=\"q.png\"><img alt=\"x\">"
        << markdown << "[go](/u)plain![P](p.png)![](q.png)";
    QTest::newRow("markdown text keeps inner spaces") << "x <b>y</b> z" << markdown << "x y z";
    // The empty row is skipped, and the separator line follows the first row.
    QTest::newRow("markdown table of data cells")
        << "<table><tr><td>a</td><td>b</td></tr><tr></tr><tr><td>c</td><td>d</td></tr></table>" << markdown
        << "| a | b |\n| --- | --- |\n| c | d |";
    // A header row keeps only its th cells, so "ignored" vanishes. A table whose only row is empty
    // renders nothing.
    QTest::newRow("markdown table with header cells")
        << "<table><tr><th>H</th><td>ignored</td></tr><tr><td>v</td></tr></table><table><tr></tr></table>" << markdown
        << "| H |\n| --- |\n| v |";
    // The navigation, the hidden divs, the form, the noscript part and the scripts all vanish. The
    // nested list appears both inside "threefour" and as its own "- four" line.
    QTest::newRow("markdown page")
        << QString::fromUtf8(kDocumentationPage) << markdown
        << "# The fs module stable\n\n[#](#top)Read a file with readFile():\n\n```\nconst fs = require('fs'); // <note>\n```\n\n"
           "| Name | Type |\n| --- | --- |\n| path | string | Buffer |\n| options | Object |\n\n"
           "- one two\n- threefour\n- four\n\n> Stability: 2\n\nSee the \"docs\"\n\n© 2024";
    // In mini-HTML, the nested list appears only as text inside its parent item. The code's
    // &lt;note&gt; is escaped again, while &copy; is decoded to its character.
    QTest::newRow("mini-HTML page")
        << QString::fromUtf8(kDocumentationPage) << mini
        << "<h1>The fs module stable</h1>\n<a href=\"#top\">#</a><p>Read a file with readFile():</p>\n"
           "<pre><code>const fs = require('fs'); // &lt;note&gt;</code></pre>\n"
           "<table>\n  <tr><th>Name</th><th>Type</th></tr>\n  <tr><td>path</td><td>string | Buffer</td></tr>\n"
           "  <tr><td>options</td><td>Object</td></tr>\n</table>\n"
           "<ul>\n  <li>one two</li>\n  <li>threefour</li>\n</ul>\n<blockquote>Stability: 2</blockquote>\n"
           "<p>See the \"docs\"</p>\n© 2024";
}

void TestHTMLDistiller::distills()
{
    QFETCH(QString, page);
    QFETCH(DistillFormat, format);
    QFETCH(QString, expected);
    // Every expected output here is far shorter than 100000 characters, so none of them gets the
    // cut marker.
    QCOMPARE(HTMLDistiller::distill(page, format, 100000, false), expected);
}

void TestHTMLDistiller::limits_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<DistillFormat>("format");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<bool>("unlimited");
    QTest::addColumn<QString>("expected");
    const auto mini = DistillFormat::miniHTML;
    const auto markdown = DistillFormat::markdown;
    // Each flag is two regional-indicator code points, four UTF-16 units, yet counts as one
    // character.
    const QString flags = QStringLiteral("🇩🇪🇫🇷🇮🇹");
    // Each e followed by a combining acute accent counts as one character.
    const QString accents = QStringLiteral("e\u0301e\u0301e\u0301");

    QTest::newRow("shorter") << "<p>abc</p>" << mini << 20 << false << "<p>abc</p>";
    // "<p>abc</p>" is 10 characters, so a limit of 10 keeps it whole. At 9 the first 9 characters
    // are kept and "\n…" is added.
    QTest::newRow("exactly the limit") << "<p>abc</p>" << mini << 10 << false << "<p>abc</p>";
    QTest::newRow("one over") << "<p>abc</p>" << mini << 9 << false << "<p>abc</p\n…";
    QTest::newRow("unlimited") << "<p>abc</p>" << mini << 3 << true << "<p>abc</p>";
    // "# Title" is cut to its first 4 characters, "# Ti".
    QTest::newRow("markdown cut") << "<h1>Title</h1>" << markdown << 4 << false << "# Ti\n…";
    QTest::newRow("flags are one character each") << flags << mini << 2 << false << "🇩🇪🇫🇷\n…";
    QTest::newRow("three flags fit three") << flags << markdown << 3 << false << flags;
    QTest::newRow("accents stay on their letters") << accents << mini << 2 << false << "e\u0301e\u0301\n…";
    // The page is 13 characters, but the trimmed result, "<p>ab</p>", is 9, so it fits a limit of
    // 9.
    QTest::newRow("cut after trimming") << "  <p>ab</p>  " << mini << 9 << false << "<p>ab</p>";
    QTest::newRow("zero") << "x" << mini << 0 << false << "\n…";
    QTest::newRow("negative counts as zero") << "x" << markdown << -5 << false << "\n…";
    // Everything on the page is removed, and an empty result gets no cut marker even at a limit of
    // 0.
    QTest::newRow("empty result is never cut") << "<script>x</script>" << mini << 0 << false << "";
    QTest::newRow("long text") << QString(5000, QLatin1Char('a')) << mini << 5 << false << "aaaaa\n…";
    // Characters far longer than the stretch of text first looked at.
    const QString longAccented = QStringLiteral("e") + QString(300, QChar(0x0301));
    // Each longAccented string is 301 UTF-16 units but one character, so a limit of 2 keeps two of
    // them whole, 602 units.
    QTest::newRow("long characters") << longAccented.repeated(3) << markdown << 2 << false << longAccented.repeated(2) + "\n…";
    // A skin-tone modifier (outside the BMP) belongs to the character before it, also where the
    // stretch looked at first ends between its two UTF-16 units.
    const QString toned = QStringLiteral("a") + QString(64, QChar(0x0301)) + QStringLiteral("\U0001F3FB");
    // The toned string is "a", then 64 accents, then a two-unit modifier: 67 units forming one
    // character. A limit of 1 keeps all of it and cuts off the "b".
    QTest::newRow("modifier at the edge") << toned + "b" << mini << 1 << false << toned + "\n…";
}

void TestHTMLDistiller::limits()
{
    QFETCH(QString, page);
    QFETCH(DistillFormat, format);
    QFETCH(int, maxChars);
    QFETCH(bool, unlimited);
    QFETCH(QString, expected);
    QCOMPARE(HTMLDistiller::distill(page, format, maxChars, unlimited), expected);
}

void TestHTMLDistiller::cleanAgreesWithReparsingEachContainer_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("texts joined across removed elements")
        << "<div> <div>a<script>x</script> b<span>c<style></style> d</span></div>\n<span> e</span></div>";
    QTest::newRow("white space and comments before the content") << "<p>x<span>  \n <!--c--> y</span></p><div>\n\n</div>";
    QTest::newRow("head elements first")
        << "<div><meta itemprop=\"name\" content=\"n\"><link itemprop=\"url\" href=\"/u\"> <title>T</title>\n text"
           "<meta content=\"kept\"></div><span><noframes>nf</noframes>after</span>";
    QTest::newRow("spans in code and pre")
        << "<pre>x<span>  a<script></script>b</span><div> <span> c</span></div></pre><code><span><span> d</span></span></code>"
           "<span><pre><div>z</div></pre></span>";
    // Carriage returns written as character references, and line feeds right after pre and
    // listing, go through both cleanings.
    QTest::newRow("carriage returns and leading line feeds")
        << "<div><pre>\n\nx</pre><p title=\"a&#13;b\">c&#13;&#10;d</p><listing>\n\nl</listing><a href=\"u&#13;\">r</a></div>";
    QTest::newRow("tables and lists in containers")
        << "<div><table> <tr><td><div>1</div></td><td>\n</td></tr></table><ul> <li><span>a</span></li>\n</ul></div>";
    QTest::newRow("mathml") << "<div><math><![CDATA[a<b]]><mi>x</mi>y</math></div>";
    QTest::newRow("entities and no-break spaces")
        << "<div>&nbsp;a&amp;b&lt;c&gt;&nbsp;<span title=\"q&quot;&amp;\">&nbsp;</span></div>";
    QTest::newRow("empty and blank containers") << "<div></div><span> </span><div><!--only--></div><span>\t</span>";
    // Misnested tags are repaired by the parser, and the reparsing in the reference has to repair
    // them the same way.
    QTest::newRow("misnested markup") << "<div><p>a<div>b</p>c</span><b><i>d</b>e</i></div><div><b>bold<p>para</b>rest</p></div>";
    QTest::newRow("hidden parts inside containers")
        << "<div>a<div hidden>b</div> c<span style=\"display:none\">d</span> e</div>";
    // With 60 levels, the reference reparses the inner HTML of every level.
    QTest::newRow("nested 60 deep") << nestedPage(60);
    QTest::newRow("documentation page") << QString::fromUtf8(kDocumentationPage);
}

void TestHTMLDistiller::cleanAgreesWithReparsingEachContainer()
{
    QFETCH(QString, page);
    // Compares the serialized trees first, then both renderings with a limit of 0 and unlimited
    // set, so the whole output is compared.
    const html::Document cleaned = HTMLDistiller::clean(page);
    const ReferenceClean reference = referenceClean(page);
    QCOMPARE(cleaned.root()->innerHtml(), reference.document.root()->innerHtml());
    QCOMPARE(HTMLDistiller::renderMiniHTML(cleaned, 0, true), HTMLDistiller::renderMiniHTML(reference.document, 0, true));
    QCOMPARE(HTMLDistiller::renderMarkdown(cleaned, 0, true), HTMLDistiller::renderMarkdown(reference.document, 0, true));
}

void TestHTMLDistiller::deepPagesNeverRecurse()
{
    // The distilling writes its results here, and the comparisons run only after runOnSmallStack
    // has returned.
    struct Results {
        QString spansMini;
        QString spansMarkdown;
        QString listMarkdown;
        QString listMini;
    } results;
    // The work runs inside runOnSmallStack, where recursing once per level through 100,000 nested
    // spans would not fit.
    test::runOnSmallStack([&results] {
        constexpr int depth = 100000;
        // The spans are never closed, so each one holds the next, and the paragraph sits 100,000
        // levels down.
        const QString spans = QStringLiteral("<span>a").repeated(depth) + QStringLiteral("<p>deep</p>");
        results.spansMini = HTMLDistiller::distill(spans, DistillFormat::miniHTML, 0, true);
        results.spansMarkdown = HTMLDistiller::distill(spans, DistillFormat::markdown, 0, true);
        // Markdown is quadratic on nested lists, whose every item repeats the text of the items
        // inside it; the list stays within the depth to which pages are parsed.
        const QString list = QStringLiteral("<ul><li>").repeated(250) + QStringLiteral("x");
        results.listMarkdown = HTMLDistiller::distill(list, DistillFormat::markdown, 0, true);
        results.listMini = HTMLDistiller::distill(list, DistillFormat::miniHTML, 0, true);
    });
    QCOMPARE(results.spansMini, QStringLiteral("a").repeated(100000) + QStringLiteral("<p>deep</p>"));
    QCOMPARE(results.spansMarkdown, QStringLiteral("a").repeated(100000) + QStringLiteral("deep"));
    // Each of the 250 nested items holds only the single "x" at the bottom, so Markdown gives 250
    // "- x" lines.
    QCOMPARE(results.listMarkdown, (QStringLiteral("- x\n").repeated(250)).trimmed());
    // Mini-HTML renders only the outer list, and its item's text is the one "x".
    QCOMPARE(results.listMini, QStringLiteral("<ul>\n  <li>x</li>\n</ul>"));
}

void TestHTMLDistiller::cutRenderingEqualsRenderingThenCutting_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<DistillFormat>("format");
    QString tables;
    QString lists;
    // No table or list is closed, so each of the 12 levels nests inside the one before it.
    for (int level = 0; level < 12; ++level) {
        tables += QStringLiteral("<table><tr><th>h%1</th><td>cell %1 <b>bold</b>").arg(level);
        lists += QStringLiteral("<ol><li>item %1<p>para</p><li>second %1").arg(level);
    }
    // Characters of many code units, and white space that only trimming removes.
    const QString accented = QStringLiteral("e") + QString(90, QChar(0x0301));
    const QString longCharacters = QStringLiteral("<p>%1</p><p>a%1b</p>").arg(accented.repeated(40));
    // Hundreds of blocks that render as nothing, or as white space that trimming removes, followed
    // by 30 containers, put the last text far past where a cut would trim.
    const QString blankTail = QStringLiteral("<p>start</p>") + QStringLiteral("<pre> </pre><h2></h2><p>\u00a0</p>").repeated(400)
        + QStringLiteral("<div>").repeated(30) + QStringLiteral("<p>end</p>");
    const QList<std::pair<const char *, QString>> pages = {
        {"documentation page", QString::fromUtf8(kDocumentationPage)},
        {"nested tables", tables},
        {"nested lists", lists.repeated(3)},
        {"nested containers", nestedPage(40)},
        {"long characters", longCharacters},
        {"blank blocks before the end", blankTail},
    };
    // Every page is run through both formats.
    for (const auto &[name, page] : pages) {
        QTest::addRow("%s, mini-HTML", name) << page << DistillFormat::miniHTML;
        QTest::addRow("%s, Markdown", name) << page << DistillFormat::markdown;
    }
}

void TestHTMLDistiller::cutRenderingEqualsRenderingThenCutting()
{
    QFETCH(QString, page);
    QFETCH(DistillFormat, format);
    const html::Document document = HTMLDistiller::clean(page);
    // Both renderers share one signature, so a pointer to either one serves the same loop.
    const auto render = format == DistillFormat::markdown ? &HTMLDistiller::renderMarkdown : &HTMLDistiller::renderMiniHTML;
    const QString whole = render(document, 0, true, CancelFlag());
    const qsizetype length = text::characterCount(whole);
    // Requires the whole rendering to exceed 50 characters, so the limits 0, 1, 7 and 50 all cut.
    QVERIFY(length > 50);
    // The limits fall before, at and just past the rendering's length, plus 5400, the limit the
    // hostile pages use.
    for (const qsizetype limit : {qsizetype(0), qsizetype(1), qsizetype(7), qsizetype(50), length / 3, length - 1, length, length + 1, qsizetype(5400)}) {
        // The expected text is the first limit characters of the whole rendering plus "\n…", or
        // the whole rendering when it fits.
        const QString expected = length > limit ? text::prefixCharacters(whole, limit) + QStringLiteral("\n…") : whole;
        QCOMPARE(render(document, int(limit), false, CancelFlag()), expected);
    }
}

// The result of the first cells of a table nested in its first cell, as deep as cells: each cell
// holds the text of every cell inside it.
QString nestedCells(int depth, const QString &before, const QString &between, const QString &after, int maxChars)
{
    // The loop stops once out is longer than maxChars, since only maxChars units are kept. The
    // final first() needs out to reach maxChars, and the depths used here give that.
    QString out = before;
    for (int level = depth; level > 0 && out.size() <= maxChars; --level)
        out += (level < depth ? between : QString()) + QString(level, QLatin1Char('x')) + after;
    // For depth 3, mini-HTML builds the first cell with 3 x's, then "<td>" and 2 x's, then "<td>"
    // and 1 x, each closed by "</td>". Each cell's text counts every x nested in it.
    return out.first(maxChars) + QStringLiteral("\n…");
}

void TestHTMLDistiller::hostilePagesCostTheirOutput_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<DistillFormat>("format");
    QTest::addColumn<QString>("expected");
    constexpr int limit = 5400;
    const QString cut = QStringLiteral("\n…");
    // 1000 unclosed tables, each one inside the previous one's first cell.
    const QString tables = QStringLiteral("<table><tr><td>x").repeated(1000);
    QTest::newRow("nested tables, mini-HTML")
        << tables << DistillFormat::miniHTML << nestedCells(1000, QStringLiteral("<table>\n  <tr><td>"), QStringLiteral("<td>"), QStringLiteral("</td>"), limit);
    QTest::newRow("nested tables, Markdown")
        << tables << DistillFormat::markdown << nestedCells(1000, QStringLiteral("| "), QStringLiteral(" | "), QString(), limit);
    const QString lists = QStringLiteral("<ul><li>x").repeated(10000);
    // Every item holds all 10,000 nested x's. After "- ", 5398 of them fit within 5400 characters.
    QTest::newRow("nested lists, Markdown") << lists << DistillFormat::markdown << QStringLiteral("- ") + QString(limit - 2, QLatin1Char('x')) + cut;
    QTest::newRow("nested lists, mini-HTML")
        << QStringLiteral("<ul><li>x").repeated(100000) << DistillFormat::miniHTML << QStringLiteral("<ul>\n  <li>") + QString(limit - 11, QLatin1Char('x')) + cut;
    // The divs flatten into 100,000 joined x's, cut at 5400.
    QTest::newRow("nested divs") << QStringLiteral("<div>x").repeated(100000) << DistillFormat::miniHTML << QString(limit, QLatin1Char('x')) + cut;
}

// Each of these took tens of seconds or gigabytes before rendering stopped at the limit and
// parsing at a depth; the test's time-out catches a return of that.
void TestHTMLDistiller::hostilePagesCostTheirOutput()
{
    QFETCH(QString, page);
    QFETCH(DistillFormat, format);
    QFETCH(QString, expected);
    // Uses the same 5400 as the limit in the data, so the expected cut points match.
    QCOMPARE(HTMLDistiller::distill(page, format, 5400, false), expected);
}

// Defines main, which runs TestHTMLDistiller with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestHTMLDistiller)
void TestHTMLDistiller::cancelledWorkStops_data()
{
    QTest::addColumn<DistillFormat>("format");
    QTest::newRow("mini-HTML") << DistillFormat::miniHTML;
    QTest::newRow("Markdown") << DistillFormat::markdown;
}

// Cleaning and rendering each stop with CancelledError once their flag is set.
void TestHTMLDistiller::cancelledWorkStops()
{
    QFETCH(DistillFormat, format);
    const QString page = QStringLiteral("<div><p>One <b>two</b></p><ul><li>three</li></ul></div>");
    // The same flag goes to clean and to render. While it is unset, both finish, and render
    // returns text.
    const CancelFlag cancel;
    const html::Document document = HTMLDistiller::clean(page, cancel);
    const auto render = format == DistillFormat::markdown ? &HTMLDistiller::renderMarkdown : &HTMLDistiller::renderMiniHTML;
    QVERIFY(!render(document, 5400, false, cancel).isEmpty());
    // After the flag is set, clean and the render of the already-cleaned document must both throw.
    // So must distill, even with unlimited set, where no limit can end it early.
    cancel.cancel();
    QVERIFY_THROWS_EXCEPTION(CancelledError, HTMLDistiller::clean(page, cancel));
    QVERIFY_THROWS_EXCEPTION(CancelledError, render(document, 5400, false, cancel));
    QVERIFY_THROWS_EXCEPTION(CancelledError, HTMLDistiller::distill(page, format, 0, true, cancel));
}

#include "tst_htmldistiller.moc"

/*
 * Tests the html::Document tree: parsing into document, html, head and body nodes, tag and
 * attribute handling, the small selector language of select, visible text, innerHtml
 * serialisation, and editing with unwrap, replaceWith and remove. The helpers find elements by id
 * through select("*") and name results by id or tag, so each check compares plain string lists.
 * Later tests run a 100000-deep tree on a small stack, so any walk that recursed by depth would
 * overflow, and check that parsing caps nesting at Document::maxNestingDepth while keeping every
 * text character.
 */
#include "platform/html/Document.h"

#include "support/SmallStack.h"

#include <QTest>

#include <algorithm>
#include <stdexcept>
#include <vector>

using namespace tallowick;
using html::Node;

namespace {

Node *byId(const html::Document &document, const QString &id)
{
    // Scans every descendant of the root in document order and returns the first whose id matches,
    // or null.
    for (Node *element : document.root()->select(u"*")) {
        if (element->attribute(u"id") == id)
            return element;
    }
    return nullptr;
}

// The elements' ids, or their tags where they have none.
QStringList names(const html::NodeList &nodes)
{
    QStringList result;
    for (const Node *node : nodes)
        result.append(node->hasAttribute(u"id") ? node->attribute(u"id") : node->tagName());
    return result;
}

QString bodyHtml(const html::Document &document)
{
    // Only body's children are serialised, without the body tag itself.
    return document.body()->innerHtml();
}

} // namespace

class TestHtmlDom : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsesTheWholeTree();
    void longTextsAndAttributesSurviveTheParse();
    void select_data();
    void select();
    void selectionIsFixedWhenTaken();
    void unsupportedSelectorsAreRefused_data();
    void unsupportedSelectorsAreRefused();
    void visibleText_data();
    void visibleText();
    void textNodeText();
    void innerHtmlEscapes_data();
    void innerHtmlEscapes();
    void replaceUnwrapAndRemove();
    void detachedNodesStayPut();
    void nodesMoveBetweenDocuments();
    void deepNestingNeverRecurses();
    void parsingNestsNoDeeperThanALimit_data();
    void parsingNestsNoDeeperThanALimit();
};

void TestHtmlDom::parsesTheWholeTree()
{
    // Covers a doctype, upper-case tag and attribute names, quoted and unquoted values, a comment,
    // a custom element with an entity in an attribute, and a template.
    const auto document = html::Document::parse(QStringLiteral(
        "<!DOCTYPE html><title>T</title><DIV ID=a Class=\"x\">Hi <B>there</B><!-- note --></DIV>\n"
        "<My-Widget data-X=\"1&amp;2\">w</My-Widget><template><p>inside</p></template>"));
    const Node *root = document.root();
    QCOMPARE(root->kind(), Node::Kind::document);
    // The root is the document node; its first child is the html element, implied by the parser.
    const Node *htmlElement = root->firstChild();
    QCOMPARE(htmlElement->tagName(), QStringLiteral("html"));
    QCOMPARE(htmlElement->parent(), root);
    // "> *" selects direct children only: head and body, both implied.
    QCOMPARE(names(htmlElement->select(u"> *")), QStringList({"head", "body"}));
    QCOMPARE(document.body(), htmlElement->lastChild());

    const Node *div = byId(document, QStringLiteral("a"));
    QVERIFY(div);
    QCOMPARE(div->tagName(), QStringLiteral("div"));
    // Attribute names are matched in lower case, and an absent attribute reads as an empty string.
    QCOMPARE(div->attribute(u"class"), QStringLiteral("x"));
    QCOMPARE(div->attribute(u"title"), QString());
    QCOMPARE(div->parent(), document.body());
    const Node *comment = div->lastChild();
    QCOMPARE(comment->kind(), Node::Kind::other);
    // A comment has Kind::other, and its data is the text between its markers, spaces included.
    QCOMPARE(comment->data(), QStringLiteral(" note "));
    QCOMPARE(comment->previousSibling()->tagName(), QStringLiteral("b"));
    QCOMPARE(comment->previousSibling()->parent(), div);

    const Node *whiteSpace = div->nextSibling();
    QVERIFY(whiteSpace->isText());
    // The line feed between the div and the custom element is a separate text node.
    QCOMPARE(whiteSpace->data(), QStringLiteral("\n"));
    const Node *widget = whiteSpace->nextSibling();
    QCOMPARE(widget->tagName(), QStringLiteral("my-widget"));
    // data-X is stored as data-x, with &amp; decoded.
    QCOMPARE(widget->attribute(u"data-x"), QStringLiteral("1&2"));
    const html::NodeList templates = document.body()->select(u"template");
    QCOMPARE(templates.size(), 1);
    // select reaches inside a template, so its paragraph is found like any child.
    QCOMPARE(names(templates.first()->select(u"*")), QStringList({"p"}));
}

// The parser outgrows and frees its buffers many times over such a page, and its memory is handed
// out again: nothing parsed may share memory with what is still in use.
void TestHtmlDom::longTextsAndAttributesSurviveTheParse()
{
    QString page;
    QStringList texts;
    QStringList values;
    for (int i = 0; i < 300; ++i) {
        // Lengths vary as i * 37 % 5000 and i * 53 % 3000. For i = 100, the text is 3700 'w'
        // characters and the value 2300 'W' characters.
        texts.append(QString(QChar(u'a' + i % 26)).repeated(1 + i * 37 % 5000));
        values.append(QString(QChar(u'A' + i % 26)).repeated(1 + i * 53 % 3000));
        // The two-argument arg fills %2 and %3 together after %1 is taken by i.
        page += QStringLiteral("<p id=p%1 data-v=\"%2\">%3<b>x</b></p>").arg(i).arg(values.last(), texts.last());
    }
    const auto document = html::Document::parse(page);
    const html::NodeList paragraphs = document.body()->select(u"p");
    QCOMPARE(paragraphs.size(), texts.size());
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        QCOMPARE(paragraphs[i]->attribute(u"id"), QStringLiteral("p%1").arg(i));
        QCOMPARE(paragraphs[i]->attribute(u"data-v"), values[i]);
        // The first child is the text node in front of <b>.
        QCOMPARE(paragraphs[i]->firstChild()->data(), texts[i]);
    }
}

void TestHtmlDom::select_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QStringList>("expected");

    // Each row selects below the element with id q and expects ids in document order; upper-case
    // SPAN matches too.
    QTest::newRow("tag list in document order")
        << "<div id=q><span id=s1></span><p id=p1><span id=s2></span></p><SPAN id=s3></SPAN></div>" << "p,span"
        << QStringList{"s1", "p1", "s2", "s3"};
    // "*" leaves out q itself but includes the template's content.
    QTest::newRow("every descendant, not the element itself")
        << "<div id=q><b id=b1><i id=i1></i></b><template id=t><u id=u1></u></template></div>" << "*"
        << QStringList{"b1", "i1", "t", "u1"};
    // [hidden] matches by presence, the empty value included, while the aria-hidden value compares
    // case-sensitively, so TRUE and false miss.
    QTest::newRow("hidden and aria-hidden true")
        << "<div id=q><p id=h hidden></p><p id=t aria-hidden=true></p><p id=f aria-hidden=false></p>"
           "<p id=u aria-hidden=TRUE></p><p id=e hidden=\"\"></p></div>"
        << "[hidden], [aria-hidden=true]" << QStringList{"h", "t", "e"};
    // "> li" leaves out the item in the nested list and the one inside the div.
    QTest::newRow("direct li children only")
        << "<ul id=q><li id=a><ul><li id=n></li></ul></li><div><li id=d></li></div><li id=b></li></ul>" << "> li"
        << QStringList{"a", "b"};
    // Rows of the nested table match as well, since "tr" selects descendants at any depth.
    QTest::newRow("rows of nested tables too")
        << "<table id=q><tr id=r1><td><table><tr id=n1></tr></table></td></tr><tr id=r2></tr></table>" << "tr"
        << QStringList{"r1", "n1", "r2"};
    QTest::newRow("cells of both kinds")
        << "<table><tr id=q><th id=h1></th><td id=d1></td><th id=h2></th></tr></table>" << "th,td"
        << QStringList{"h1", "d1", "h2"};
    // No match gives an empty list, not an exception.
    QTest::newRow("nothing matches") << "<div id=q><p></p></div>" << "li" << QStringList();
}

void TestHtmlDom::select()
{
    QFETCH(QString, page);
    QFETCH(QString, selector);
    QFETCH(QStringList, expected);
    const auto document = html::Document::parse(page);
    const Node *query = byId(document, QStringLiteral("q"));
    QVERIFY(query);
    QCOMPARE(names(query->select(selector)), expected);
}

void TestHtmlDom::selectionIsFixedWhenTaken()
{
    const auto document = html::Document::parse(QStringLiteral("<p id=a><b id=b>x</b></p><p id=c>y</p>"));
    const html::NodeList paragraphs = document.body()->select(u"p");
    const html::NodeList all = document.body()->select(u"*");
    // select returns lists that do not follow later edits: after removal both lists still hold
    // every node, and the removed nodes keep their children but lose their parent.
    html::removeAll(paragraphs);
    QCOMPARE(names(paragraphs), QStringList({"a", "c"}));
    QCOMPARE(names(all), QStringList({"a", "b", "c"}));
    QCOMPARE(bodyHtml(document), QString());
    QCOMPARE(paragraphs.first()->innerHtml(), QStringLiteral("<b id=\"b\">x</b>"));
    QCOMPARE(paragraphs.first()->parent(), nullptr);
}

void TestHtmlDom::unsupportedSelectorsAreRefused_data()
{
    // Each selector outside the supported forms must throw std::invalid_argument rather than match
    // nothing.
    QTest::addColumn<QString>("selector");
    QTest::newRow("empty") << "";
    QTest::newRow("descendant combinator") << "div span";
    QTest::newRow("class") << "p.note";
    QTest::newRow("id") << "#main";
    QTest::newRow("quoted value") << "[lang=\"en\"]";
    QTest::newRow("combinator inside") << "ul > li";
    QTest::newRow("pseudo-class") << "li:first-child";
    QTest::newRow("empty alternative") << "p,";
}

void TestHtmlDom::unsupportedSelectorsAreRefused()
{
    QFETCH(QString, selector);
    const auto document = html::Document::parse(QStringLiteral("<p>x</p>"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, document.root()->select(selector));
}

void TestHtmlDom::visibleText_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("expected");
    // text() collapses each run of white space to one space and trims both ends.
    QTest::newRow("runs across nodes") << "a<b> b </b>\n\n  c" << "a b c";
    // No-break, em and ideographic spaces and the paragraph separator count as white space too.
    QTest::newRow("unicode white space") << "\u00a0x\t\r\ny\u2003\u3000z\u2029" << "x y z";
    // Element boundaries add no separator, so "one" and "two" run together.
    QTest::newRow("no separator between nodes") << "<p>one</p><p>two</p>" << "onetwo";
    QTest::newRow("comments are not text") << "a<!-- hidden -->b" << "ab";
    QTest::newRow("only white space") << " <p>\n</p> " << "";
    QTest::newRow("empty") << "" << "";
    // &nbsp; decodes to a no-break space, which then collapses like any other.
    QTest::newRow("entities decoded") << "&lt;a&gt; &amp;&nbsp;&copy;" << "<a> & ©";
}

void TestHtmlDom::visibleText()
{
    QFETCH(QString, page);
    QFETCH(QString, expected);
    QCOMPARE(html::Document::parse(page).body()->text(), expected);
}

void TestHtmlDom::textNodeText()
{
    const auto document = html::Document::parse(QStringLiteral("<p> a \n\t b\u00a0 </p>"));
    Node *text = document.body()->firstChild()->firstChild();
    QVERIFY(text->isText());
    // text() collapses and trims, while data() keeps the raw characters.
    QCOMPARE(text->text(), QStringLiteral(" a b "));
    QCOMPARE(text->data(), QStringLiteral(" a \n\t b\u00a0 "));
    // setText stores literal characters, so its angle brackets are escaped when serialised.
    text->setText(QStringLiteral("new <text>"));
    QCOMPARE(document.body()->innerHtml(), QStringLiteral("<p>new &lt;text&gt;</p>"));
}

void TestHtmlDom::innerHtmlEscapes_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("expected");
    // In text, <, > and & are escaped and &nbsp; is written back as an entity, while quotes stay.
    QTest::newRow("text") << "<p>1 &lt; 2 &amp;&amp; 3 &gt; 0&nbsp;\"q\"</p>" << "<p>1 &lt; 2 &amp;&amp; 3 &gt; 0&nbsp;\"q\"</p>";
    // In attributes, quotes, & and no-break spaces are escaped, while < and > stay.
    QTest::newRow("attributes") << "<p title='a\"b&amp;c&nbsp;d<e>'>x</p>" << "<p title=\"a&quot;b&amp;c&nbsp;d<e>\">x</p>";
    QTest::newRow("carriage returns") << "<p title=\"a&#13;b\">c&#13;d</p>" << "<p title=\"a&#13;b\">c&#13;d</p>";
    // Void elements get no end tag, an empty attribute is written as ="", and the slash in <hr/>
    // is dropped.
    QTest::newRow("void elements") << "<br><img src=i.png alt><hr/>x" << "<br><img src=\"i.png\" alt=\"\"><hr>x";
    // Raw text elements keep their content unescaped.
    QTest::newRow("raw text elements") << "<xmp>a<b>&amp;</xmp><noframes>1<2</noframes>" << "<xmp>a<b>&amp;</xmp><noframes>1<2</noframes>";
    QTest::newRow("comments") << "a<!--c-->b" << "a<!--c-->b";
    // The parser drops one line feed right after <pre>, so content "\nx" is written with an extra
    // one, giving "\n\nx", while "\ny" is parsed to "y" and written as "y".
    QTest::newRow("line feed after pre") << "<pre>\n\nx</pre><pre>\ny</pre>" << "<pre>\n\nx</pre><pre>y</pre>";
    // The implied tbody and end tags are written out.
    QTest::newRow("nested and implied elements") << "<table><tr><td>a<p>b" << "<table><tbody><tr><td>a<p>b</p></td></tr></tbody></table>";
    // CDATA inside MathML becomes text and is escaped on output.
    QTest::newRow("mathml") << "<math><mi>x</mi><![CDATA[a<b]]></math>" << "<math><mi>x</mi>a&lt;b</math>";
}

void TestHtmlDom::innerHtmlEscapes()
{
    QFETCH(QString, page);
    QFETCH(QString, expected);
    const auto document = html::Document::parse(page);
    QCOMPARE(bodyHtml(document), expected);
    // Parsing what it wrote gives the same tree back.
    QCOMPARE(bodyHtml(html::Document::parse(bodyHtml(document))), expected);
}

void TestHtmlDom::replaceUnwrapAndRemove()
{
    auto document = html::Document::parse(QStringLiteral("<p id=a>1</p><div id=b>2<i>3</i>4</div><p id=c>5</p>"));
    Node *a = byId(document, QStringLiteral("a"));
    Node *b = byId(document, QStringLiteral("b"));
    Node *c = byId(document, QStringLiteral("c"));

    // unwrap puts b's children in its place, leaving b detached and empty.
    b->unwrap();
    QCOMPARE(bodyHtml(document), QStringLiteral("<p id=\"a\">1</p>2<i>3</i>4<p id=\"c\">5</p>"));
    QCOMPARE(a->nextSibling()->parent(), document.body());
    QCOMPARE(b->parent(), nullptr);
    QCOMPARE(b->firstChild(), nullptr);

    Node *section = document.createElement(QStringLiteral("section"));
    // replaceWith detaches a, so it can then be appended inside the new section.
    a->replaceWith(section);
    section->appendChild(a);
    QCOMPARE(bodyHtml(document), QStringLiteral("<section><p id=\"a\">1</p></section>2<i>3</i>4<p id=\"c\">5</p>"));

    // A node already in the tree moves.
    section->replaceWith(c);
    // c leaves the end of body and takes the section's place.
    QCOMPARE(bodyHtml(document), QStringLiteral("<p id=\"c\">5</p>2<i>3</i>4"));

    // c's second following sibling is <i>. Removing it and then c leaves the text nodes "2" and
    // "4" side by side, not merged.
    c->nextSibling()->nextSibling()->remove();
    c->remove();
    QCOMPARE(bodyHtml(document), QStringLiteral("24"));
    // Sibling links stay consistent in both directions after the removals.
    QCOMPARE(document.body()->firstChild()->nextSibling()->previousSibling(), document.body()->firstChild());
    QCOMPARE(document.body()->lastChild()->data(), QStringLiteral("4"));
}

void TestHtmlDom::detachedNodesStayPut()
{
    auto document = html::Document::parse(QStringLiteral("<p>x<b>y</b></p>"));
    Node *paragraph = document.body()->firstChild();
    paragraph->remove();
    Node *other = document.createElement(QStringLiteral("em"));
    // On a detached node, replaceWith, unwrap and remove change nothing: its subtree stays, and
    // the new element stays detached.
    paragraph->replaceWith(other);
    paragraph->unwrap();
    paragraph->remove();
    QCOMPARE(paragraph->innerHtml(), QStringLiteral("x<b>y</b>"));
    QCOMPARE(other->parent(), nullptr);
    QCOMPARE(bodyHtml(document), QString());
}

void TestHtmlDom::nodesMoveBetweenDocuments()
{
    auto document = html::Document::parse(QStringLiteral("<p>a</p><div>old</div>"));
    const auto part = html::Document::parse(QStringLiteral("<b>new</b>"));
    // Replacing with another document's body moves that body element itself, leaving only head
    // under the other document's html.
    document.body()->lastChild()->replaceWith(part.body());
    QCOMPARE(bodyHtml(document), QStringLiteral("<p>a</p><body><b>new</b></body>"));
    QCOMPARE(part.root()->firstChild()->innerHtml(), QStringLiteral("<head></head>"));
    QCOMPARE(document.body()->lastChild()->parent(), document.body());
}

void TestHtmlDom::deepNestingNeverRecurses()
{
    constexpr int depth = 100000;
    struct Results {
        qsizetype elements = 0;
        QString text;
        qsizetype htmlSize = 0;
        qsizetype htmlSizeAfterUnwrap = 0;
        QString textAfterUnwrap;
        QString unclosedText;
    } results;
    // Run on a small stack, so any walk that recursed once per level would overflow.
    test::runOnSmallStack([&results] {
        // Built by hand: parsing nests no deeper than a browser would.
        html::Document document;
        // The body is created and appended to the root by hand, since no parse supplies it.
        Node *parent = document.createElement(QStringLiteral("body"));
        document.root()->appendChild(parent);
        for (int level = 0; level < depth; ++level) {
            Node *span = document.createElement(QStringLiteral("span"));
            parent->appendChild(span);
            parent = span;
        }
        parent->appendChild(document.createText(QStringLiteral("deep")));
        const html::NodeList spans = document.body()->select(u"span");
        results.elements = spans.size();
        results.text = document.body()->text();
        // Each span is written as "<span></span>", 13 characters, plus the 4 of "deep": 100000 *
        // 13 + 4.
        results.htmlSize = document.body()->innerHtml().size();
        // Unwraps the 50000 spans at odd indices. Index 99998 is then the innermost span left,
        // holding "deep"; removing it leaves 49999 empty spans, 49999 * 13 characters.
        for (qsizetype i = 1; i < spans.size(); i += 2)
            spans.at(i)->unwrap();
        spans.at(depth - 2)->remove();
        results.htmlSizeAfterUnwrap = bodyHtml(document).size();
        results.textAfterUnwrap = document.body()->text();

        auto unclosed = html::Document::parse(QStringLiteral("<span>x").repeated(depth));
        // Only the first ten characters are compared, which is enough to show the text survived.
        results.unclosedText = unclosed.body()->text().left(10);
    });
    QCOMPARE(results.elements, depth);
    QCOMPARE(results.text, QStringLiteral("deep"));
    QCOMPARE(results.htmlSize, qsizetype(depth) * 13 + 4);
    // Every second span unwrapped, and the innermost one left removed with its text.
    QCOMPARE(results.htmlSizeAfterUnwrap, qsizetype(depth / 2 - 1) * 13);
    QCOMPARE(results.textAfterUnwrap, QString());
    QCOMPARE(results.unclosedText, QStringLiteral("xxxxxxxxxx"));
}

void TestHtmlDom::parsingNestsNoDeeperThanALimit_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("deepestTag");
    QTest::addColumn<int>("deepestCount");
    QTest::addColumn<bool>("flattened");
    QTest::newRow("nested divs") << QStringLiteral("<div>x").repeated(100000) << "div" << 100000 << true;
    QTest::newRow("nested lists") << QStringLiteral("<ul><li>x").repeated(100000) << "li" << 100000 << true;
    // -1 skips the element count check for this row.
    QTest::newRow("nested tables") << QStringLiteral("<table><tr><td>x").repeated(20000) << "td" << -1 << true;
    // Elements that their successors close never count as nested.
    QTest::newRow("unclosed paragraphs") << QStringLiteral("<p>x").repeated(5000) << "p" << 5000 << false;
    QTest::newRow("unclosed list items") << QStringLiteral("<ul>") + QStringLiteral("<li>x").repeated(5000) << "li" << 5000 << false;
    // 3000 rows of two cells give 6000 cells.
    QTest::newRow("unclosed rows") << QStringLiteral("<table>") + QStringLiteral("<tr><td>x<td>x").repeated(3000) << "td" << 6000 << false;
}

// Gumbo's cost grows with the square of the depth; pages nest no deeper than browsers build them,
// and keep all their text.
void TestHtmlDom::parsingNestsNoDeeperThanALimit()
{
    QFETCH(QString, page);
    QFETCH(QString, deepestTag);
    QFETCH(int, deepestCount);
    QFETCH(bool, flattened);
    const html::Document document = html::Document::parse(page);
    int deepest = 0;
    // A plain stack of node and depth pairs replaces recursion while measuring the deepest level.
    std::vector<std::pair<const Node *, int>> pending{{document.root(), 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (const Node *child = node->firstChild(); child; child = child->nextSibling())
            pending.emplace_back(child, depth + 1);
    }
    // The depth exceeds the limit exactly for the rows marked flattened; unclosed paragraphs each
    // close the one before, so they stay shallow.
    QCOMPARE(deepest > html::Document::maxNestingDepth, flattened);
    QVERIFY(deepest < 2 * html::Document::maxNestingDepth);
    if (deepestCount >= 0)
        QCOMPARE(document.body()->select(deepestTag).size(), deepestCount);
    // Every 'x' of the page must remain in the body's text, however the tree was flattened.
    QCOMPARE(document.body()->text().count(u'x'), page.count(u'x'));
}

// A main without a GUI, since these tests create no widgets.
QTEST_GUILESS_MAIN(TestHtmlDom)
#include "tst_htmldom.moc"

#!/usr/bin/env python3
"""Writes a folder of realistic generated web pages for bench_distiller: a site header and
navigation, an article of headings, paragraphs with links and emphasis, lists, a table, code,
quotes and images, a sidebar, scripts, styles and a footer. Deterministic for a given seed.
    generate_pages.py FOLDER [COUNT]"""
import os
import random
import sys

WORDS = ("the a of to and in is for on that with as by this from are be at or it an was which "
         "clipboard assistant request answer page model context history window paste text table "
         "list item value server client reader writer parser budget limit output input nested "
         "element attribute document render markdown link image quote code user file folder").split()


def words(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def paragraph(rng):
    parts = []
    for _ in range(rng.randint(3, 8)):
        r = rng.random()
        if r < 0.15:
            parts.append(f'<a href="https://example.org/{rng.randint(1, 9999)}?q={rng.choice(WORDS)}">{words(rng, 3)}</a>')
        elif r < 0.25:
            parts.append(f"<em>{words(rng, 2)}</em>")
        elif r < 0.32:
            parts.append(f"<strong>{words(rng, 2)}</strong>")
        elif r < 0.38:
            parts.append(f"<code>{rng.choice(WORDS)}()</code>")
        else:
            parts.append(words(rng, rng.randint(6, 18)) + ".")
    return f'<p class="body-text">{" ".join(parts)}</p>'


def section(rng, level):
    out = [f'<h{level} id="s{rng.randint(1, 99999)}">{words(rng, 4).capitalize()}</h{level}>']
    for _ in range(rng.randint(2, 6)):
        r = rng.random()
        if r < 0.6:
            out.append(paragraph(rng))
        elif r < 0.72:
            tag = rng.choice(["ul", "ol"])
            items = "".join(f"<li>{words(rng, rng.randint(3, 12))}</li>" for _ in range(rng.randint(3, 8)))
            out.append(f"<{tag}>{items}</{tag}>")
        elif r < 0.8:
            head = "".join(f"<th>{rng.choice(WORDS)}</th>" for _ in range(4))
            rows = "".join("<tr>" + "".join(f"<td>{words(rng, 2)}</td>" for _ in range(4)) + "</tr>"
                           for _ in range(rng.randint(3, 12)))
            out.append(f'<table class="data"><thead><tr>{head}</tr></thead><tbody>{rows}</tbody></table>')
        elif r < 0.87:
            lines = "\n".join(f"  {rng.choice(WORDS)} = {rng.choice(WORDS)}({rng.randint(0, 99)});" for _ in range(rng.randint(3, 10)))
            out.append(f"<pre><code>{lines}</code></pre>")
        elif r < 0.93:
            out.append(f"<blockquote><p>{words(rng, 20)}</p></blockquote>")
        else:
            out.append(f'<figure><img src="/img/{rng.randint(1, 999)}.png" alt="{words(rng, 3)}"><figcaption>{words(rng, 6)}</figcaption></figure>')
    return '<div class="section"><div class="inner">' + "\n".join(out) + "</div></div>"


def page(rng, sections):
    nav = "".join(f'<li><a href="/{w}">{w.capitalize()}</a></li>' for w in rng.sample(WORDS, 8))
    script = "var x = " + ",".join(str(rng.randint(0, 999)) for _ in range(200)) + ";"
    body = "\n".join(section(rng, rng.choice([2, 3, 4])) for _ in range(sections))
    side = "".join(f'<div class="card"><span class="t">{words(rng, 4)}</span><p>{words(rng, 15)}</p></div>' for _ in range(5))
    return f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>{words(rng, 5)}</title>
<style>body {{ font: 14px sans-serif }} .hidden {{ display: none }}</style>
<script>{script}</script></head>
<body><header><div class="logo"><img src="/logo.svg" alt="Logo"></div><nav><ul>{nav}</ul></nav></header>
<main><article><h1>{words(rng, 6).capitalize()}</h1>
{body}
</article><aside>{side}</aside></main>
<div style="display:none">{words(rng, 30)}</div>
<form><input type="text" name="q"><button>Search</button></form>
<footer><p>{words(rng, 12)}</p></footer><script>{script}</script></body></html>
"""


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 24
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(15)
    for i in range(count):
        with open(os.path.join(folder, f"page{i:02}.html"), "w", encoding="utf-8") as f:
            f.write(page(rng, rng.choice([3, 8, 20, 60, 150])))


main()

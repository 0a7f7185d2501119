#!/usr/bin/env python3
"""Turns the user guide (docs/user-guide.md) into one self-contained HTML page for the zip and the
installer: the pictures go inside the page, so the guide is a single file a user can open anywhere.
Knows the little Markdown the guide uses: headings, paragraphs, lists, tables, pictures, links, bold and
code. Every heading gets an id made from its words, and a list of the sections, linked to them, comes
right under the title, so a long guide opened from the Start menu can be read from where one needs.

guide-to-html.py <guide.md> <page.html>
"""
import base64
import html
import pathlib
import re
import sys


def inline(text):
    def link(match):
        return '<a href="%s">%s</a>' % (html.escape(match.group(2), quote=True), match.group(1))

    text = html.escape(text, quote=False)
    text = re.sub(r"`([^`]+)`", r"<code>\1</code>", text)
    text = re.sub(r"\*\*([^*]+)\*\*", r"<strong>\1</strong>", text)
    return re.sub(r"\[([^\]]+)\]\(([^)]+)\)", link, text)


def plain(text):
    """A heading's text without its Markdown: a link keeps its words, code and bold lose their marks."""
    return re.sub(r"\[([^\]]+)\]\([^)]+\)", r"\1", text).replace("`", "").replace("**", "")


def anchor(text, taken):
    """An id for a heading: its words in lower case joined by hyphens, made unique on the page."""
    base = re.sub(r"[^a-z0-9]+", "-", plain(text).lower()).strip("-") or "section"
    name, number = base, 2
    while name in taken:
        name, number = "%s-%d" % (base, number), number + 1
    taken.add(name)
    return name


def contents(sections):
    """The linked list of the sections: each level 2 heading, with the level 3 and 4 headings under it."""
    groups = []
    for section in sections:
        if section[0] == 2 or not groups:
            groups.append((section, []))
        else:
            groups[-1][1].append(section)

    def link(section):
        _, name, text = section
        return '<a href="#%s">%s</a>' % (name, inline(plain(text)))

    lines = ['<nav class="contents" aria-label="Contents">', "<p><strong>Contents</strong></p>", "<ul>"]
    for section, subsections in groups:
        if subsections:
            lines.append("<li>%s\n<ul>" % link(section))
            lines += ["<li>%s</li>" % link(subsection) for subsection in subsections]
            lines.append("</ul></li>")
        else:
            lines.append("<li>%s</li>" % link(section))
    lines += ["</ul>", "</nav>"]
    return "\n".join(lines)


def picture(alt, path, folder):
    data = base64.b64encode((folder / path).read_bytes()).decode("ascii")
    return '<p class="picture"><img alt="%s" src="data:image/png;base64,%s"></p>' % (html.escape(alt, quote=True), data)


def cells(row):
    return [cell.strip() for cell in row.strip().strip("|").split("|")]


def table(rows):
    """A table's rows, the first the heading; the line of dashes under the heading is left out."""
    body = [row for row in rows[1:] if not re.match(r"^[\s|:-]+$", row)]
    head = "".join("<th>%s</th>" % inline(cell) for cell in cells(rows[0]))
    lines = ["<table>", "<thead><tr>%s</tr></thead>" % head, "<tbody>"]
    for row in body:
        lines.append("<tr>%s</tr>" % "".join("<td>%s</td>" % inline(cell) for cell in cells(row)))
    lines += ["</tbody>", "</table>"]
    return "\n".join(lines)


def convert(source):
    folder = source.parent
    lines = source.read_text(encoding="utf-8").splitlines()
    # An item's lines are joined before they are marked up, so that bold or code may run over a line end.
    out, paragraph, list_kind, item, title, rows = [], [], None, [], "User Guide", []
    # The sections for the list at the top, and where it goes: right after the title.
    sections, taken, contents_at = [], set(), 0

    def close_paragraph():
        if paragraph:
            out.append("<p>%s</p>" % inline(" ".join(paragraph)))
            paragraph.clear()

    def close_item():
        if item:
            out.append("<li>%s</li>" % inline(" ".join(item)))
            item.clear()

    def close_list():
        nonlocal list_kind
        close_item()
        if list_kind:
            out.append("</%s>" % list_kind)
            list_kind = None

    def close_table():
        if rows:
            out.append(table(rows))
            rows.clear()

    for line in lines:
        stripped = line.strip()
        heading = re.match(r"^(#{1,4}) (.*)$", stripped)
        image = re.match(r"^!\[([^\]]*)\]\(([^)]+)\)$", stripped)
        bullet = re.match(r"^(-|\d+\.) (.*)$", stripped)
        if stripped.startswith("|"):
            close_paragraph()
            close_list()
            rows.append(stripped)
            continue
        close_table()
        if not stripped:
            close_paragraph()
            close_list()
        elif heading:
            close_paragraph()
            close_list()
            level, text = len(heading.group(1)), heading.group(2)
            name = anchor(text, taken)
            if level == 1:
                title = plain(text)
                contents_at = len(out) + 1
            else:
                sections.append((level, name, text))
            out.append('<h%d id="%s">%s</h%d>' % (level, name, inline(text), level))
        elif image:
            close_paragraph()
            close_list()
            out.append(picture(image.group(1), image.group(2), folder))
        elif bullet:
            close_paragraph()
            kind = "ul" if bullet.group(1) == "-" else "ol"
            if list_kind != kind:
                close_list()
                out.append("<%s>" % kind)
                list_kind = kind
            close_item()
            item.append(bullet.group(2))
        elif list_kind and line.startswith("  "):
            item.append(stripped)
        else:
            close_list()
            paragraph.append(stripped)
    close_paragraph()
    close_list()
    close_table()
    if sections:
        out.insert(contents_at, contents(sections))
    style = (
        "body{font-family:'Segoe UI',Tahoma,sans-serif;max-width:52em;margin:2em auto;padding:0 1em;"
        "line-height:1.5;color:#1a1a1a}code{background:#f0f0f0;padding:0 .2em}"
        "img{max-width:100%;border:1px solid #ccc}h1,h2,h3{color:#1d4ed8}"
        "table{border-collapse:collapse}th,td{border:1px solid #ccc;padding:.3em .6em;text-align:left;"
        "vertical-align:top}th{background:#f0f0f0}"
        "nav.contents{background:#f7f7f7;border:1px solid #ddd;padding:.2em 1em;margin:1em 0}"
    )
    return (
        '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<title>%s</title>\n'
        "<style>%s</style>\n</head>\n<body>\n%s\n</body>\n</html>\n" % (html.escape(title), style, "\n".join(out))
    )


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    pathlib.Path(sys.argv[2]).write_text(convert(pathlib.Path(sys.argv[1])), encoding="utf-8")

#!/usr/bin/env python3
"""Turns the user guide (docs/user-guide.md) into one self-contained HTML page for the zip and the
installer: the pictures go inside the page, so the guide is a single file a user can open anywhere.
Knows the little Markdown the guide uses: headings, paragraphs, lists, tables, pictures, links, bold and
code.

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
            level = len(heading.group(1))
            if level == 1:
                title = heading.group(2)
            out.append("<h%d>%s</h%d>" % (level, inline(heading.group(2)), level))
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
    style = (
        "body{font-family:'Segoe UI',Tahoma,sans-serif;max-width:52em;margin:2em auto;padding:0 1em;"
        "line-height:1.5;color:#1a1a1a}code{background:#f0f0f0;padding:0 .2em}"
        "img{max-width:100%;border:1px solid #ccc}h1,h2,h3{color:#1d4ed8}"
        "table{border-collapse:collapse}th,td{border:1px solid #ccc;padding:.3em .6em;text-align:left;"
        "vertical-align:top}th{background:#f0f0f0}"
    )
    return (
        '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<title>%s</title>\n'
        "<style>%s</style>\n</head>\n<body>\n%s\n</body>\n</html>\n" % (html.escape(title), style, "\n".join(out))
    )


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    pathlib.Path(sys.argv[2]).write_text(convert(pathlib.Path(sys.argv[1])), encoding="utf-8")

#!/usr/bin/env python3
"""Turns the user guide (docs/user-guide.md) into one self-contained HTML page for the zip and the
installer: the pictures go inside the page, so the guide is a single file a user can open anywhere.
Knows the little Markdown the guide uses: headings, paragraphs, lists, pictures, links, bold and code.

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


def convert(source):
    folder = source.parent
    lines = source.read_text(encoding="utf-8").splitlines()
    out, paragraph, list_kind, title = [], [], None, "User Guide"

    def close_paragraph():
        if paragraph:
            out.append("<p>%s</p>" % inline(" ".join(paragraph)))
            paragraph.clear()

    def close_list():
        nonlocal list_kind
        if list_kind:
            out.append("</%s>" % list_kind)
            list_kind = None

    for line in lines:
        stripped = line.strip()
        heading = re.match(r"^(#{1,4}) (.*)$", stripped)
        image = re.match(r"^!\[([^\]]*)\]\(([^)]+)\)$", stripped)
        bullet = re.match(r"^(-|\d+\.) (.*)$", stripped)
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
            out.append("<li>%s</li>" % inline(bullet.group(2)))
        elif list_kind and line.startswith("  "):
            out[-1] = out[-1][: -len("</li>")] + " " + inline(stripped) + "</li>"
        else:
            close_list()
            paragraph.append(stripped)
    close_paragraph()
    close_list()
    style = (
        "body{font-family:'Segoe UI',Tahoma,sans-serif;max-width:52em;margin:2em auto;padding:0 1em;"
        "line-height:1.5;color:#1a1a1a}code{background:#f0f0f0;padding:0 .2em}"
        "img{max-width:100%;border:1px solid #ccc}h1,h2{color:#1d4ed8}"
    )
    return (
        '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<title>%s</title>\n'
        "<style>%s</style>\n</head>\n<body>\n%s\n</body>\n</html>\n" % (html.escape(title), style, "\n".join(out))
    )


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    pathlib.Path(sys.argv[2]).write_text(convert(pathlib.Path(sys.argv[1])), encoding="utf-8")

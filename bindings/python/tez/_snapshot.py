"""Pictures of a session's screen: HTML with the fields marked, and PNG.

The HTML is one <pre> of the screen's rows.  Each field is a <span> with
the class "field" and "protected" or "input" (and "hidden", "bright",
"modified" as they apply) and data-row / data-col / data-length of its
first data position; attribute positions are blanks of class "attr"; the
cursor's position is a <span class="cursor">.  A hidden field's value is
never written: each of its positions shows as "·".  The PNG draws the
same cells with Pillow (Debian's python3-pil).
"""
from __future__ import annotations

import html
import os
from typing import NamedTuple, Optional, Union

HIDDEN_MARK = "\u00b7"

STYLE = """
body { background: #101418; color: #d0d0d0; font-family: sans-serif; }
pre.screen { font: 15px/1.25 "DejaVu Sans Mono", monospace; background: #000;
  padding: 8px; display: inline-block; border: 1px solid #444; }
.protected { color: #5fb4ff; }
.protected.bright { color: #ffffff; font-weight: bold; }
.input { color: #7ee07e; background: #0c2a0c; text-decoration: underline; }
.input.bright { color: #ff7070; }
.hidden { color: #888; background: #2a2a0c; }
.modified { outline: 1px dotted #aaa; }
.cursor { background: #e0e0e0; color: #000; }
dl.legend { font-size: 13px; }
"""


class Cell(NamedTuple):
    char: str
    classes: tuple[str, ...]
    field: Optional[object]  # the Field whose data position this is


def cells(session: object) -> tuple[list[list[Cell]], tuple[int, int], list[object]]:
    """The screen as rows of cells, the cursor and the fields."""
    lines = session.text()  # type: ignore[attr-defined]
    fields = session.fields()  # type: ignore[attr-defined]
    width = len(lines[0]) if lines else 80
    size = width * len(lines)
    owner: list[Optional[object]] = [None] * size
    attrs = set()
    for f in fields:
        if not f.attr_pos:
            continue
        attrs.add(f.attr_pos - 1)
        for k in range(f.length):
            owner[(f.attr_pos + k) % size] = f
    grid: list[list[Cell]] = []
    for r, line in enumerate(lines):
        row = []
        for c, char in enumerate(line):
            index = r * width + c
            f = owner[index]
            if index in attrs:
                row.append(Cell(" ", ("attr",), None))
            elif f is None:
                row.append(Cell(char, (), None))
            else:
                classes = ["field", "protected" if f.protected else "input"]
                if f.hidden:
                    classes.append("hidden")
                    char = HIDDEN_MARK
                elif f.intensified:
                    classes.append("bright")
                if f.modified:
                    classes.append("modified")
                row.append(Cell(char, tuple(classes), f))
        grid.append(row)
    return grid, session.cursor, fields  # type: ignore[attr-defined]


def _span(classes: tuple[str, ...], field: Optional[object], text: str) -> str:
    if not classes:
        return text
    data = ""
    if field is not None:
        data = (f' data-row="{field.row}" data-col="{field.col}"'  # type: ignore[attr-defined]
                f' data-length="{field.length}"')  # type: ignore[attr-defined]
    return f'<span class="{" ".join(classes)}"{data}>{text}</span>'


def to_html(session: object, title: str = "TEZ screen") -> str:
    grid, (cursor_row, cursor_col), fields = cells(session)
    out = []
    for r, row in enumerate(grid, 1):
        line, run, run_key = [], [], None
        for c, cell in enumerate(row, 1):
            text = html.escape(cell.char)
            if (r, c) == (cursor_row, cursor_col):
                text = f'<span class="cursor">{text}</span>'
            key = (cell.classes, id(cell.field))
            if key != run_key and run:
                line.append(_span(run_key[0], previous_field, "".join(run)))
                run = []
            run_key, previous_field = key, cell.field
            run.append(text)
        if run:
            line.append(_span(run_key[0], previous_field, "".join(run)))
        out.append("".join(line))
    inputs = sum(1 for f in fields if not f.protected)  # type: ignore[attr-defined]
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
            f"<title>{html.escape(title)}</title><style>{STYLE}</style></head><body>\n"
            f"<pre class=\"screen\" data-rows=\"{len(grid)}\" "
            f"data-cols=\"{len(grid[0]) if grid else 0}\" data-cursor=\"{cursor_row},{cursor_col}\">"
            + "\n".join(out) + "</pre>\n"
            f"<dl class=\"legend\"><dt>cursor</dt><dd>row {cursor_row}, column {cursor_col}</dd>"
            f"<dt>fields</dt><dd>{len(fields)} ({inputs} input)</dd>"
            "<dt>colours</dt><dd><span class=\"protected\">protected</span> "
            "<span class=\"input\">input</span> <span class=\"hidden\">hidden (value not "
            "shown)</span> <span class=\"cursor\">cursor</span></dd></dl>\n</body></html>\n")


COLOURS = {"protected": (95, 180, 255), "bright": (255, 255, 255), "input": (126, 224, 126),
           "input-bright": (255, 112, 112), "hidden": (136, 136, 136), "plain": (208, 208, 208)}
FONTS = ["/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
         "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf"]


def to_png(session: object, path: Union[str, os.PathLike]) -> None:
    try:
        from PIL import Image, ImageDraw, ImageFont
    except ImportError as error:
        raise ImportError("a PNG snapshot needs Pillow (Debian package python3-pil); "
                          "an .html snapshot needs nothing") from error
    grid, (cursor_row, cursor_col), _ = cells(session)
    font = next((ImageFont.truetype(f, 15) for f in FONTS if os.path.exists(f)), None) or \
        ImageFont.load_default()
    left, top, right, bottom = font.getbbox("M")
    cell_w, cell_h = max(right, 8) + 1, max(bottom, 12) + 5
    columns = len(grid[0]) if grid else 80
    image = Image.new("RGB", (columns * cell_w + 16, len(grid) * cell_h + 16), (0, 0, 0))
    draw = ImageDraw.Draw(image)
    for r, row in enumerate(grid):
        for c, cell in enumerate(row):
            x, y = 8 + c * cell_w, 8 + r * cell_h
            kind = ("hidden" if "hidden" in cell.classes else
                    "input-bright" if "input" in cell.classes and "bright" in cell.classes else
                    "input" if "input" in cell.classes else
                    "bright" if "bright" in cell.classes else
                    "protected" if "protected" in cell.classes else "plain")
            colour = COLOURS[kind]
            if "input" in cell.classes:
                draw.line([(x, y + cell_h - 2), (x + cell_w - 1, y + cell_h - 2)],
                          fill=(70, 160, 70))
            if (r + 1, c + 1) == (cursor_row, cursor_col):
                draw.rectangle([x, y, x + cell_w - 1, y + cell_h - 1], fill=(224, 224, 224))
                colour = (0, 0, 0)
            if cell.char.strip():
                draw.text((x, y + 1), cell.char, font=font, fill=colour)
    image.save(os.fspath(path), "PNG")


def write(session: object, path: Union[str, os.PathLike, None]) -> str:
    """The HTML picture, also written to path (.html / .htm), or a PNG for .png."""
    page = to_html(session)
    if path is None:
        return page
    suffix = os.fspath(path).lower().rsplit(".", 1)[-1]
    if suffix == "png":
        to_png(session, path)
    elif suffix in ("html", "htm"):
        with open(path, "w", encoding="utf-8") as file:
            file.write(page)
    else:
        raise ValueError(f"Session.snapshot(): {os.fspath(path)!r} ends in neither .html nor .png")
    return page

#!/usr/bin/env python3
"""Reads the first sheet of an .xlsx file with nothing but the standard library and prints it as
JSON, the way a spreadsheet would show it:

  {"sheet": name, "frozenRows": n, "columns": [{"pixels": p}], "rowCount": n, "rows": [[cell, ...], ...]}

With --ends only the first two rows and the last one are listed (in "rows"), for long sheets.

Each cell is null or {"type": "text"|"number"|"date"|"time", "value": ..., "format": code,
"shown": text as the format shows it, "bold": bool}. Dates and times are told apart from other
numbers by their number format, as a spreadsheet does.
"""
import datetime
import io
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"
BUILTIN_FORMATS = {0: "General", 1: "0", 3: "#,##0", 14: "mm-dd-yy", 20: "h:mm", 21: "h:mm:ss"}
MAX_DIGIT_WIDTH = 7  # pixels of a digit in the default font (Calibri 11)


def column_index(ref):
    letters = re.match(r"[A-Z]+", ref).group(0)
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n - 1


def is_date_format(code):
    bare = re.sub(r'"[^"]*"|\\.', "", code).lower()
    return any(ch in bare for ch in "dy")


def is_time_format(code):
    bare = re.sub(r'"[^"]*"|\\.', "", code).lower()
    return "h" in bare or "s" in bare


def show_number(value, code):
    if code == "General":
        return ("%d" % value) if float(value).is_integer() else repr(value)
    m = re.fullmatch(r"([#0,]+)(\.(0*)(#*))?", code)
    if not m:
        raise ValueError("unexpected number format " + code)
    integer, point, need, optional = m.group(1), m.group(2), m.group(3) or "", m.group(4) or ""
    shown = "{:{}.{}f}".format(abs(value), "," if "," in integer else "", len(need) + len(optional))
    whole, _, frac = shown.partition(".")
    if optional:
        frac = frac.rstrip("0")
        frac = frac + "0" * max(0, len(need) - len(frac))
    digits = integer.count("0")
    if digits == 0 and whole == "0":
        whole = ""
    whole = whole.rjust(digits, "0")
    sign = "-" if value < 0 and any(ch not in "0,." for ch in whole + frac) else ""
    # A code with a point shows it even with no decimals after it ("#,##0.##" shows 10,000.).
    return sign + whole + ("." + frac if point is not None else "")


def read_row(row, formats, fonts, xfs, shared):
    cells = []
    for c in row.findall("m:c", NS):
        i = column_index(c.get("r"))
        while len(cells) <= i:
            cells.append(None)
        fmt_id, font_id = xfs[int(c.get("s", 0))]
        code = formats.get(fmt_id, "General")
        kind = c.get("t", "n")
        cell = {"format": code, "bold": fonts[font_id]}
        if kind == "inlineStr":
            cell.update(type="text", value="".join(t.text or "" for t in c.iter("{%s}t" % NS["m"])))
        elif kind == "s":
            cell.update(type="text", value=shared[int(c.find("m:v", NS).text)])
        elif kind == "n":
            v = c.find("m:v", NS)
            if v is None:
                continue
            number = float(v.text)
            if is_date_format(code):
                day = datetime.date(1899, 12, 30) + datetime.timedelta(days=int(number))
                cell.update(type="date", value=day.isoformat())
            elif is_time_format(code):
                seconds = round(number * 86400)
                cell.update(type="time", value="%02d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60))
            else:
                cell.update(type="number", value=number, shown=show_number(number, code))
        else:
            raise ValueError("unexpected cell type " + kind)
        cell.setdefault("shown", cell["value"])
        cells[i] = cell
    return cells


def main(path, ends_only):
    with zipfile.ZipFile(path) as z:
        workbook = ET.fromstring(z.read("xl/workbook.xml"))
        sheet_el = workbook.find("m:sheets/m:sheet", NS)
        rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
        target = next(r.get("Target") for r in rels if r.get("Id") == sheet_el.get(REL))
        sheet_xml = z.read("xl/" + target.lstrip("/").removeprefix("xl/"))
        styles = ET.fromstring(z.read("xl/styles.xml"))
        shared = []
        if "xl/sharedStrings.xml" in z.namelist():
            for si in ET.fromstring(z.read("xl/sharedStrings.xml")).findall("m:si", NS):
                shared.append("".join(t.text or "" for t in si.iter("{%s}t" % NS["m"])))

    formats = dict(BUILTIN_FORMATS)
    for nf in styles.findall("m:numFmts/m:numFmt", NS):
        formats[int(nf.get("numFmtId"))] = nf.get("formatCode")
    fonts = [f.find("m:b", NS) is not None for f in styles.findall("m:fonts/m:font", NS)]
    xfs = [(int(xf.get("numFmtId", 0)), int(xf.get("fontId", 0))) for xf in styles.findall("m:cellXfs/m:xf", NS)]

    frozen = 0
    columns = []
    rows = []
    row_count = 0
    last = None
    main_ns = "{%s}" % NS["m"]
    for _, el in ET.iterparse(io.BytesIO(sheet_xml)):
        if el.tag == main_ns + "pane":
            frozen = int(float(el.get("ySplit", 0))) if el.get("state") == "frozen" else 0
        elif el.tag == main_ns + "col":
            width = float(el.get("width"))
            pixels = int(((256 * width + int(128 / MAX_DIGIT_WIDTH)) / 256) * MAX_DIGIT_WIDTH)
            for _ in range(int(el.get("min")), int(el.get("max")) + 1):
                columns.append({"pixels": pixels})
        elif el.tag == main_ns + "row":
            r = int(el.get("r")) - 1
            row_count = max(row_count, r + 1)
            cells = read_row(el, formats, fonts, xfs, shared)
            el.clear()
            if ends_only and r >= 2:
                last = cells
                continue
            while len(rows) <= r:
                rows.append([])
            rows[r] = cells
    if last is not None:
        rows.append(last)
    json.dump({"sheet": sheet_el.get("name"), "frozenRows": frozen, "columns": columns, "rowCount": row_count,
               "rows": rows},
              sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1], "--ends" in sys.argv[2:])

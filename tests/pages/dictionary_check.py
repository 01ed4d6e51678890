#!/usr/bin/env python3
"""The data dictionary and the diagrams of every sample database and of a
hostile one, checked from the outside:

- the page parses as HTML5 without a single parse error (html5lib, strict);
- it holds every form, field, relationship and report of the model, as
  `veltrana-cli inspect` dumps it;
- the whole-database SVG parses as XML and has one node per form and one
  edge per relationship;
- hostile names come out escaped, cross-references find a field named on
  the second line of a derivation (and not inside a string or comment).

usage: dictionary_check.py CLI SAMPLES_DIR DEASE_DIR FIXTURE_MAKER
"""
import json
import re
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import html5lib

SVG = "{http://www.w3.org/2000/svg}"
XLINK = "{http://www.w3.org/1999/xlink}"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def shown(text):
    """A DataEase text as the page shows it: Latin-1, control characters as \\xNN."""
    out = []
    for ch in text:
        cp = ord(ch)
        if (cp < 0x20 and ch not in "\t\n") or 0x7F <= cp <= 0x9F:
            out.append("\\x%02X" % cp)
        else:
            out.append(ch)
    return "".join(out)


def run(*args):
    result = subprocess.run(args, capture_output=True)
    if result.returncode != 0:
        raise SystemExit("%s failed (%d): %s" % (" ".join(args), result.returncode, result.stderr.decode("utf-8", "replace")))
    return result


def text_of(element):
    return "".join(element.itertext())


def by_class(root, tag, cls):
    return [e for e in root.iter(tag) if cls in (e.get("class") or "").split()]


def check_database(cli, dease, db, name, work):
    model = json.loads(run(cli, "--depath", dease, "inspect", db).stdout)
    out = os.path.join(work, name)
    run(cli, "--depath", dease, "dictionary", db, "-o", out)
    # The index and every page of its folder, each valid HTML5, read as one.
    doc = ET.Element("pages")
    texts = []
    files = [os.path.join(out, "index.html")]
    folder = os.path.join(out, "index_files")
    files += [os.path.join(folder, f) for f in sorted(os.listdir(folder))]
    for path in files:
        page = open(path, "rb").read().decode("utf-8")  # must be UTF-8
        parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
        try:
            doc.append(parser.parse(page))
        except html5lib.html5parser.ParseError as e:
            line = parser.errors[-1][0][0] if parser.errors else "?"
            failures.append("%s: %s not valid HTML5: %s (line %s)" % (name, path, e, line))
            return model, None, page
        texts.append(page)
        check_links(name, path, page)
    page = "\n".join(texts)

    listed = [f for f in model["forms"] if not f["systemForm"] and f["name"]]
    sections = {s.get("data-name"): s for s in by_class(doc, "section", "form")}
    check(len(sections) == len(listed), "%s: %d form sections for %d forms" % (name, len(sections), len(listed)))
    for form in listed:
        section = sections.get(shown(form["name"]))
        check(section is not None, "%s: no section for form %r" % (name, form["name"]))
        if section is None:
            continue
        check(text_of(section.find("h2")) == shown(form["name"]), "%s: heading of %r" % (name, form["name"]))
        rows = by_class(section, "tr", "field")
        names = [r.get("data-name") for r in rows]
        check(names == [shown(f["name"]) for f in form.get("fields", [])],
              "%s: fields of %r: %r" % (name, form["name"], names))
        for row, field in zip(rows, form.get("fields", [])):
            cells = [text_of(td) for td in row.findall("td")]
            check(cells[1] == shown(field["name"]), "%s: field cell %r" % (name, cells[1]))
            for block in ("lowerLimit", "upperLimit", "derivation"):
                for line in field[block]:
                    check(shown(line) in cells[8], "%s: %s of %r not shown" % (name, block, field["name"]))
            for choice in field["choices"][1:]:
                check(shown(choice) in cells[7], "%s: choice %r of %r not shown" % (name, choice, field["name"]))

    # Every relationship stands in the relationships table of each of its forms.
    for rel in model.get("relationships", []):
        sides = rel["sides"]
        for s in (0, 1):
            me, partner = sides[s], sides[1 - s]
            if me["form"] is None or me["definitionKind"] == 2:
                continue
            if s == 1 and partner["form"] == me["form"]:
                continue  # a self-relationship has one row
            section = sections.get(shown(me["form"]))
            if section is None:
                continue
            tables = [t for t in section.iter("table") if "fields" not in (t.get("class") or "")]
            rows = [[text_of(td) for td in tr.findall("td")] for t in tables for tr in t.iter("tr")]
            want = "(not found)" if partner["form"] is None else shown(partner["form"])
            links = "".join("%s = %s" % (shown(a) if a else "?", shown(b) if b else "?")
                               for a, b in zip(me["fields"], partner["fields"]) if a or b)
            found = any(r and (r[0] == want or (partner["definitionKind"] == 2 and r[0].startswith("Report ")))
                        and r[3] == links for r in rows)
            check(found, "%s: relationship %r - %r (%s) not in %r's table" % (name, me["form"], partner["form"], links,
                                                                          me["form"]))

    report_sections = by_class(doc, "section", "report")
    report_names = [r.get("data-name") for r in report_sections]
    check(report_names == [shown(r["name"]) for r in model.get("reports", [])],
          "%s: reports %r" % (name, report_names))
    for section, report in zip(report_sections, model.get("reports", [])):
        if report["form"]:
            rows = [r.get("data-name") for r in by_class(section, "tr", "field")]
            check(rows == [shown(f["name"]) for f in report["form"].get("fields", [])],
                  "%s: query form of report %r: %r" % (name, report["name"], rows))

    # The diagram: one node per form, one edge per relationship.
    svg_file = os.path.join(work, name + ".svg")
    run(cli, "--depath", dease, "diagram", db, "-o", svg_file)
    svg = ET.parse(svg_file).getroot()
    nodes = by_class(svg, SVG + "g", "node")
    forms = [n for n in nodes if n.get("id", "").startswith("form_")]
    edges = by_class(svg, SVG + "g", "edge")
    check(len(forms) == len(listed), "%s: %d form nodes for %d forms" % (name, len(forms), len(listed)))
    check(len(edges) == len(model.get("relationships", [])),
          "%s: %d edges for %d relationships" % (name, len(edges), len(model.get("relationships", []))))
    titles = sorted(a.get(XLINK + "title") for n in forms for a in n.iter(SVG + "a"))
    check(titles == sorted(shown(f["name"]) for f in listed), "%s: node titles %r" % (name, titles))
    # The inline drawings: the whole database, one per group and one per form.
    inline = [d for d in by_class(doc, "div", "diagram")]
    groups = len([f for f in os.listdir(folder) if f.startswith("group-")])
    check(groups > 0, "%s: no group pages" % name)
    check(len(inline) == len(listed) + 1 + groups, "%s: %d drawings on the pages" % (name, len(inline)))
    for fmt in ("dot", "png"):
        run(cli, "--depath", dease, "diagram", db, "-o", os.path.join(work, name + "." + fmt))
    check(open(os.path.join(work, name + ".png"), "rb").read(8) == b"\x89PNG\r\n\x1a\n", "%s: PNG" % name)
    return model, doc, page


def check_links(name, path, page):
    """Every link of a page leads to a page that exists, and to an element
    of it where it names one."""
    for href in re.findall(r'href="([^"]*)"', page):
        if href.startswith(("http:", "https:", "#")):
            if href.startswith("#") and len(href) > 1:
                check('id="%s"' % href[1:] in page, "%s: %s links to a missing #%s" % (name, path, href[1:]))
            continue
        target, _, anchor = href.partition("#")
        target = os.path.normpath(os.path.join(os.path.dirname(path), target))
        if not os.path.isfile(target):
            check(False, "%s: %s links to a missing page %s" % (name, path, href))
        elif anchor:
            check('id="%s"' % anchor in open(target, encoding="utf-8").read(),
                  "%s: %s links to a missing %s" % (name, path, href))


def check_hostile(model, doc, page):
    # The catalogue keeps the first 20 bytes of the name.
    hostile = next(f["name"] for f in model["forms"] if f["name"].startswith("Rock"))
    check(hostile == "Rock & \"Roll\" <i>'\x80\xe9", "hostile: form name read as %r" % hostile)
    check("Caf\xe9 \\x85\xff" in text_of(doc), "hostile: field name with 0x85 and 0xFF missing")
    check("<i>'" not in page and "<script>alert" not in page, "hostile: raw markup in the page")
    check("&lt;i&gt;" in page and "&lt;/pre&gt;&lt;script&gt;" in page, "hostile: escapes missing")
    check(shown(hostile) in text_of(doc), "hostile: decoded form name missing")
    sections = {s.get("data-name"): s for s in by_class(doc, "section", "form")}
    form = sections[shown(hostile)]
    rows = {r.get("data-name"): r for r in by_class(form, "tr", "field")}
    xref = text_of(rows["Cust No"].findall("td")[9])
    check("derivation of Total" in xref, "hostile: Cust No's cross-reference misses Total: %r" % xref)
    check(xref.count("derivation of Total") == 1, "hostile: Total listed more than once: %r" % xref)
    check("links to Orders" in xref, "hostile: Cust No's link to Orders missing: %r" % xref)
    amount = text_of(rows["Amount"].findall("td")[9])
    check("derivation of Total" in amount, "hostile: Amount's cross-reference: %r" % amount)
    total = text_of(rows["Total"].findall("td")[9])
    check(total == "", "hostile: nothing names Total: %r" % total)


def check_hostile_svg(work):
    svg = ET.parse(os.path.join(work, "hostile.svg")).getroot()
    titles = [a.get(XLINK + "title") for n in by_class(svg, SVG + "g", "node") for a in n.iter(SVG + "a")]
    check("Back\\Slash \\N\\x9F" in titles, "hostile: backslashes in a node title: %r" % titles)
    # A node's or an edge's text, its runs joined (a backslash is a run of its own).
    texts = ["".join(t.text for t in g.iter(SVG + "text")) for g in svg.iter(SVG + "g")
             if "node" in (g.get("class") or "") or "edge" in (g.get("class") or "")]
    check(any("\\N \\G \\L" in t for t in texts), "hostile: backslash field name in the drawing: %r" % texts)
    check(not any("A<B & \"C\" 'D'" in t for t in texts), "hostile: a non-linking, non-key field drawn in the database diagram")
    missing = [n for n in by_class(svg, SVG + "g", "node") if n.get("id", "").startswith("missing_")]
    check(len(missing) == 1, "hostile: %d nodes for sides not found" % len(missing))
    edges = by_class(svg, SVG + "g", "edge")
    labels = ["".join(t.text for t in e.iter(SVG + "text")) for e in edges]
    check(any("Order No = \\N \\G \\L" in l and "Line = \\N \\G \\L" in l for l in labels),
          "hostile: composite link is not one edge with both pairs: %r" % labels)


def check_encoding(cli, dease, db, work):
    # The same texts through a DOS code page: 0x80 is C cedilla, 0xE9 U acute
    # in cp850, and no warning asks for --encoding any more.
    out = os.path.join(work, "cp850")
    plain = run(cli, "--depath", dease, "diagram", db, "-o", os.path.join(work, "plain.svg"))
    check(b"--encoding" in plain.stderr, "hostile: no --encoding warning for bytes 0x80-0xFF")
    result = run(cli, "--depath", dease, "dictionary", db, "-o", out, "--encoding", "cp850")
    check(b"--encoding" not in result.stderr, "hostile: --encoding warning although one was given")
    page = open(os.path.join(out, "index.html"), encoding="utf-8").read()
    doc = html5lib.HTMLParser(namespaceHTMLElements=False).parse(page)
    check("Rock & \"Roll\" <i>'\u00c7\u00da" in text_of(doc), "hostile: form name not decoded as cp850")


def all_pages(out):
    """The text of every page written under out."""
    texts = []
    for root, _, files in sorted(os.walk(out)):
        for f in sorted(files):
            if f.endswith(".html"):
                texts.append(open(os.path.join(root, f), "rb").read().decode("utf-8"))
    return "\n".join(texts)


def check_file_names(cli, db, name, work):
    """Each form names the definition file that was read, as it is spelt in
    the database's directory; system forms without --depath say what to do."""
    out = os.path.join(work, name + "-nodepath")
    run(cli, "dictionary", db, "-o", out)
    text = all_pages(out)
    present = set(os.listdir(db))
    named = re.findall(r"(?:Data file|Query form) [^,<]*, definition ([^,<]+)[,<]", text)
    check(named, "%s: no definition file named" % name)
    for f in named:
        check(f in present, "%s: definition %s is no file of the database" % (name, f))
    if re.search(r'<section class="system"', text):
        check("--depath DIR" in text and "DEPath" in text, "%s: system forms do not say how to read them" % name)


def main():
    cli, samples, dease, maker = sys.argv[1:5]
    with tempfile.TemporaryDirectory() as work:
        fixtures = os.path.join(work, "fixtures")
        run(maker, fixtures)
        databases = [(os.path.join(samples, d), d) for d in sorted(os.listdir(samples))]
        databases.append((os.path.join(fixtures, "hostile"), "hostile"))
        for db, name in databases:
            model, doc, page = check_database(cli, dease, db, name, work)
            if name != "hostile":
                check_file_names(cli, db, name, work)
            if name == "hostile" and doc is not None:
                check_hostile(model, doc, page)
                check_hostile_svg(work)
                check_encoding(cli, dease, db, work)
            print("checked %s: %d forms, %d relationships, %d reports" %
                  (name, len(model["forms"]), len(model.get("relationships", [])), len(model.get("reports", []))))
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

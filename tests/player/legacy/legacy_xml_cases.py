#!/usr/bin/env python3
"""Well-formed documents for the AS1/AS2 XML test, read by xml.dom.minidom
(its expat builder without namespace processing, which keeps attributes in
document order).

Usage:
  legacy_xml_cases.py make SEED COUNT
      writes one document a line: "hex-of-text<TAB>dump<TAB>dump-ignoring-white"
  legacy_xml_cases.py dump
      reads hex texts a line on stdin and writes the dump of each (or "ERROR")

Texts are the hex of their UTF-16 units (4 digits a unit). A dump lists
the tree in document order: elements as "<name" + attributes in document
order (" name=value") + ">" ... "</>", text and CDATA as "{value}";
comments are left out (the class skips them). The second dump leaves out
text nodes of white space only, as ignoreWhite does.
"""
import random
import sys
from xml.dom import Node, expatbuilder

WHITE = " \t\n"


def hex16(s):
    b = s.encode("utf-16-be")
    return b.hex() if b else "-"


def unhex16(h):
    return "" if h == "-" else bytes.fromhex(h).decode("utf-16-be", "surrogatepass")


def dump(node, skip_white):
    out = []

    def walk(n):
        for c in n.childNodes:
            if c.nodeType == Node.ELEMENT_NODE:
                out.append("<" + c.tagName)
                for i in range(c.attributes.length):
                    a = c.attributes.item(i)
                    out.append(" " + a.name + "=" + a.value)
                out.append(">")
                walk(c)
                out.append("</>")
            elif c.nodeType == Node.TEXT_NODE:
                if skip_white and c.data.strip(WHITE) == "":
                    continue
                out.append("{" + c.data + "}")
            elif c.nodeType == Node.CDATA_SECTION_NODE:
                out.append("{" + c.data + "}")

    walk(node)
    return "".join(out).replace("\t", "\\t").replace("\n", "\\n")


CHARS = list("abcxyzABC012 ,.;:!?()[]=/+-*#%") + list("éàüßñ€") + ["\u4e2d", "\u6587", "\U0001F600", "\u00a0"]
SPECIAL = {"&": ["&amp;", "&#38;", "&#x26;"], "<": ["&lt;", "&#60;"], ">": ["&gt;", ">", "&#x3e;"],
           '"': ["&quot;", "&#34;"], "'": ["&apos;", "&#39;"]}


def make_document(rng):
    names = ["a", "b", "item", "x_1", "p:q", "n-m", "Root", "\u00e9l\u00e9ment"]

    def text(n, quote=None):
        s = []
        for _ in range(rng.randint(0, n)):
            c = rng.choice(CHARS + list(SPECIAL))
            if c in SPECIAL:
                forms = [f for f in SPECIAL[c] if f != c or c == ">"]
                if quote is not None and c == ">":
                    forms = SPECIAL[c]
                s.append(rng.choice(forms))
            else:
                s.append(c)
        return "".join(s)

    def white():
        return "".join(rng.choice(WHITE) for _ in range(rng.randint(1, 3)))

    def element(depth):
        name = rng.choice(names)
        attrs = []
        for an in rng.sample(["id", "k", "v2", "xmlns:p", "p:at", "title"], rng.randint(0, 3)):
            q = rng.choice(['"', "'"])
            attrs.append(" " + an + "=" + q + text(6, q) + q)
        head = "<" + name + "".join(attrs)
        if depth > 3 or rng.random() < 0.2:
            return head + rng.choice(["/>", " />"])
        parts = []
        for _ in range(rng.randint(0, 4)):
            r = rng.random()
            if r < 0.35:
                parts.append(element(depth + 1))
            elif r < 0.6:
                t = text(8)
                if t:
                    parts.append(t)
            elif r < 0.75:
                parts.append(white())
            elif r < 0.85:
                body = text(5).replace("]]>", "")
                body = "".join(ch for ch in body if ch != "&") or "c"
                parts.append("<![CDATA[" + body.replace("]]", "] ]") + "]]>")
            else:
                parts.append("<!--" + text(4).replace("-", "_") + "-->")
        return head + ">" + "".join(parts) + "</" + name + ">"

    doc = element(0)
    if rng.random() < 0.3:
        doc = '<?xml version="1.0" encoding="UTF-8"?>' + doc
    return doc


def main():
    if sys.argv[1] == "make":
        rng = random.Random(int(sys.argv[2]))
        count = int(sys.argv[3])
        made = 0
        while made < count:
            text = make_document(rng)
            try:
                d = expatbuilder.parseString(text.encode("utf-8"), namespaces=False)
            except Exception:
                continue
            print(hex16(text) + "\t" + dump(d, False) + "\t" + dump(d, True))
            made += 1
    else:
        for line in sys.stdin:
            line = line.strip()
            if not line:
                continue
            try:
                d = expatbuilder.parseString(unhex16(line).encode("utf-8", "surrogatepass"), namespaces=False)
                print(dump(d, False))
            except Exception as e:
                print("ERROR " + str(e).replace("\n", " "))


main()

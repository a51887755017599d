#!/usr/bin/env python3
"""Writes xml_parse_fixtures.inc: XML inputs with the trees python3's
xml.etree.ElementTree builds from them and xmllint's well-formedness verdict.

Run from this folder: python3 gen_xml_parse_fixtures.py > xml_parse_fixtures.inc

Each row is {input, reference dump, our expected dump or error, note}. For
rows without a note our parser must build exactly the reference's tree (dump
format below) or, where both references refuse the input, refuse it too.
Rows with a note are where our forgiving tokenizer decides otherwise; the
expected value then follows our rules and the note says why.

Dump format: an element is "<" + "{uri}" (when it has one) + local name, its
attributes sorted by key as ' key="value"', ">" + content + "</>"; text is
quoted (adjacent text and CDATA merged, empty text dropped); a comment is
"<!" + quoted text + ">"; a PI is "<?" + target + " " + quoted body + ">".
Quoting escapes backslash, double quote and every unit outside 0x20-0x7E
as \\uXXXX.
"""
import subprocess
import sys
import xml.dom.minidom
import xml.etree.ElementTree as ET


def escaped(s, wide):
    """Backslash and double quote escaped, units outside 0x20-0x7E as \\uXXXX
    (`wide`: a code point past U+FFFF as one \\UXXXXXXXX, else as its pair)."""
    out = []
    for ch in s:
        o = ord(ch)
        if ch in '\\"':
            out.append('\\' + ch)
        elif 0x20 <= o <= 0x7E:
            out.append(ch)
        elif o > 0xFFFF and wide:
            out.append('\\U%08X' % o)
        elif o > 0xFFFF:
            o -= 0x10000
            out.append('\\u%04X\\u%04X' % (0xD800 + (o >> 10), 0xDC00 + (o & 0x3FF)))
        else:
            out.append('\\u%04X' % o)
    return ''.join(out)


def quote(s):
    return '"' + escaped(s, False) + '"'


def dump(e):
    if e.tag is ET.Comment:
        return '<!' + quote(e.text or '') + '>'
    if e.tag is ET.ProcessingInstruction:
        target, _, body = (e.text or '').partition(' ')
        return '<?' + target + ' ' + quote(body) + '>'
    parts = ['<' + e.tag]
    for k in sorted(e.attrib):
        parts.append(' %s=%s' % (k, quote(e.attrib[k])))
    parts.append('>')
    pending = e.text or ''
    for c in e:
        if pending:
            parts.append(quote(pending))
        pending = ''
        parts.append(dump(c))
        pending = c.tail or ''
    if pending:
        parts.append(quote(pending))
    parts.append('</>')
    return ''.join(parts)


def reference(text):
    try:
        builder = ET.TreeBuilder(insert_comments=True, insert_pis=True)
        parser = ET.XMLParser(target=builder)
        parser.feed(text)
        root = parser.close()
        tree = dump(root)
    except ET.ParseError:
        tree = None
    lint = subprocess.run(['xmllint', '--noout', '-'], input=text.encode('utf-8'),
                          capture_output=True).returncode == 0
    # Either refusing counts: expat does not check namespace constraints
    # (the same attribute through two prefixes) that xmllint does.
    return tree if lint else None


# (input, our error number when the references refuse it, our dump where we
# differ from the reference, note)
CASES = [
    ('<a/>', 0, None, ''),
    ('<a>x</a>', 0, None, ''),
    ('<a b="1" c=\'2\'/>', 0, None, ''),
    ('<a><b>t</b><c/>tail</a>', 0, None, ''),
    ('<a>&#x41;&#65;&lt;&gt;&amp;&quot;&apos;</a>', 0, None, ''),
    ('<a t="&lt;&#x9;&quot;x"/>', 0, None, ''),
    ('<a>1<!--c-->2</a>', 0, None, ''),
    ('<a><?pi body?></a>', 0, None, ''),
    ('<a><?pi   body  ?></a>', 0, None, ''),
    ('<a><![CDATA[<x> & y]]></a>', 0, None, ''),
    ('<a>x<![CDATA[y]]>z</a>', 0, None, ''),
    ('<a xmlns="u1"><b/></a>', 0, None, ''),
    ('<p:a xmlns:p="u2" p:x="1" y="2"><p:b/></p:a>', 0, None, ''),
    ('<a xmlns:p="u3"><b xmlns:p="u4"><p:c/></b><p:d/></a>', 0, None, ''),
    ('<a xml:lang="en"/>', 0, None, ''),
    ('<a>\u00e9\u4e2d</a>', 0, None, ''),
    ('<a>\n  <b/>\n</a>', 0, None, ''),
    ('<?xml version="1.0"?><a/>', 0, None, ''),
    ('<!DOCTYPE a [<!ENTITY e "v">]><a/>', 0, None, ''),
    ('<a>a&#10;b</a>', 0, None, ''),
    ('<a>&#x41</a>', 0, '<a>"&#x41"</>', 'an ampersand without semicolon stays verbatim'),
    ('<a>&nbsp;</a>', 0, '<a>"\\u00A0"</>', 'nbsp is one of our six entities'),
    ('<a>&#X41;</a>', 0, '<a>"&#X41;"</>', 'an upper-case X is not a hexadecimal reference here'),
    ('<a>&#;&#x;&foo;</a>', 0, '<a>"&#;&#x;&foo;"</>', 'malformed references stay verbatim'),
    ('<a>&#x1F600;</a>', 0, '<a>"&#x1F600;"</>', 'references past U+FFFF stay verbatim'),
    ('<a>x & y</a>', 0, '<a>"x & y"</>', 'a lone ampersand is copied'),
    ('<a>x > y</a>', 0, None, ''),
    ('<a><b></a></b>', 1085, None, ''),
    ('<a><b>', 1085, None, ''),
    ('<a t=x/>', 1090, None, ''),
    ('<a t=\'<\'/>', 1095, None, ''),
    ('<a t="x', 1095, None, ''),
    ('<a><![CDATA[x</a>', 1091, None, ''),
    ('<a><!-- x</a>', 1094, None, ''),
    ('<a><?pi x</a>', 1097, None, ''),
    ('<?xml version="1.0"', 1092, None, ''),
    ('<!DOCTYPE a [<!ENTITY e "v">]', 1093, None, ''),
    ('<a b="1" b="2"/>', 1104, None, ''),
    ('<a xmlns:p="u" xmlns:q="u" p:x="1" q:x="2"/>', 1104, None, ''),
    ('<p:a/>', 1083, None, ''),
    ('<:a/>', 1084, None, ''),
    ('<a xmlns:="u"/>', 1084, None, ''),
    ('<a></b>', 1085, None, ''),
    ('<a/><b/>', 1088, None, ''),
    ('<a/>text', 1088, None, ''),
    ('<a><1b/></a>', 0, '<a><1b></></>', 'names are not checked against the name production'),
    ('<a xmlns:p=""/>', 0, '<a></>', 'a prefix bound to the empty URI neither declares nor becomes an attribute'),
    ('<a t="1"t2="2"/>', 0, '<a t="1" t2="2"></>', 'no space is needed between attributes'),
    ('<a>\u0000</a>', 1085, None, 'the text ends at U+0000'),
]


def cpp(s):
    return 'u"' + escaped(s, True) + '"'


print('// Generated by gen_xml_parse_fixtures.py from python3 %s and xmllint; do not edit.' % sys.version.split()[0])
print('#ifdef QZ_XML_PARSE_ROWS')
print('// {input, reference tree or nullptr when refused, our tree or nullptr, our error number, note}')
for text, error, ours, note in CASES:
    ref = reference(text)
    if ref is None and not error and ours is None:
        sys.exit('the references refuse %r: give our error number or our tree' % text)
    if ref is not None and error:
        note = note or 'the references accept it'
    expected = ours if ours is not None else (None if error else ref)
    if expected is not None and ref is not None and expected != ref and not note:
        sys.exit('row %r differs from the reference without a note' % text)
    print('{%s, %s, %s, %d, "%s"},' % (
        cpp(text), 'nullptr' if ref is None else cpp(ref),
        'nullptr' if expected is None else cpp(expected), error, note))
print('#endif')


# Compact output (pretty printing off) against xml.dom.minidom's toxml, for
# documents whose attributes hold no tab, newline or ">" (minidom escapes
# those differently) and that declare no namespaces (minidom keeps the
# declarations among the attributes; we write them after).
SERIAL_CASES = [
    '<a/>',
    '<a b="1" c="x&amp;y"><d>t</d><e/>tail</a>',
    '<a>x &lt; y &gt; z &amp; q</a>',
    '<a t="&lt;&quot;\'"/>',
    '<a><!--c--><?pi body?><b>1</b></a>',
    '<a><![CDATA[<raw>]]></a>',
    '<a>\u00e9<b/>\u4e2d</a>',
]

print()
print('#ifdef QZ_XML_SERIAL_ROWS')
print('// {input, xml.dom.minidom toxml of its document element}')
for text in SERIAL_CASES:
    doc = xml.dom.minidom.parseString(text)
    print('{%s, %s},' % (cpp(text), cpp(doc.documentElement.toxml())))
print('#endif')

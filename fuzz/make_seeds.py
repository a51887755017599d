#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora from the tests' fixtures.

  fuzz/make_seeds.py <fuzz build dir> <output dir>

Each target gets <output dir>/<Target>/ holding small valid inputs, each
with the choice bytes its target reads first. Sources: the tests' fixture
tables (JSON, dates, AMF3, XML scanner cases, E4X parser rows), the generated library blocks
of the build, hand-built GIF and ZTF files, JPEG XR files of the reference
encoder (libjxr-tools), compressed data of python's zlib and lzma, font
subsets of the installed fonts made with fontTools, and SWF movies of the
project's SWF writer (the build's swf_seeds), sounds encoded by ffmpeg. Nothing here is
committed: the corpora are rebuilt on every run.
"""
import glob
import hashlib
import lzma
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def put(out, target, name, data):
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def c_strings(text):
    """The C string literals of a fixture table, unescaped (\\xNN, \\n, \\", \\\\)."""
    out = []
    for m in re.finditer(r'u?"((?:[^"\\]|\\.)*)"', text):
        s = m.group(1)
        s = re.sub(r"\\x([0-9A-Fa-f]{2,4})", lambda g: chr(int(g.group(1), 16)), s)
        s = re.sub(r"\\u([0-9A-Fa-f]{4})", lambda g: chr(int(g.group(1), 16)), s)
        s = s.replace('\\"', '"').replace("\\n", "\n").replace("\\t", "\t").replace("\\\\", "\\")
        out.append(s)
    return out


# ---- text parsers --------------------------------------------------------------------------

def json_seeds(out):
    rows = c_strings(read("tests/vm/builtins/json_fixtures.inc"))
    for i, text in enumerate(dict.fromkeys(rows)):
        if len(text) > 200:
            continue
        put(out, "Json", "fixture%03d" % i, bytes([i % 4]) + text.encode("utf-8", "surrogatepass"))
    put(out, "Json", "nested", b"\x01" + b'{"a":[1,{"b":null,"c":"\\u00e9"}],"d":-1.5e3,"e":true}')


def recogniser_seeds(out, build):
    """Area lists as the board sends them (even first byte) and the build's digit model (odd)."""
    put(out, "Recogniser", "empty", b"\x00[]")
    put(out, "Recogniser", "one", b"\x00[[[[[100,100,102,140,104,180,104,220]],88,88,116,232,0]]]")
    put(out, "Recogniser", "two", b"\x00[[[[[300,300,340,300,310,400]],288,288,352,412,0],"
        b"[[[400,340,440,342],[420,320,421,380]],388,308,452,392,1]],[]]")
    heldout = os.path.join(build, "content", "app", "recogniser", "heldout", "negative.json")
    if os.path.exists(heldout):
        with open(heldout, "rb") as f:
            text = f.read()
        # The first few messages of a held-out set, cut at a message's end.
        cut = text.find(b"]],[[[[", 4000)
        if cut > 0:
            put(out, "Recogniser", "heldout", b"\x00" + text[:cut + 2] + b"]")
    model = os.path.join(build, "content", "app", "recogniser", "digits.model")
    if os.path.exists(model):
        with open(model, "rb") as f:
            data = f.read()
        put(out, "Recogniser", "model", b"\x01" + data)
        # A model of its first three templates (digits), and one of two digits and its last template (a letter's).
        record = 4 + int.from_bytes(data[8:12], "little") * 4
        head = bytearray(data[:60 + 3 * record])
        head[12:16] = (3).to_bytes(4, "little")
        put(out, "Recogniser", "model3", b"\x01" + bytes(head))
        head = bytearray(data[:60 + 2 * record]) + data[-record:]
        head[12:16] = (3).to_bytes(4, "little")
        put(out, "Recogniser", "letters3", b"\x01" + bytes(head))


def multibyte_escape_seeds(out):
    for i, text in enumerate([b"%41%42c", b"a%20b%C3%A9", b"ab%4", b"%zq%4zr", b"%%41", b"plain"]):
        put(out, "MultiByteEscape", "text%02d" % i, text)


def url_variables_seeds(out):
    for i, text in enumerate([b"a=1&a=2&b=", b"x=caf%C3%A9&y=a+b%2Bc", b"=v&n=", b"k=%zz%4&q=%41", b"a=1&broken", b"",
                              b"\xff\xfea\x00=\x00\xe9\x00", b"\xfe\xff\xd8\x3d\xde\x00\x00", b"\xef\xbb\xbfa=1#b=2"]):
        put(out, "UrlVariables", "text%02d" % i, text)


def config_seeds(out):
    # Lines of the configuration tests: keys of each file, spacing, comments, a zero byte, bad values.
    texts = {
        "user": b"  tracEoutputfileenable=yes\n# MaxWarnings=5\n5MaxWarnings=7\r\nPolicyFileLogAppend=1\n",
        "admin": b"EnableSocketsTo=a.example\nEnableSocketsTo = b.example  \nNetworkRequestTimeout=45\n"
                 b"AS3JIT=2\nEventJitterMicroseconds 300\nLocalStorageLimit=3\nCacheSizeBindings=70000\n",
        "oem": b"ScreenDPI=160\nAssetCacheSize=50\nAdaptRateEnable=1\nAdaptRateMax=80\nGPUMinSizePixels=-4\n"
               b"FullScreenExitMessage=Bye now  \n",
        "refused": b"NoSuchKey=1\nDisableSockets=perhaps\nNetworkRequestTimeout=soon\nTraceOutputFileName=../x.txt\n",
        "zero-byte": b"MaxWarnings=3\n\0MaxWarnings=9\n",
        "relay": b"RTMFPTURNProxy=relay.example:3479\nRTMFPTURNProxy = [::1]:5349\nRTMFPTURNProxy=fe80::1\n"
                 b"RTMFPTURNProxy=[::1\nRTMFPTURNProxy=h:0\n",
    }
    for name, text in texts.items():
        put(out, "Config", name, text)


def multipart_body_seeds(out):
    fields = (b"--AaB03x\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
              b"--AaB03x\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n"
              b"Content-Type: text/plain\r\n\r\nhi\r\n--AaB03x--\r\n")
    # First byte: 0x80 drops the "multipart/form-data; boundary=" prefix, the low bits the type's length.
    put(out, "MultipartBody", "fields", bytes([6]) + b"AaB03x" + fields)
    put(out, "MultipartBody", "quoted", bytes([0x80 | 41]) + b"multipart/mixed; boundary=\"A b:c\"; x=1" + fields)
    put(out, "MultipartBody", "folded", bytes([6]) + b"AaB03x" + fields.replace(b"; filename", b";\r\n\tfilename"))


def date_seeds(out):
    texts = c_strings(read("tests/vm/builtins/date_fixtures.inc"))
    for i, text in enumerate(sorted(set(texts))[:120]):
        put(out, "Date", "fixture%03d" % i, text.encode("utf-8"))


def amf_seeds(out):
    text = read("tests/vm/builtins/amf3_fixtures.inc")
    for m in re.finditer(r'\{"([^"]+)", "(?:[^"\\]|\\.)*", \{([^}]*)\}\}', text):
        data = bytes(int(x, 16) for x in re.findall(r"0x([0-9A-Fa-f]{2})", m.group(2)))
        put(out, "Amf", m.group(1), b"\x00" + data)
        put(out, "ChannelItem", m.group(1), b"\x00" + data)
    # A typed object of the registered alias "pt": x, label and rw.
    put(out, "Amf", "typedPoint", b"\x00\x0a\x33\x05pt\x03x\x0blabel\x05rw\x04\x03\x06\x03L\x05\x40\x04\x00\x00\x00\x00\x00\x00")


def telemetry_seeds(out):
    sys.path.insert(0, os.path.join(ROOT, "tools", "telemetry"))
    from telemetry_amf3 import Encoder, Vector
    enc = Encoder()
    requests = b"".join(enc.value({"__class__": ".request", "method": m, "params": p, "id": i}) for m, p, i in [
        (".metric.disable", ".swf", 7), (".metric.isEnabled", [".swf.frame"], 1), (".bufferLength.set", 100, 2),
        (".bufferLength.get", None, 8), (".bufferLength.set", 100.5, 3), (".spanThreshold.set", 0, 4),
        (".snapshot.get", None, 6), (".metric.enable", None, None)])
    put(out, "TelemetryCommands", "requests", b"\x05" + requests)
    put(out, "TelemetryCommands", "bytewise", b"\x00" + requests)
    # Parameters that hold themselves: an array, a vector, an array through an object.
    array = [".swf.frame"]
    array.append(array)
    vector = Vector([1])
    vector.append(vector)
    outer = {"__class__": "c", "k": None}
    outer["k"] = [outer, vector]
    fresh = Encoder()
    cycles = b"".join(fresh.value({"__class__": ".request", "method": m, "params": p, "id": i}) for m, p, i in [
        (".metric.isEnabled", array, 1), (".metric.enable", vector, 2), (".bufferLength.set", outer, 3),
        (".bufferLength.get", None, 4)])
    put(out, "TelemetryCommands", "cycles", b"\x03" + cycles)
    values = Encoder()
    mixed = b"".join(values.value(v) for v in [1, -1, 2.5, "a", "a", [1, "x"], {"__class__": "c", "k": [True, None]},
                                                 {"__class__": "c", "k": []}])
    put(out, "TelemetryAmf", "values", b"\x07" + mixed)
    put(out, "TelemetryAmf", "requests", b"\x10" + requests)
    put(out, "TelemetryAmf", "cycles", b"\x11" + cycles)


def legacy_amf_seeds(out):
    def s16(text):
        return struct.pack(">H", len(text)) + text
    number = b"\x00" + struct.pack(">d", 2.5)
    string = b"\x02" + s16(b"hello")
    members = s16(b"a") + number + s16(b"b") + string + s16(b"t") + b"\x01\x01" + s16(b"") + b"\x09"
    values = {
        "number": number,
        "string": string,
        "object": b"\x03" + members,
        "ecma": b"\x08" + struct.pack(">I", 2) + s16(b"0") + number + s16(b"x") + b"\x05" + s16(b"") + b"\x09",
        "strict": b"\x0a" + struct.pack(">I", 3) + number + b"\x06" + b"\x07\x00\x00",
        "date": b"\x0b" + struct.pack(">dh", 1.7e12, -60),
        "typed": b"\x10" + s16(b"C") + members,
        "long": b"\x0c" + struct.pack(">I", 4) + b"long",
        "xml": b"\x0f" + struct.pack(">I", 7) + b"<a b=1/>",
        "amf3": b"\x11\x04\x7f",
        "nested": b"\x03" + s16(b"o") + b"\x03" + s16(b"p") + b"\x07\x00\x00" + s16(b"") + b"\x09" + s16(b"") + b"\x09",
    }
    for name, v in values.items():
        put(out, "LegacyAmf", name, b"\x02" + v + number)
    # Shared-object data: the version, then members each followed by a state byte.
    put(out, "LegacyAmf", "shared", b"\x03" + struct.pack(">I", 3) + s16(b"a") + number + b"\x01" + s16(b"b") + string + b"\x00")


def local_connection_seeds(out):
    def s16(text):
        return b"\x02" + struct.pack(">H", len(text)) + text
    def num(x):
        return b"\x00" + struct.pack(">d", x)
    true = b"\x01\x01"
    # Messages of each format: target, domain, the fields of the format, method, arguments.
    messages = {
        "format6": s16(b"_r") + s16(b"example.com") + s16(b"m") + num(1),
        "format7": s16(b"_r") + s16(b"example.com") + true + true + s16(b"m"),
        "format8": s16(b"_r") + s16(b"example.com") + true + true + num(1) + num(10) + s16(b"/tmp/a.swf") + s16(b"m"),
        "format9": s16(b"_r") + s16(b"app#example.com") + true + true + num(0) + num(10) + num(0) + s16(b"m") + num(2),
    }
    for name, m in messages.items():
        put(out, "LocalConnection", name, b"\x01" + m)
    # Blocks after the format words: stamp, length, the message, then the name list at its offset.
    def block(message, names):
        head = struct.pack("<II", 0, len(message)) + message
        return head + b"\x00" * (40976 - 8 - len(head)) + names
    put(out, "LocalConnection", "block", b"\x00" + block(messages["format9"], b"_r\x00::3\x00::1\x00old\x00\x00"))
    put(out, "LocalConnection", "unterminated", b"\x02" + block(s16(b"old"), b"old\x00::"))


def rtmfp_record_seeds(out):
    # Kinds: 0 a VLU, 1 an option, 2 an address record.
    vlus = b"\x00\x81\x00" + b"\x00\x81\xff\xff\xff\xff\xff\xff\xff\xff\x7f" + b"\x00" + b"\xff" * 10 + b"\x7f"
    put(out, "RtmfpRecords", "vlus", vlus)
    put(out, "RtmfpRecords", "options", b"\x01\x03\x01\xde\xad" + b"\x01\x00" + b"\x01\x05\x81\x00abc")
    put(out, "RtmfpRecords", "addresses", b"\x02\x00\x7f\x00\x00\x01\x07\x8f"
        + b"\x02\x82" + bytes.fromhex("20010db8000000000000000000000001") + b"\x01\xbb")
    put(out, "RtmfpRecords", "short", b"\x01\x03\xaa" + b"\x02\x00\x01\x02")


def rtmfp_flow_message_seeds(out):
    put(out, "RtmfpFlowMessage", "command", b"\x14\x00\x00\x01\x00" + b"\x02\x00\x07connect\x00" + b"\x3f\xf0" + b"\x00" * 6)
    put(out, "RtmfpFlowMessage", "keepalive", b"\x04\x00\x00\x00\x00\x00\x29\x00\x00\x03\xe8\x00\x0d\xbb\xa0")
    put(out, "RtmfpFlowMessage", "flowsync", b"\x04\x00\x00\x00\x00\x00\x22\x00\x00\x00\x01\x00\x00\x00\x02")
    put(out, "RtmfpFlowMessage", "shortcontrol", b"\x04\x00\x00\x00\x00\x00\x29\x00\x00")
    put(out, "RtmfpFlowMessage", "empty", b"\x08\xff\xff\xff\xff")


def network_notice_seeds(out):
    def record(kind, body):
        return struct.pack("=IHHII", 16 + len(body), kind, 0, 1, 0) + body + b"\x00" * (-len(body) % 4)
    address = struct.pack("=BBBBI", 2, 8, 0, 0, 1) + struct.pack("=HH", 8, 1) + bytes([127, 0, 0, 1])
    put(out, "NetworkNotice", "newaddr", record(20, address) + record(3, b"\x00" * 4))
    put(out, "NetworkNotice", "route", record(24, b"\x00" * 12) + record(16, b"\x00" * 16))
    put(out, "NetworkNotice", "done", record(3, b"\x00" * 4))


def shared_object_file_seeds(out):
    def frame(version, name, records, encoding=3, key=None):
        body = b"TCSO" + struct.pack(">H", version)
        if version == 4:
            body += struct.pack(">I", 0)
        body += struct.pack(">H", len(name)) + name + struct.pack(">I", encoding) + records
        image = struct.pack(">HI", 0x00BF, len(body)) + body
        if key is not None:
            image += struct.pack(">HIH", 0x00FF, len(key) + 2, len(key)) + key
        return image
    # The format's example, a repeated name and value by reference, a nested
    # object, an older version and a hashed name's key.
    put(out, "SharedObjectFile", "one", frame(4, b"test", b"\x03a\x04\x01\x00"))
    put(out, "SharedObjectFile", "refs", frame(4, b"p", b"\x03a\x06\x05hi\x00\x03b\x06\x02\x00"))
    put(out, "SharedObjectFile", "nested", frame(4, b"p", b"\x03o\x0a\x0b\x01\x03x\x05" + struct.pack(">d", 2.5) + b"\x01\x00"
                                               + b"\x03r\x0a\x00\x00"))
    put(out, "SharedObjectFile", "v3", frame(3, b"old", b"\x03n\x09\x05\x01\x03\x02\x00"))
    put(out, "SharedObjectFile", "keyed", frame(4, b"h", b"\x03k\x08\x01" + struct.pack(">d", 0) + b"\x00", key=b"long/name"))
    # AMF0 records: a number, an object referred to again from the next record, and the end marker.
    amf0 = (b"\x00\x01a\x00" + struct.pack(">d", 1) + b"\x00"
            + b"\x00\x01o\x03\x00\x01x\x02\x00\x02hi\x00\x00\x09\x00"
            + b"\x00\x01r\x07\x00\x00\x00" + b"\x00\x00\x09")
    put(out, "SharedObjectFile", "amf0", frame(4, b"p", amf0, encoding=0))
    # The legacy layer reads the same AMF0 records after its version word.
    put(out, "LegacySharedObject", "amf0", frame(4, b"p", amf0, encoding=0))
    # An array of a number and a date, and a member marked with a state byte.
    array = (b"\x00\x01l\x08" + struct.pack(">I", 2) + b"\x00\x010\x00" + struct.pack(">d", 7)
             + b"\x00\x011\x0b" + struct.pack(">dh", 1e12, 0) + b"\x00\x00\x09\x00"
             + b"\x00\x01s\x01\x01\x01")
    put(out, "LegacySharedObject", "array", frame(4, b"q", array, encoding=0))
    shared_object_message_seeds(out)


def shared_object_message_seeds(out):
    # Server messages of the test server's shared-object plug-in, after the byte that picks AMF3.
    sys.path.insert(0, os.path.join(ROOT, "tests", "net", "rtmp"))
    import so_plugin
    for amf3 in (False, True):
        kind = "amf3" if amf3 else "amf0"
        first = b"\x01" if amf3 else b"\x00"
        put(out, "SharedObjectMessage", kind + "-sync", first + so_plugin.make({"amf3": amf3, "events": [
            [11], [8], [4, "score", 5], [4, "who", {"a": "b", "n": [1, 2]}], [5, "score", "x"], [9, "gone"]]}))
        put(out, "SharedObjectMessage", kind + "-message", first + so_plugin.make({"amf3": amf3, "events": [
            [6, "greet", "hi", 3, {"k": None}], [7, "SharedObject.BadPersistence", "error"], [5]]}))
    # The same server messages to a legacy shared object (AMF0 only): the body alone.
    put(out, "LegacyRemoteSharedObject", "sync", so_plugin.make({"amf3": False, "events": [
        [4, "score", 6], [4, "who", {"a": "b", "n": [1, 2]}], [5, "score", "who", "gone"], [9, "who"], [8],
        [4, "again", "x"], [5]]}))
    put(out, "LegacyRemoteSharedObject", "message", so_plugin.make({"amf3": False, "events": [
        [6, "greet", "hi", 3, {"k": None}], [6, "onSync", 1], [7, "SharedObject.BadPersistence", "error"],
        [11], [5, "gone"]]}))


def target_path_seeds(out):
    # Flag byte, then lines: paths in slash and dot syntax, levels, frame texts, variables.
    put(out, "TargetPath", "slash", b"\x00/a/b\n../..\n_level1/c\n/a/b:end\n/a/b:score")
    put(out, "TargetPath", "dot", b"\x01_root.a.b\n_parent._parent\n_level0:a\n_global\na.b._x")
    put(out, "TargetPath", "old", b"\x02/a/b:2\nfield.scroll\n_LEVEL1/C\n:a::b")


def clip_actions_seeds(out):
    # Version bit, key code, then a clip-actions field: reserved word, all-events flags, records, end.
    u16 = lambda v: v.to_bytes(2, "little")
    u32 = lambda v: v.to_bytes(4, "little")
    five = u16(0) + u16(0x3) + u16(0x1) + u32(2) + b"\x07\x00" + u16(0x2) + u32(1) + b"\x00" + u16(0)
    six = (u16(0) + u32(0x20201) + u32(0x1) + u32(2) + b"\x07\x00" + u32(0x20000) + u32(3) + b"\x0d\x06\x00"
           + u32(0x200) + u32(1) + b"\x00" + u32(0))
    put(out, "ClipActions", "swf5", b"\x00\x00" + five)
    put(out, "ClipActions", "swf6", b"\x01\x0d" + six)
    put(out, "ClipActions", "cut", b"\x01\x00" + six[:14] + u32(500))
    put(out, "ClipActions", "domain", b"\x00\x00HTTP://[2001:DB8::1]/a b")


def xml_seeds(out):
    source = read("tests/memory/base/XmlTagScannerTest.cpp")
    for i, m in enumerate(re.finditer(r'\{"[^"]*", ("(?:[^"\\]|\\.)*"), (\d+), (true|false), (true|false)', source)):
        doc = c_strings(m.group(1))[0]
        choice = (1 if int(m.group(2)) >= 6 else 0) | (4 if m.group(3) == "true" else 0) | (
            16 if m.group(4) == "true" else 0)
        put(out, "XmlScanner", "case%03d" % i, bytes([choice]) + doc.encode("latin-1", "replace"))


def xml_tree_seeds(out):
    # The first string of each fixture row is its input; the choice byte
    # cycles through the parse and print settings.
    choices = (0x00, 0x08, 0x0F, 0x18, 0x30, 0x47, 0x88, 0x5C)
    rows = [c_strings(line)[0] for line in read("tests/vm/xml/xml_parse_fixtures.inc").splitlines()
            if line.startswith("{u\"")]
    for i, text in enumerate(dict.fromkeys(rows)):
        put(out, "Xml", "fixture%03d" % i, bytes([choices[i % len(choices)]]) + text.encode("utf-8", "surrogatepass"))
        # The document classes read the same text; the first byte's low bit is ignoreWhite.
        put(out, "XmlDocument", "fixture%03d" % i, bytes([i % 2]) + text.encode("utf-8", "surrogatepass"))
        # The AS1/AS2 class: the low three bits pick SWF 5 to 10, bit 3 is ignoreWhite.
        put(out, "LegacyXml", "fixture%03d" % i, bytes([i % 16]) + text.encode("utf-8", "surrogatepass"))
    put(out, "XmlDocument", "decls", b"\x00" + b'<?xml version="1.0"?><?xml b?><!DOCTYPE r><r x="1" id="k">t<![CDATA[<]]>'
        b'<e/></r>')
    put(out, "XmlDocument", "mismatch", b"\x01" + b"<a> <b></a></b></c>")
    put(out, "LegacyXml", "decls", b"\x00" + b'<?xml version="1.0"?><!DOCTYPE r [<!x>]><r xmlns:p="u" id="k">t&#65;'
        b'<![CDATA[<]]><p:e a=\'&amp;\'/><!-- c --></r>')
    put(out, "LegacyXml", "broken", b"\x0a" + b"<a> <b></a></b><c d='1")
    # The style-sheet class: bit 0 is SWF 8 (comments in declarations, empty blocks).
    put(out, "LegacyCss", "rules", b"\x01" + b"/* c */ p { font-size: 12px; color: #FF0000 }\nh1, .x{margin-left:3px;"
        b"font-family: Arial, \"My, Font\", sans-serif}")
    put(out, "LegacyCss", "old", b"\x00" + b"a { color: red; }\nb{x:1\ny:2} c {}")
    put(out, "LegacyCss", "colour", b"\x01#ff00FF")
    put(out, "Xml", "mixed", b"\x08" + b'<?xml version="1.0"?><!-- c --><p:a xmlns:p="u" p:x="1"><?pi b?>'
        b'<![CDATA[<&>]]>t&amp;<b xmlns="v" y="&#x41;"/></p:a>')
    # Bit 3 makes the value a list: the "<>...</>" wrapper is a list's own.
    put(out, "Xml", "list", b"\x08" + b"<>x<a/><!--c--><?p q?></>")
    put(out, "Xml", "deep", b"\x07" + b"<a>" * 300 + b"</a>" * 300)


def regexp_seeds(out):
    # Patterns of the kinds the RegExp tests use: groups, classes, quantifiers,
    # named groups, look-around, back references, extended mode.
    cases = [
        (0x01, r"(\w+)\s(\w+)", "John Smith"),
        (0x03, r"[a-z]+\d*", "ABC123 def45 ghi"),
        (0x05, r"^\s*(\d{1,3})(?:\.(\d{1,3})){3}$", "192.168.0.1\n10.0.0.1"),
        (0x01, r"(?P<year>\d{4})-(?P<month>\d\d)", "on 2024-05 and 1999-12"),
        (0x00, r"a(?=b)|c(?!d)|(?<=e)f", "ab cd ef cx"),
        (0x01, r"(a|b)*c\1", "ababcb abcb"),
        (0x10, r"a # comment\n b+", "abbb"),
        (0x08, r"a.b", "a\nb"),
        (0x01, r"\u00e9|\x41|[\u4e00-\u9fff]+", "\u00e9A\u4e2d\u6587"),
        (0x00, r"(?:x{2,5}?y)+$", "xxyxxxyxxxxxy"),
        # Bit 5: the subject repeated past the machine code's threshold.
        (0x21, r"[0-9]+", "ab12,c3,,456x"),
        (0x23, r"(\w)(\d?)", "a1b\u00e9c22 "),
        (0x20, r"x*", "xyx\u4e2d"),
    ]
    for i, (flags, pattern, subject) in enumerate(cases):
        put(out, "RegExp", "case%02d" % i, bytes([flags]) + pattern.encode("utf-8") + b"\x00" + subject.encode("utf-8"))


# ---- compressed data -----------------------------------------------------------------------

def lzma_container(data):
    raw = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA1, "dict_size": 1 << 20}])
    return bytes([0x5D]) + struct.pack("<I", 1 << 20) + struct.pack("<Q", len(data)) + raw


def uncompress_seeds(out):
    samples = {
        "text": b"The quick brown fox jumps over the lazy dog. " * 40,
        "pattern": bytes((i * 7) % 251 for i in range(3000)),
        "short": b"abc",
    }
    for name, data in samples.items():
        put(out, "Uncompress", name + ".zlib", b"\x00" + zlib.compress(data, 9))
        # Bit 7: the harness sets the Adler-32 right; a stored block's bytes then change freely.
        put(out, "Uncompress", name + ".zlib-adler-fixed", b"\x80" + zlib.compress(data, 9))
        put(out, "Uncompress", name + ".zlib-stored", b"\x80" + zlib.compress(data, 0))
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        put(out, "Uncompress", name + ".deflate", b"\x01" + c.compress(data) + c.flush())
        put(out, "Uncompress", name + ".lzma", b"\x02" + lzma_container(data))


def swf_body_seeds(out):
    # The loaded-movie tests' own files: every body kind, and header
    # lengths that disagree with the bodies.
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.executable, os.path.join(ROOT, "tests/net/loading/swf_fixtures.py"), folder], check=True)
        for i, name in enumerate(sorted(os.listdir(folder))):
            with open(os.path.join(folder, name), "rb") as f:
                put(out, "SwfBody", name, bytes([i % 64]) + f.read())


# ---- images --------------------------------------------------------------------------------

def gif_lzw(indices, min_code_size):
    """A plain GIF LZW code stream, a clear code first and whenever the table fills."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    width, next_code, table = min_code_size + 1, end + 1, {}
    bits, nbits, out = 0, 0, bytearray()

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    emit(clear)
    prefix = None
    for k in indices:
        if prefix is None:
            prefix = (k,)
            continue
        key = prefix + (k,)
        if key in table:
            prefix = key
            continue
        emit(table[prefix] if len(prefix) > 1 else prefix[0])
        if next_code < 4096:
            table[key] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear)
            table, next_code, width = {}, end + 1, min_code_size + 1
        prefix = (k,)
    if prefix is not None:
        emit(table[prefix] if len(prefix) > 1 else prefix[0])
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gif_file(w, h, colors, indices, interlaced=False, transparent=None, version=b"89a"):
    bits = max(1, (colors - 1).bit_length())
    data = b"GIF" + version + struct.pack("<HHBBB", w, h, 0x80 | (bits - 1), 0, 0)
    data += bytes((i * 37) % 256 for i in range(3 * (1 << bits)))
    if transparent is not None:
        data += b"\x21\xf9\x04\x01\x00\x00" + bytes([transparent]) + b"\x00"
    data += b"\x21\xfe\x05hello\x00"  # a comment extension
    data += b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0x40 if interlaced else 0)
    code_size = max(2, bits)
    stream = gif_lzw(indices, code_size)
    data += bytes([code_size])
    for i in range(0, len(stream), 255):
        chunk = stream[i:i + 255]
        data += bytes([len(chunk)]) + chunk
    return data + b"\x00\x3b"


def gif_seeds(out):
    put(out, "Gif", "tiny", gif_file(1, 1, 2, [1]))
    put(out, "Gif", "stripes", gif_file(16, 8, 4, [(x // 3) % 4 for x in range(128)]))
    put(out, "Gif", "interlaced", gif_file(9, 13, 16, [(x * 5) % 16 for x in range(117)], interlaced=True))
    put(out, "Gif", "transparent", gif_file(8, 8, 2, [x & 1 for x in range(64)], transparent=1, version=b"87a"))
    put(out, "Gif", "fulltable", gif_file(64, 64, 256, [(x * x + x // 64) % 256 for x in range(4096)]))


def png_seeds(out):
    """PNG files of netpbm's pnmtopng: each colour type, depths, Adam7,
    tRNS and gAMA; the first byte picks the content version."""
    tool = shutil.which("pnmtopng")
    if not tool:
        print("make_seeds: pnmtopng (netpbm) missing; no PNG seeds", file=sys.stderr)
        return
    w, h = 13, 7
    def grey(maxval):
        samples = [(x * 5 + 3) * 97 % (maxval + 1) for x in range(w * h)]
        body = b"".join(struct.pack(">H" if maxval > 255 else "B", v) for v in samples)
        return b"P5\n%d %d\n%d\n" % (w, h, maxval) + body
    rgb = b"P6\n%d %d\n255\n" % (w, h) + bytes((x * 37) % 256 for x in range(w * h * 3))
    rgb16 = b"P6\n%d %d\n65535\n" % (w, h) + bytes((x * 41) % 256 for x in range(w * h * 6))
    few = b"P6\n%d %d\n255\n" % (w, h) + bytes(c for x in range(w * h) for c in ((x % 3) * 80, 10, 200))
    cases = [
        ("grey1", grey(1), "-force"), ("grey4", grey(15), "-force"), ("grey8", grey(255), "-force -gamma=0.45"),
        ("grey16", grey(65535), "-force -interlace"), ("palette", few, "-interlace"),
        ("rgb", rgb, "-force -transparent=rgb:25/4a/6f"), ("rgb16", rgb16, "-force -interlace"),
        ("rgba", rgb, "-force -alpha"), ("greyalpha", grey(255), "-force -alpha"),
    ]
    with tempfile.TemporaryDirectory() as tmp:
        alpha = os.path.join(tmp, "alpha.pgm")
        with open(alpha, "wb") as f:
            f.write(grey(255))
        for name, pnm, options in cases:
            src = os.path.join(tmp, name + ".pnm")
            with open(src, "wb") as f:
                f.write(pnm)
            args = [tool] + [o.replace("-alpha", "-alpha=" + alpha) if o == "-alpha" else o for o in options.split()] + [src]
            png = subprocess.run(args, capture_output=True).stdout
            if png:
                put(out, "Png", name, bytes([len(name) & 1]) + png)
                put(out, "Png", name + "_crcs_fixed", bytes([len(name) & 1 | 2]) + png)


def jpeg_seeds(out):
    """JPEG files of libjpeg-turbo's cjpeg: baseline, progressive, greyscale,
    restarts, arithmetic; the first byte picks scale and deblocking."""
    tool = shutil.which("cjpeg")
    if not tool:
        print("make_seeds: cjpeg (libjpeg-turbo-progs) missing; no JPEG seeds", file=sys.stderr)
        return
    w, h = 21, 13
    ppm = b"P6\n%d %d\n255\n" % (w, h) + bytes((x * 29 + (x // 63) * 7) % 256 for x in range(w * h * 3))
    cases = [("baseline", [], 0), ("progressive", ["-progressive"], 1), ("grey", ["-grayscale"], 6),
             ("restart", ["-restart", "1", "-sample", "1x1"], 2), ("arithmetic", ["-arithmetic"], 7),
             ("small", ["-scale", "1/2"], 3)]
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.ppm")
        with open(src, "wb") as f:
            f.write(ppm)
        for name, options, choice in cases:
            jpeg = subprocess.run([tool] + options + [src], capture_output=True).stdout
            if jpeg:
                put(out, "Jpeg", name, bytes([choice]) + jpeg)


def bitmap_decode_seeds(out):
    """BitmapData.decode: the GIF, PNG and JPEG seeds as whole files (without
    the control byte the PNG and JPEG targets read first)."""
    for target, skip in (("Gif", 0), ("Png", 1), ("Jpeg", 1)):
        folder = os.path.join(out, target)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                put(out, "BitmapDecode", target.lower() + "_" + name, f.read()[skip:])


def bitmap_tag_seeds(out):
    """SWF bitmap tag bodies: lossless tags of palette, 5:5:5 and 32-bit
    pixels (python's zlib), JPEG tags with alpha around cjpeg's output; the
    first byte picks the tag."""
    def lossless(fmt, w, h, table, rows):
        head = struct.pack("<HBHH", 1, fmt, w, h) + (bytes([len(table) // 3 - 1]) if table else b"")
        return head + zlib.compress(table + rows)
    put(out, "BitmapTag", "palette", bytes([0]) + lossless(3, 5, 3, bytes(range(12)), bytes(x % 4 for x in range(24))))
    put(out, "BitmapTag", "rgb555", bytes([0]) + lossless(4, 3, 2, b"", bytes((x * 37) % 256 for x in range(16))))
    put(out, "BitmapTag", "argb", bytes([1]) + lossless(5, 4, 4, b"", bytes((x * 53) % 256 for x in range(64))))
    tool = shutil.which("cjpeg")
    if not tool:
        return
    w, h = 9, 7
    ppm = b"P6\n%d %d\n255\n" % (w, h) + bytes((x * 29) % 256 for x in range(w * h * 3))
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.ppm")
        with open(src, "wb") as f:
            f.write(ppm)
        jpeg = subprocess.run([tool, src], capture_output=True).stdout
    if not jpeg:
        return
    alpha = zlib.compress(bytes((x * 7) % 256 for x in range(w * h)))
    put(out, "BitmapTag", "jpeg2", bytes([2]) + struct.pack("<H", 1) + jpeg)
    put(out, "BitmapTag", "jpeg3", bytes([3]) + struct.pack("<HI", 1, len(jpeg)) + jpeg + alpha)
    put(out, "BitmapTag", "jpeg4", bytes([4]) + struct.pack("<HIH", 1, len(jpeg) + 2, 0x100) + jpeg + alpha)


def ztf_file(version, fmt, log2w, log2h, levels, streams, new_layout=True):
    length_bytes = 3 if version == 0 else 4
    body = bytes([fmt, log2w, log2h, levels])
    for s in streams:
        body += len(s).to_bytes(length_bytes, "big") + s
    head = b"ZTF" + (bytes([0, 0, 0, 0xFF, version]) if new_layout else b"")
    header_bytes = 12 if new_layout else 6
    payload = len(head) + length_bytes + len(body) - header_bytes
    return head + payload.to_bytes(length_bytes, "big") + body


def ztf_lzma(raw):
    stream = lzma.compress(raw, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA1, "dict_size": 1 << 16}])
    return bytes([0x5D]) + struct.pack("<I", 1 << 16) + stream


def ztf_seeds(out):
    # Output kinds: 0 DXT, 1 PVRTC, 2 ETC1, 3 ETC2, 4 pixels, 5-7 pixels from a family.
    put(out, "Ztf", "oldPixels", bytes([4]) + ztf_file(0, 9, 1, 1, 1, [b"\x5a" * 8], new_layout=False))
    put(out, "Ztf", "v0Pixels", bytes([4]) + ztf_file(0, 9, 1, 1, 1, [b"\x5a" * 8]))
    for fmt in range(0, 12):
        for kind in (0, 4, 5):
            streams = [ztf_lzma(bytes((i * 13) % 256 for i in range(64)))] * 3
            put(out, "Ztf", "f%02d_k%d" % (fmt, kind), bytes([kind]) + ztf_file(2, fmt, 2, 2, 1, streams))
    put(out, "Ztf", "mips", bytes([4]) + ztf_file(2, 3, 3, 3, 4, [ztf_lzma(b"\x11" * 256)] * 12))


def compressed_texture_seeds(out):
    # Three bytes of texture and device (format and checks, block encodings,
    # sizes), then a container: raw blocks of every family with mip levels.
    def raw_blocks(code, lw, lh, levels, version, faces=1):
        alpha = code & 0x7F == 5
        streams = []
        for _ in range(faces):
            for l in range(levels):
                w, h = max((1 << lw) >> l, 1), max((1 << lh) >> l, 1)
                n = max(w // 4, 1) * max(h // 4, 1) * (16 if alpha else 8)
                fams = [n, (max(w, 8) // 4) * (max(h, 8) // 4) * 8, n] + ([n] if version >= 3 else [])
                streams += [bytes((i * 29 + l) % 256 for i in range(k)) for k in fams]
        return ztf_file(version, code, lw, lh, levels, streams)
    put(out, "CompressedTexture", "etc2", bytes([0x05, 0x0F, 0x89]) + raw_blocks(3, 3, 3, 4, 3))
    put(out, "CompressedTexture", "dxtAsync", bytes([0x25, 0x01, 0x09]) + raw_blocks(3, 3, 3, 4, 2))
    put(out, "CompressedTexture", "alpha", bytes([0x07, 0xF0, 0x8A]) + raw_blocks(5, 4, 3, 5, 3))
    put(out, "CompressedTexture", "cube", bytes([0x15, 0x04, 0x80]) + raw_blocks(3 | 0x80, 2, 2, 3, 3, 6))
    put(out, "CompressedTexture", "packed", bytes([0x08, 0x00, 0x89]) + ztf_file(0, 9, 3, 3, 1, [b"\x5a" * 128], new_layout=False))
    put(out, "CompressedTexture", "pixels", bytes([0x00, 0x00, 0x80]) + raw_blocks(3, 2, 2, 3, 2))


def jxr_seeds(out):
    """JPEG XR files of the reference encoder; ZTF textures whose pixel
    streams are such files."""
    tool = shutil.which("JxrEncApp")
    if not tool:
        print("make_seeds: JxrEncApp (libjxr-tools) missing; no JPEG XR seeds", file=sys.stderr)
        return
    made = {}
    with tempfile.TemporaryDirectory() as tmp:
        for bpp, code in ((24, "0"), (8, "2"), (32, "22 -a 3")):
            w, h = 24, 20
            row = (w * bpp // 8 + 3) & ~3
            pixels = bytearray()
            for y in range(h):
                line = bytes(((x * 11 + y * 7) * (c + 1)) % 256 for x in range(w) for c in range(bpp // 8))
                pixels += line + b"\0" * (row - len(line))
            palette = bytes(b for i in range(256) for b in (i, i, i, 0)) if bpp == 8 else b""
            offset = 54 + len(palette)
            bmp = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
            bmp += struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, 0, len(pixels), 2835, 2835, 256 if bpp == 8 else 0, 0)
            src = os.path.join(tmp, "in%d.bmp" % bpp)
            with open(src, "wb") as f:
                f.write(bmp + palette + pixels)
            for i, args in enumerate(("-q 1", "-q 1 -f", "-q 30 -l 2", "-q 1 -U 2 2", "-q 1 -d 3 -f -l 0")):
                dst = os.path.join(tmp, "out.jxr")
                cmd = [tool, "-i", src, "-o", dst, "-c"] + code.split() + args.split()
                if subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
                    continue
                with open(dst, "rb") as f:
                    made[(bpp, i)] = f.read()
                put(out, "Jxr", "bpp%d_%d" % (bpp, i), b"\x00" + made[(bpp, i)])
    # Texture codes 0 (24-bit), 1, 6, 7 (with alpha) hold a JPEG XR file per level.
    for code, bpp in ((0, 24), (1, 32), (6, 32), (7, 24)):
        for i in (0, 2):
            if (bpp, i) in made:
                for kind in (4, 0):
                    put(out, "Ztf", "jxr_c%d_%d_k%d" % (code, i, kind),
                        bytes([kind]) + ztf_file(2, code, 5, 5, 1, [made[(bpp, i)]]))


# ---- fonts ---------------------------------------------------------------------------------

FONTS = [
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheros-regular.otf",
]


def font_seeds(out):
    for path in glob.glob(os.path.join(ROOT, "tests/support/text/fonts/*")):
        with open(path, "rb") as f:
            put(out, "Font", os.path.basename(path), b"\x05\x0c" + f.read())
    try:
        from fontTools import subset
    except ImportError:
        print("make_seeds: fontTools missing; no font subsets", file=sys.stderr)
        return
    with tempfile.TemporaryDirectory() as tmp:
        for path in FONTS:
            if not os.path.exists(path):
                continue
            dst = os.path.join(tmp, "subset")
            # The characters the target asks for, with hinting and layout kept.
            args = [path, "--output-file=" + dst, "--text=AVafil\u00e9 \u0416\u0627",
                    "--layout-features=*", "--hinting", "--notdef-outline", "--no-subset-tables+=fpgm,prep,cvt "]
            try:
                subset.main(args)
            except SystemExit:
                pass
            except Exception as e:  # a font the subsetter refuses is left out
                print("make_seeds: %s: %s" % (path, e), file=sys.stderr)
                continue
            if not os.path.exists(dst):
                continue
            with open(dst, "rb") as f:
                data = f.read()
            name = os.path.splitext(os.path.basename(path))[0]
            for mode in (0x00, 0x05, 0x06):  # mono unhinted, gray hinted, LCD hinted
                put(out, "Font", "%s_%02x" % (name, mode), bytes([mode, 0x10]) + data)
        # Colour bitmap glyphs (PNG images in CBDT): one face, no outlines.
        emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"
        if os.path.exists(emoji):
            dst = os.path.join(tmp, "emoji")
            try:
                subset.main([emoji, "--output-file=" + dst, "--text=\U0001F600"])
            except SystemExit:
                pass
            except Exception as e:
                print("make_seeds: %s: %s" % (emoji, e), file=sys.stderr)
            if os.path.exists(dst):
                with open(dst, "rb") as f:
                    put(out, "Font", "NotoColorEmoji_grin", bytes([0x05, 0x20]) + f.read())


def glyph_shape_bytes(segments, scale):
    """A SWF glyph SHAPE (1 fill bit, 0 line bits) from font-source segments."""
    bits = []

    def ub(v, n):
        bits.extend((v >> (n - 1 - i)) & 1 for i in range(n))

    def width(*values):
        n = 1
        for v in values:
            while not -(1 << (n - 1)) <= v < (1 << (n - 1)):
                n += 1
        return max(n, 2)

    ub(1, 4)
    ub(0, 4)
    x = y = 0
    first = True
    for seg in segments:
        pts = [round(float(v) * scale) for v in seg[1:]]
        pts = [v if i % 2 == 0 else -v for i, v in enumerate(pts)]
        if seg[0] == "M":
            n = width(*pts)
            ub(0, 1)
            ub(0b00101 if first else 0b00001, 5)
            ub(n, 5)
            ub(pts[0] & ((1 << n) - 1), n)
            ub(pts[1] & ((1 << n) - 1), n)
            if first:
                ub(1, 1)
            first = False
            x, y = pts
        elif seg[0] == "L":
            dx, dy = pts[0] - x, pts[1] - y
            n = width(dx, dy)
            ub(1, 1), ub(1, 1), ub(n - 2, 4), ub(1, 1)
            ub(dx & ((1 << n) - 1), n)
            ub(dy & ((1 << n) - 1), n)
            x, y = pts
        else:
            d = [pts[0] - x, pts[1] - y, pts[2] - pts[0], pts[3] - pts[1]]
            n = width(*d)
            ub(1, 1), ub(0, 1), ub(n - 2, 4)
            for v in d:
                ub(v & ((1 << n) - 1), n)
            x, y = pts[2], pts[3]
    ub(0, 6)
    while len(bits) % 8:
        bits.append(0)
    return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def font_glyph_data(codes, em):
    """DefineFont2/3 glyph data (offset table, shapes, codes, layout) of the tests' font source."""
    path = os.path.join(ROOT, "tests/support/text/fonts/DejaVuSans.glyphs")
    glyphs, current, units = [], None, 2048
    with open(path) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[0] == "font":
                units = int(w[1])
            elif w[0] == "glyph" and int(w[1]) in codes:
                current = (int(w[1]), int(w[2]), [])
                glyphs.append(current)
            elif w[0] == "end":
                current = None
            elif current is not None and w[0] in "MLQ":
                current[2].append(w)
    scale = em / units
    shapes = [glyph_shape_bytes(g[2], scale) for g in glyphs]
    n = len(glyphs)
    offsets, at = [], (n + 1) * 2
    for shape in shapes:
        offsets.append(at)
        at += len(shape)
    offsets.append(at)
    data = struct.pack("<%dH" % (n + 1), *offsets) + b"".join(shapes)
    data += struct.pack("<%dH" % n, *[g[0] for g in glyphs])
    data += struct.pack("<HHh", round(1901 * scale), round(483 * scale), 0)
    advances = [round(g[1] * scale) for g in glyphs]
    data += struct.pack("<%dh" % n, *advances)
    data += b"\x00" * n  # empty bounds
    data += struct.pack("<HHHh", 1, 0x41, 0x67, -40)
    return n, data, advances


def edit_string_seeds(out):
    """Caption files of the edit menu: UTF-8 and UTF-16 with their marks."""
    text = ('<?xml version="1.0"?><asf><str name="EDIT__CUT"><val>Cut</val></str>'
            '<str name="EDIT__COPY"><val>Copie</val><val>Copy</val></str>'
            '<str name="EDIT__SELECT_ALL"><val>Tout s\u00e9lectionner</val></str></asf>')
    put(out, "EditStrings", "utf8", text.encode("utf-8"))
    put(out, "EditStrings", "utf8_mark", b"\xef\xbb\xbf" + text.encode("utf-8"))
    put(out, "EditStrings", "utf16le", b"\xff\xfe" + text.encode("utf-16-le"))
    put(out, "EditStrings", "utf16be", b"\xfe\xff" + text.encode("utf-16-be"))


def strings_seeds(out):
    """String tables: the strings form in UTF-8 and UTF-16 of both orders, python's plistlib XML."""
    import plistlib
    table = {"OK": "Fine", "quote": 'say "hi"\n', "\u041f\u0440\u0438\u0432\u0435\u0442": "\U0001F31F"}
    text = ('/* comment */\n"OK" = "Fine";\n// line\nbare_key = bare.value-1;\n"alone";\n'
            '"esc" = "\\101\\t\\U00e9\\Ud83c\\Udf1f \\"q\\" \\\\";\n')
    put(out, "Strings", "utf8", text.encode("utf-8"))
    put(out, "Strings", "utf8_mark", b"\xef\xbb\xbf" + text.encode("utf-8"))
    put(out, "Strings", "utf16le", b"\xff\xfe" + text.encode("utf-16-le"))
    put(out, "Strings", "utf16be_bare", text.encode("utf-16-be"))
    put(out, "Strings", "plist", plistlib.dumps(table))
    put(out, "Strings", "plist_utf16", b"\xff\xfe" + plistlib.dumps(table).decode("utf-8").encode("utf-16-le"))


def property_list_seeds(out):
    """Info.plist files of python's plistlib, XML and binary: the descriptor tests' lists."""
    import importlib.util
    import plistlib
    spec = importlib.util.spec_from_file_location("plist_oracle_lists", ROOT + "/tests/host/plist_oracle.py")
    source = open(spec.origin).read().split("\ndef dump")[0]
    scope = {}
    exec(source, scope)
    for name, value in scope["LISTS"].items():
        put(out, "PropertyList", name + "_xml", plistlib.dumps(value, fmt=plistlib.FMT_XML))
        put(out, "PropertyList", name + "_bin", plistlib.dumps(value, fmt=plistlib.FMT_BINARY))
    put(out, "PropertyList", "keyfile", b"CTAutoOrients = YES\nExtensions = a.b c.d\n")


def extension_descriptor_seeds(out):
    """extension.xml files: both deployment forms, several platforms, namespaces, marks and entities."""
    def descriptor(platforms, ns=' xmlns="urn:example:extension:3.1"', ident="com.example.counter"):
        return ('<?xml version="1.0" encoding="utf-8"?>\n<extension%s><id>%s</id><versionNumber>1.0</versionNumber>'
                '<name>Counter</name><platforms>%s</platforms></extension>' % (ns, ident, platforms)).encode("utf-8")
    app = ('<platform name="iPhone-ARM"><applicationDeployment><nativeLibrary>lib.a</nativeLibrary>'
           '<initializer>Init</initializer><finalizer>Fin</finalizer></applicationDeployment></platform>')
    fallback = '<platform name="default"><deviceDeployment><initializer>D</initializer></deviceDeployment></platform>'
    put(out, "ExtensionDescriptor", "packaged", descriptor(app))
    put(out, "ExtensionDescriptor", "fallback", descriptor(fallback + '<platform name="other"/>' + fallback))
    put(out, "ExtensionDescriptor", "both", descriptor(fallback + app))
    put(out, "ExtensionDescriptor", "prefixed", descriptor(app.replace("<platform", "<q:platform").replace("</platform", "</q:platform"),
                                                           ' xmlns:q="urn:q"'))
    put(out, "ExtensionDescriptor", "entity", descriptor(app, ident="com.example&amp;counter"))
    put(out, "ExtensionDescriptor", "mark", b"\xef\xbb\xbf" + descriptor(app))
    put(out, "ExtensionDescriptor", "damaged", b"<extension><id>a</id><platforms><platform name=")


def extension_library_seeds(out):
    """Library SWFs of an extension package: a placeholder block in DoABC and DoABC2, plain, zlib and LZMA."""
    def tag(code, body):
        if len(body) < 0x3F:
            return struct.pack("<H", code << 6 | len(body)) + body
        return struct.pack("<HI", code << 6 | 0x3F, len(body)) + body
    stub = b"\x00\x00\x00\x00" + bytes(range(20))
    # The frame rectangle 0..20 twips each way, in fields of 10 bits.
    bits = "01010" + "".join(format(v, "010b") for v in (0, 20, 0, 20))
    bits += "0" * (-len(bits) % 8)
    rect = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    for name, tags in (("doabc", tag(72, stub)), ("doabc2", tag(82, b"\x01\x00\x00\x00lib\x00" + stub)),
                       ("bytecode", tag(72, b"\x10\x00\x2e\x00" + bytes(12))), ("two", tag(72, stub) * 2)):
        body = rect + struct.pack("<HH", 24 << 8, 1) + tag(69, b"\x08\x00\x00\x00") + tags + tag(1, b"") + tag(0, b"")
        length = struct.pack("<I", 8 + len(body))
        put(out, "ExtensionLibrary", name + "_fws", b"FWS\x1e" + length + body)
        put(out, "ExtensionLibrary", name + "_cws", b"CWS\x1e" + length + zlib.compress(body))
        packed = lzma.compress(body, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA1, "dict_size": 1 << 16}])
        props = lzma._encode_filter_properties({"id": lzma.FILTER_LZMA1, "dict_size": 1 << 16})
        put(out, "ExtensionLibrary", name + "_zws", b"ZWS\x1e" + length + struct.pack("<I", len(packed)) + props + packed)


def external_reply_seeds(out):
    """A host's XML replies (byte 0 even) and invoke requests (byte 0 odd bit 1), each value form of the tests."""
    replies = [b"<number>3</number>", b"<string>a&amp;b</string>", b"<true/>", b"<null/>", b"<undefined/>",
               b"<date>1577836800000</date>", b"<exception>boom</exception>", b"<class>Array</class>",
               b'<object><property id="sum"><number>3</number></property><property id="l"><array>'
               b'<property id="0"><string>x</string></property></array></property></object>', b"<unknown/>"]
    for i, r in enumerate(replies):
        put(out, "ExternalReply", "reply%02d" % i, bytes([i & 1]) + r)
    for i, kind in enumerate((b"xml", b"javascript")):
        put(out, "ExternalReply", "request%d" % i, bytes([2 | (i & 1)]) + b'<invoke name="echo" returntype="' + kind +
            b'"><arguments><number>1</number><string>two</string><array></array></arguments></invoke>')


def socket_stream_seeds(out):
    """A peer's bytes: zero-terminated messages (one split over pieces), typed values, an AMF3 and an AMF0 object."""
    amf3 = b"\x0a\x0b\x01\x03a\x04\x05\x01"  # {a: 5}
    amf0 = b"\x03\x00\x01a\x00\x40\x14\x00\x00\x00\x00\x00\x00\x00\x00\x09"
    streams = [
        (0x00, b"<a/>\0two\0th\xc3\xa9\0tail"),
        (0x06, b"\x00\x05hello" + amf3 + b"\x00\x00\x00\x07" + b"\x3f\xf0" + b"\0" * 6),
        (0x01, b"\x00\x02hi" + amf0),
        (0xfe, b"\xfe\xff\x00a\x00" + b"x" * 300 + b"\0"),
    ]
    for i, (mode, data) in enumerate(streams):
        put(out, "SocketStream", "stream%d" % i, bytes([mode]) + data)


def embedded_font_seeds(out):
    """DefineFont2/3 glyph data of a few glyphs of the tests' font source."""
    for tag, em in ((1, 1024), (2, 20480)):
        n, data, _ = font_glyph_data((0x30, 0x31, 0x38, 0x41, 0x67), em)
        put(out, "EmbeddedFont", "dejavu_%d" % tag, bytes([tag, 0x84]) + struct.pack("<H", n) + data)


def swf_tag(code, body):
    if len(body) < 0x3F:
        return struct.pack("<H", code << 6 | len(body)) + body
    return struct.pack("<HI", code << 6 | 0x3F, len(body)) + body


def static_text_seeds(out):
    """A movie with a DefineFont3 font and DefineText/DefineText2 lines of its glyphs."""
    n, data, advances = font_glyph_data((0x2B, 0x31, 0x32, 0x33, 0x3D), 20480)
    font = struct.pack("<HBBB", 1, 0x84, 1, 4) + b"Kids" + struct.pack("<H", n) + data
    for version, code in ((1, 11), (2, 33)):
        # "1+2=3": glyph indices in code order (+ 1 2 3 =).
        glyphs = [(1, advances[1] * 480 // 20480), (0, advances[0] * 480 // 20480), (2, advances[2] * 480 // 20480),
                  (4, advances[4] * 480 // 20480), (3, advances[3] * 480 // 20480)]
        bits = []

        def ub(v, k):
            bits.extend((v >> (k - 1 - i)) & 1 for i in range(k))
        for index, advance in glyphs:
            ub(index, 3)
            ub(advance & 0x3FF, 10)
        while len(bits) % 8:
            bits.append(0)
        entries = bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
        color = b"\x10\x20\x30\xff" if version == 2 else b"\x10\x20\x30"
        record = bytes([0x8F]) + struct.pack("<H", 1) + color + struct.pack("<hhH", 40, 500, 480) + bytes([len(glyphs)])
        # An empty RECT and an identity MATRIX (a byte each), the bit counts, the record, the end.
        body = struct.pack("<H", 2) + bytes([0x00]) + bytes([0x00]) + bytes([3, 10]) + record + entries + b"\x00"
        tags = swf_tag(75, font) + swf_tag(code, body) + swf_tag(1, b"") + swf_tag(0, b"")
        put(out, "StaticText", "text%d" % version, bytes([10]) + tags)
    # A DefineText in a Shift-JIS device font (DefineFont of empty glyphs, DefineFontInfo naming an
    # installed family): "\u3042\u3044A" drawn by the device.
    codes = (0x82A0, 0x82A2, 0x0041)
    font = struct.pack("<H", 1) + struct.pack("<3H", 6, 8, 10) + b"\x10\x00" * 3
    name = b"Noto Sans CJK JP"
    info = struct.pack("<HB", 1, len(name)) + name + bytes([0x11]) + struct.pack("<3H", *codes)
    bits = []

    def ub2(v, k):
        bits.extend((v >> (k - 1 - i)) & 1 for i in range(k))

    def packed():
        while len(bits) % 8:
            bits.append(0)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
    for index in range(3):
        ub2(index, 2)
        ub2(500, 10)
    entries = packed()
    record = bytes([0x8F]) + struct.pack("<H", 1) + b"\x14\x28\xc8" + struct.pack("<hhH", 100, 500, 400) + bytes([3])
    body = struct.pack("<H", 2) + bytes([0x00]) + bytes([0x00]) + bytes([2, 10]) + record + entries + b"\x00"
    tags = swf_tag(10, font) + swf_tag(13, info) + swf_tag(11, body) + swf_tag(1, b"") + swf_tag(0, b"")
    put(out, "StaticText", "device_text", bytes([8]) + tags)
    # A DefineFont4 font (CFF outlines), whose glyphs the target draws as filled edges.
    with open(os.path.join(ROOT, "tests/support/text/fonts/TeXGyreHeros-Regular.otf"), "rb") as f:
        otf = f.read()
    font4 = struct.pack("<HB", 1, 0x04) + b"Heros\x00" + otf
    put(out, "StaticText", "cff_font", bytes([10]) + swf_tag(91, font4) + swf_tag(1, b"") + swf_tag(0, b""))
    # A DefineText2 of that font's glyphs, whose characters come from the font's character map.
    bits = []
    for index in (5, 17, 40, 98):
        ub2(index, 7)
        ub2(300, 10)
    entries = packed()
    record = bytes([0x8F]) + struct.pack("<H", 1) + b"\x00\x00\x00\xff" + struct.pack("<hhH", 40, 500, 480) + bytes([4])
    body = struct.pack("<H", 2) + bytes([0x00]) + bytes([0x00]) + bytes([7, 10]) + record + entries + b"\x00"
    tags = swf_tag(91, font4) + swf_tag(33, body) + swf_tag(1, b"") + swf_tag(0, b"")
    put(out, "StaticText", "cff_text", bytes([10]) + tags)

# ---- ABC blocks ----------------------------------------------------------------------------

# The library blocks and the AMF test block; a test build generates many more blocks, which are left out so
# that both builds seed the target alike.
ABC_SEED_BLOCKS = ("builtin", "apilib", "amftest")


def abc_seeds(out, build):
    for path in sorted(glob.glob(os.path.join(build, "generated/abc/*/*_block.cpp"))):
        if os.path.basename(os.path.dirname(path)) not in ABC_SEED_BLOCKS:
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        m = re.search(r"const uint8_t qz_abc_\w+_bytes\[\] = \{([^}]*)\}", text)
        if not m:
            continue
        data = bytes(int(x, 16) for x in re.findall(r"0x([0-9a-f]{2})", m.group(1)))
        name = os.path.basename(path)[:-len("_block.cpp")]
        for mode in (0, 1, 2):
            put(out, "Abc", "%s_%d" % (name, mode), bytes([mode]) + data)


# ---- SWF -----------------------------------------------------------------------------------

def swf_seeds(out, build):
    # Movies written by the project's SWF writer, as the display tests make them.
    tool = os.path.join(build, "fuzz", "swf_seeds")
    if os.path.exists(tool):
        folder = os.path.join(out, "Swf")
        os.makedirs(folder, exist_ok=True)
        subprocess.run([tool, folder], check=True)


def vp6_seeds(out, build):
    # Streams of the VP6 test encoder, framed as fuzz_Vp6 and fuzz_VideoCodecWrappers read them.
    tool = os.path.join(build, "fuzz", "vp6_seeds")
    if os.path.exists(tool):
        for target in ("Vp6", "VideoCodecWrappers"):
            os.makedirs(os.path.join(out, target), exist_ok=True)
        subprocess.run([tool, out], check=True)


def filter_list_seeds(out):
    def fixed(v):
        return struct.pack("<I", int(v * 65536) & 0xFFFFFFFF)
    blur = bytes([1]) + fixed(4) + fixed(6) + bytes([2 << 3])
    shadow = bytes([0, 0x10, 0x20, 0x30, 0x80]) + fixed(4) + fixed(4) + fixed(0.785398) + fixed(4) + \
        struct.pack("<h", 256) + bytes([0x20 | 1])
    glow = bytes([2, 0xFF, 0, 0, 0xFF]) + fixed(6) + fixed(6) + struct.pack("<h", 512) + bytes([0x80 | 0x20 | 2])
    bevel = bytes([3, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF]) + fixed(4) + fixed(4) + fixed(0.7) + fixed(3) + \
        struct.pack("<h", 256) + bytes([0x80 | 0x20 | 0x10 | 1])
    gradient = bytes([7, 3]) + bytes([255, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255]) + bytes([0, 128, 255]) + \
        fixed(4) + fixed(4) + fixed(0.7) + fixed(2) + struct.pack("<h", 300) + bytes([0x20 | 1])
    conv = bytes([5, 3, 3]) + struct.pack("<ff", 9.0, 0.0) + struct.pack("<9f", *([1.0] * 9)) + \
        bytes([0, 0, 0, 0, 3])
    matrix = bytes([6]) + struct.pack("<20f", 0.3, 0.59, 0.11, 0, 0, 0.3, 0.59, 0.11, 0, 0,
                                      0.3, 0.59, 0.11, 0, 0, 0, 0, 0, 1, 0)
    put(out, "FilterList", "blur", bytes([1]) + blur)
    put(out, "FilterList", "shadow_glow", bytes([2]) + shadow + glow)
    put(out, "FilterList", "bevels", bytes([2]) + bevel + gradient)
    put(out, "FilterList", "matrices", bytes([3]) + conv + matrix + bytes([9]))
    put(out, "FilterList", "cut", bytes([2]) + shadow[:11])



def shader_program_seeds(out):
    def rec(op, d=0, a=0, b=0, extra=0, slot=0, mask=15, mod=0):
        return struct.pack("<BBBBiiii", op, mod, mask, slot, d, a, b, extra)
    def prog(body, regs=16):
        return rec(0x81, len(body) + 1, 0, regs) + b"".join(body)
    copy = [rec(0x85, 1, slot=0), rec(0x86, 2, slot=0), rec(0x84, 3, 1, 2, slot=1), rec(0x87, 3), rec(0x82)]
    put(out, "ShaderProgram", "copy", prog(copy))
    put(out, "ShaderProgram", "bilinear", prog(copy[:2] + [rec(0x84, 3, 1, 2, slot=1, mod=1)] + copy[3:]))
    put(out, "ShaderProgram", "float", prog(copy[:2] + [rec(0x84, 3, 1, 2, slot=2)] + copy[3:]))
    put(out, "ShaderProgram", "branches", prog([rec(0x85, 1), rec(0x83, 2, extra=0x3f800000), rec(31, 3, 2, 1),
                                                rec(0x89, 3, 4), rec(3, 4, 1, 1), rec(0x8A), rec(12, 4, 1),
                                                rec(0x8B), rec(0x88, 5, 3, 4, 1), rec(0x87, 4), rec(0x82)]))
    put(out, "ShaderProgram", "maths", prog([rec(0x83, 1, extra=0x40490fdb)] + [rec(op, 2 + op % 8, 1, 2)
                                                                              for op in range(0, 62)] + [rec(0x82)]))

def drawing_seeds(out):
    def i32(v):
        return struct.pack("<i", v)
    def f32(v):
        return struct.pack("<f", v)
    fill = bytes([0]) + i32(0xD02020) + bytes([0]) + f32(100)
    move = lambda x, y: bytes([2]) + i32(x) + i32(y) + bytes([0])
    line = lambda x, y: bytes([3]) + i32(x) + i32(y)
    curve = bytes([4]) + i32(800) + i32(0) + i32(800) + i32(400)
    cubic = bytes([5]) + i32(0) + i32(-200) + i32(600) + i32(900) + i32(100) + i32(300)
    style = bytes([6, 4]) + i32(0x102030) + bytes([0]) + struct.pack("<H", 0x20) + i32(2560) + f32(80)
    path = bytes([9, 5, 1, 2, 3, 2, 6, 12]) + b"".join(bytes([0, v]) for v in (1, 1, 20, 1, 20, 20, 10, 25, 1, 20, 5, 5)) + bytes([1])
    put(out, "Drawing", "triangle", bytes([4]) + fill + move(100, 100) + line(400, 120) + line(200, 400))
    put(out, "Drawing", "stroked_curves", bytes([5]) + style + fill + move(0, 0) + curve + cubic + bytes([7]))
    put(out, "Drawing", "path", bytes([5]) + fill + path + style + path)
    bitmap = bytes([8]) + b"".join(i32(v) for v in (0x140000, 0, 0, 0x140000, 0, 0)) + bytes([0, 1, 0, 1, 0])
    tris = bytes([10, 12]) + bytes([0, 0, 40, 0, 40, 40, 0, 0, 40, 40, 0, 40]) + bytes([6, 0, 1, 2, 0, 2, 3])
    tris += bytes([12]) + b"".join(bytes([0, v]) for v in (0, 0, 64, 0, 64, 64, 0, 0, 64, 64, 0, 64)) + bytes([0])
    put(out, "Drawing", "textured_triangles", bytes([4]) + bitmap + tris)
    # Through a scaling grid (choice bit 64) and read back (bit 128): a
    # panel with a gradient corner and a stroke.
    grid = b"".join(i32(v) for v in (200, 800, 200, 400, 0, 1000, 0, 600, 0x28000, 0, 0, 0x30000, 0, 0)) + bytes([0])
    rect = lambda x0, y0, x1, y1: move(x0, y0) + line(x1, y0) + line(x1, y1) + line(x0, y1) + line(x0, y0)
    gradient = bytes([1, 2]) + bytes([0, 0]) + i32(0xFF0000) + f32(100) + bytes([255, 0]) + i32(0x0000FF) + f32(50)
    gradient += b"".join(i32(v) for v in (400, 0, 0, 400, 100, 100)) + bytes([0, 1, 0]) + i32(0) + bytes([0])
    put(out, "Drawing", "grid_panel", bytes([4 | 64 | 128]) + fill + rect(0, 0, 1000, 600) + gradient
        + rect(0, 0, 200, 200) + style + move(100, 300) + line(900, 300))


def settings_key_seeds(out):
    urls = [b"http://www.Example.test:8080/a.swf", b"https://user@host.example.test/x?y#z", b"ftp://10.1.2.3/f",
            b"http://[0:0::1]:81/a.swf", b"file:///home/a/b.swf", b"/home/a/b.swf", b"app:/main.swf",
            b"rtmp://media.example.test/app", b"//server/share/c.swf", b"", b"http://a:b:c/"]
    for i, url in enumerate(urls):
        put(out, "SettingsKey", "url%02d" % i, bytes([(i * 37) % 128]) + url)


def url_seeds(out):
    texts = [b"HTTP://Ab.h:8080/a?b", b"http://user:pw@h:81/x", b"blob:https%3a//h/u", b"pcast:feed:http://h/",
             b"rtmfp://h/app", b"app://localhost/x", b"app-storage:/p/a.xml", b"file:///Users/me/a%20b.swf",
             b"file://C|/dir/x", b"file://[::1]/x", b"//server.example/share", b"//[::10.0.0.1]/s",
             b"http://[2001:DB8::1]:443/x", b"http://010.001.002.003:8080/x", b"wss://h:9/s", b"ad://h/x",
             b"http://h/dir/a.swf?q\0../../b.swf", b"https://h/\0//cdn/x", b"app:/dir/a.swf\0x",
             b"http://h/a/%2e%2E/../b?x", b"HD:Users:a b.swf", b"\\\\server\\share\\a.swf",
             b"xmlsocket://h.a.b:843", b"javascript:x", b"a/%c0%ae%C0%AE/%u002e%u002e/x",
             b"APP:///a/./b/%2e%2E/c%2F..%2F.png?q#f", b"app-storage:/dir/sub\0../../x.png",
             b"app:/dir/main.swf\0/img/a%20b.png?v=1"]
    for i, text in enumerate(texts):
        put(out, "Url", "url%02d" % i, bytes([(i * 29) % 256]) + text)


def policy_file_seeds(out):
    docs = [b'<?xml version="1.0"?><!DOCTYPE cross-domain-policy SYSTEM "http://x/cross-domain-policy.dtd">'
            b'<cross-domain-policy><site-control permitted-cross-domain-policies="master-only"/>'
            b'<allow-access-from domain="*.a.example" secure="false"/>'
            b'<allow-http-request-headers-from domain="*" headers="SOAPAction,X-Foo-*"/></cross-domain-policy>',
            b'<cross-domain-policy><allow-access-from domain="*" to-ports="80,843,1000-2000"/>'
            b'<tls-required/></cross-domain-policy>',
            b'\xef\xbb\xbf<cross-domain-policy><note><b>t</b><![CDATA[c]]></note>'
            b'<allow-access-from domain="[::1]"/></cross-domain-policy>',
            b'<cross-domain-policy/>', b'master-only, all,none-this-response', b'<cross-domain-policy><!-- x']
    for i, doc in enumerate(docs):
        put(out, "PolicyFile", "doc%02d" % i, bytes([i * 5 % 16]) + doc)


def charset_seeds(out):
    texts = [(65001, "héllo €".encode("utf-8")), (932, "日本語".encode("cp932")), (50220, "日本語".encode("iso2022_jp")),
             (1200, "text 𝄞".encode("utf-16-le")), (1201, b"\x00A\xd8\x00"), (65000, "A≢Α.".encode("utf-7")),
             (37, "EBCDIC".encode("cp037")), (949, "한국어".encode("cp949")), (65001, b"\xc3\x28\xff\xe2\x82"),
             (54936, "中文".encode("gb18030")), (0, b"plain\x00after")]
    pages = [0, 65001, 20127, 28591, 1200, 1201, 932, 936, 949, 950, 51932, 51949, 54936, 50220, 50225, 65000, 37,
             1140, 20290, 437, 866, 10000, 1252, 1361, 20106, 874, 28598, 52936, 57002]
    for i, (page, text) in enumerate(texts):
        put(out, "Charset", "text%02d" % i, bytes([i % 24, pages.index(page)]) + text)


def header_lines_seeds(out):
    blocks = [b"HTTP/1.1 200 OK\nContent-Type: text/html; charset=utf-8\nSet-Cookie: a=b\n",
              b"X : \t v \t\r\nDate: 12:30:00\r\n\r\n", b"junk\n:\n::\n\n", b"",
              b"http://a/x?1\0http://a/x?2", b"http://a/x\0http://b/x"]
    for i, block in enumerate(blocks):
        put(out, "HeaderLines", "block%02d" % i, block)


def stream_command_seeds(out):
    # A form byte (bit 0 AMF3 framing, bit 1 a buffered recorded stream, bit 2 a client), then the command body.
    def s(text):
        b = text.encode()
        return b"\x02" + struct.pack(">H", len(b)) + b

    def n(x):
        return b"\x00" + struct.pack(">d", x)

    def obj(members):
        return b"\x03" + b"".join(struct.pack(">H", len(k)) + k.encode() + s(v) for k, v in members) + b"\x00\x00\x09"

    status = lambda code: s("onStatus") + n(0) + b"\x05" + obj([("level", "status"), ("code", code), ("details", "clip")])
    put(out, "StreamCommand", "playStart", b"\x02" + status("NetStream.Play.Start"))
    put(out, "StreamCommand", "pauseNotify", b"\x02" + status("NetStream.Pause.Notify"))
    put(out, "StreamCommand", "transition", b"\x00" + status("NetStream.Play.Transition"))
    put(out, "StreamCommand", "badName", b"\x00" + status("NetStream.Publish.BadName"))
    put(out, "StreamCommand", "amf3Status", b"\x01\x00" + status("NetStream.Play.Stop"))
    put(out, "StreamCommand", "result", b"\x00" + s("_result") + n(2) + b"\x05" + n(1))
    put(out, "StreamCommand", "error", b"\x00" + s("_error") + n(3) + b"\x05" + obj([("code", "x")]))
    put(out, "StreamCommand", "clientCall", b"\x04" + s("hello") + n(5) + b"\x05" + s("you"))
    put(out, "StreamCommand", "missingCall", b"\x00" + s("missing") + n(6) + b"\x05")
    put(out, "StreamCommand", "peerPause", b"\x00" + s("pause") + n(0) + b"\x05" + b"\x06")
    put(out, "StreamCommand", "receiveAudio", b"\x00" + s("receiveAudio") + n(0) + b"\x05" + b"\x01\x00")
    # An AS1/AS2 stream (bit 3): its handlers and its connection's responder under id 2; bit 4: a data message.
    put(out, "StreamCommand", "legacyPlayStart", b"\x08" + status("NetStream.Play.Start"))
    put(out, "StreamCommand", "legacyPauseNotify", b"\x0a" + status("NetStream.Pause.Notify"))
    put(out, "StreamCommand", "legacyBadName", b"\x08" + status("NetStream.Publish.BadName"))
    put(out, "StreamCommand", "legacyResult", b"\x08" + s("_result") + n(2) + b"\x05" + n(1))
    put(out, "StreamCommand", "legacyError", b"\x08" + s("_error") + n(2) + b"\x05" + obj([("code", "x")]))
    put(out, "StreamCommand", "legacyClientCall", b"\x08" + s("hello") + n(5) + b"\x05" + s("you"))
    put(out, "StreamCommand", "legacyMissingCall", b"\x08" + s("missing") + n(6) + b"\x05")
    put(out, "StreamCommand", "legacyMetaData", b"\x18" + s("onMetaData") + obj([("width", "160")]))
    put(out, "StreamCommand", "legacySampleAccess", b"\x18" + s("|RtmpSampleAccess") + b"\x01\x01\x01\x00")


def rtmp_seeds(out):
    # Chunks after a good handshake (a piece byte first), and a server's handshake answer (piece and room bytes).
    def header(fmt, cs, fields):
        if cs < 64:
            basic = bytes([fmt << 6 | cs])
        elif cs < 320:
            basic = bytes([fmt << 6, cs - 64])
        else:
            basic = bytes([fmt << 6 | 1, (cs - 64) & 0xFF, (cs - 64) >> 8])
        return basic + fields

    def msg0(cs, ts, mtype, msid, payload, chunk=128):
        ext = ts >= 0xFFFFFF
        field = 0xFFFFFF if ext else ts
        head = field.to_bytes(3, "big") + len(payload).to_bytes(3, "big") + bytes([mtype]) + msid.to_bytes(4, "little")
        out = header(0, cs, head) + (ts.to_bytes(4, "big") if ext else b"")
        out += payload[:chunk]
        for at in range(chunk, len(payload), chunk):
            out += header(3, cs, ts.to_bytes(4, "big") if ext else b"") + payload[at:at + chunk]
        return out

    control = lambda mtype, value, extra=b"": msg0(2, 0, mtype, 0, value.to_bytes(4, "big") + extra)
    amf = b"\x02\x00\x07_result\x00\x3f\xf0\x00\x00\x00\x00\x00\x00\x05"
    chunks = (control(5, 5000000) + control(6, 5000000, b"\x02") + control(1, 4096) + msg0(3, 0, 20, 0, amf, 4096)
              + msg0(4, 40, 8, 1, bytes(range(200)), 4096) + header(2, 4, (33).to_bytes(3, "big")) + b"\xaa")
    put(out, "RtmpChunks", "connect", b"\x7f" + chunks)
    put(out, "RtmpChunks", "small_pieces", b"\x02" + chunks)
    put(out, "RtmpChunks", "interleaved",
        b"\x10" + msg0(3, 10, 9, 1, bytes(300)) + msg0(64, 0xFFFFFF + 5, 8, 1, bytes(260)) + msg0(400, 7, 18, 1, b"x" * 20))
    put(out, "RtmpChunks", "abort", b"\x00" + msg0(5, 1, 9, 1, bytes(300))[:140] + control(2, 5) + msg0(5, 2, 9, 1, b"ab"))
    put(out, "RtmpChunks", "user_control", b"\x40" + msg0(2, 0, 4, 0, b"\x00\x00\x00\x00\x00\x01") + control(3, 1234))
    s1 = bytes(8) + bytes((i * 7 + 3) & 0xFF for i in range(8, 1536))
    put(out, "RtmpHandshake", "good", b"\xff\xff\x03" + s1 + bytes(1536) + msg0(3, 0, 20, 0, amf))
    put(out, "RtmpHandshake", "slow", b"\x00\x06\x03" + s1 + bytes(1536))
    put(out, "RtmpHandshake", "version_2", b"\x10\x10\x02" + s1)
    put(out, "RtmpHandshake", "version_4", b"\x10\x10\x04" + s1 + bytes(1536))
    put(out, "RtmpHandshake", "truncated", b"\x20\x20\x03" + s1[:700])
    put(out, "RtmptResponse", "open", b"HTTP/1.1 200 OK\r\nContent-Type: application/x-xkd\r\n"
        b"X-RTMPT-Max-Pipelined-Requests: 4\r\nContent-Length: 5\r\n\r\nS1x\n")
    put(out, "RtmptResponse", "bare", b"HTTP/1.0 200 OK\n\n\x01")
    dhcp_head = bytes([2]) + bytes(235) + bytes([99, 130, 83, 99])
    opt = lambda code, data: bytes([code, len(data)]) + data
    put(out, "VqadAnswer", "answer", dhcp_head + opt(53, b"\x05") + opt(60, b"Tavox Pryle Proxy Auto-Discovery")
        + opt(43, b"tag=vqadresp;proxyinfo=[::1]:1935;affinity=-3;timestamp=5") + b"\xff\x00")
    put(out, "VqadAnswer", "request", bytes([1]) + dhcp_head[1:] + opt(43, b"tag=vqadreq;zone=1") + b"\xff")
    # A relay's answers after a mode byte (bit 0: the client's transaction id, bit 1: allocated first, bit 2:
    # credentials, bit 3: IPv6): a Data indication, an Allocate success, a 401 with realm and nonce.
    stun_attr = lambda t, v: t.to_bytes(2, "big") + len(v).to_bytes(2, "big") + v + bytes(-len(v) % 4)
    stun = lambda t, body: t.to_bytes(2, "big") + len(body).to_bytes(2, "big") + b"\x21\x12\xa4\x42" + bytes(12) + body
    xor_v4 = bytes([0, 1]) + (5000 ^ 0x2112).to_bytes(2, "big") + (0x7f000001 ^ 0x2112A442).to_bytes(4, "big")
    put(out, "StunMessage", "data", b"\x02" + stun(0x0017, stun_attr(0x0012, xor_v4) + stun_attr(0x0013, b"hello")))
    put(out, "StunMessage", "allocated", b"\x01" + stun(0x0103, stun_attr(0x0016, xor_v4)
        + stun_attr(0x000d, (600).to_bytes(4, "big"))))
    put(out, "StunMessage", "unauthorized", b"\x05" + stun(0x0113, stun_attr(0x0009, bytes([0, 0, 4, 1]) + b"Unauthorized")
        + stun_attr(0x0014, b"qz.test") + stun_attr(0x0015, b"abcdef")))
    put(out, "StunMessage", "plain", b"\x00" + bytes(19))
    put(out, "RtmptResponse", "chunked", b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n")
    put(out, "RtmptResponse", "bad_length", b"HTTP/1.1 200 OK\r\nContent-Length: twelve\r\n\r\n")
    # Commands a server sends a connection (a choice byte first): the connect reply, onStatus, a call of a client
    # method, an AMF3 connection's type 17 with its 0 byte, and a few values too few.
    s = lambda t: b"\x02" + len(t).to_bytes(2, "big") + t
    n = lambda x: b"\x00" + struct.pack(">d", x)
    member = lambda k, v: len(k).to_bytes(2, "big") + k + v
    info = b"\x03" + member(b"level", s(b"status")) + member(b"code", s(b"NetConnection.Connect.Success")) + \
        member(b"objectEncoding", n(3)) + b"\x00\x00\x09"
    props = b"\x03" + member(b"fmsVer", s(b"x/1,0")) + member(b"capabilities", n(31)) + b"\x00\x00\x09"
    put(out, "NetConnectionCommand", "connect_reply", b"\x00" + s(b"_result") + n(1) + props + info)
    put(out, "NetConnectionCommand", "on_status", b"\x00" + s(b"onStatus") + n(0) + b"\x05" + info)
    put(out, "NetConnectionCommand", "client_call", b"\x04" + s(b"echo") + n(7) + b"\x05" + s(b"hi") + n(2) +
        b"\x0a\x00\x00\x00\x02" + n(1) + b"\x07\x00\x00")
    put(out, "NetConnectionCommand", "amf3_call", b"\x03" + b"\x00" + s(b"missing") + n(9) + b"\x05" + b"\x06")
    put(out, "NetConnectionCommand", "too_few", b"\x00" + s(b"_error") + n(3))
    # The same through a connection core (bit 3), AS1/AS2 and ActionScript 3 (bit 4, AMF3 with bit 1).
    put(out, "NetConnectionCommand", "core_connect_reply", b"\x08" + s(b"_result") + n(1) + props + info)
    put(out, "NetConnectionCommand", "core_answer", b"\x08" + s(b"_error") + n(2) + b"\x05" + info)
    put(out, "NetConnectionCommand", "core_call", b"\x08" + s(b"echo") + n(5) + b"\x05" + s(b"x"))
    put(out, "NetConnectionCommand", "core_script_amf3", b"\x1b" + b"\x00" + s(b"_result") + n(2) + b"\x05" +
        b"\x11\x0a\x0b\x01\x09name\x06\x05abc\x01")
    put(out, "NetConnectionCommand", "core_script_status", b"\x18" + s(b"onStatus") + n(0) + b"\x05" + info)


def websocket_seeds(out):
    # Frames: a side-and-piece byte, then frames (masked for the server's reader, plain for the client's).
    key = b"\x01\x02\x03\x04"

    def frame(opcode, payload, fin=True, mask=None):
        head = bytes([(0x80 if fin else 0) | opcode])
        n = len(payload)
        bit = 0x80 if mask else 0
        if n < 126:
            head += bytes([bit | n])
        elif n < 65536:
            head += bytes([bit | 126]) + n.to_bytes(2, "big")
        else:
            head += bytes([bit | 127]) + n.to_bytes(8, "big")
        if mask:
            payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            head += mask
        return head + payload

    for side, mask in ((0, None), (1, key)):
        streams = [frame(1, b"hello", mask=mask) + frame(2, bytes(range(256)) * 300, mask=mask),
                   frame(1, b"frag", False, mask) + frame(9, b"p", mask=mask) + frame(0, b"ment", mask=mask),
                   frame(8, b"\x03\xe8bye", mask=mask), frame(10, b"", mask=mask) + frame(8, b"", mask=mask),
                   b"\xc1\x00", b"\x82\x7f\x00\x00\x00\x01\x00\x00\x00\x00", frame(1, b"\xc3\x28", mask=mask)]
        for i, stream in enumerate(streams):
            for piece in (0, 1, 7):
                put(out, "WebSocketFrames", "side%d_%02d_piece%d" % (side, i, piece), bytes([side | piece << 1]) + stream)
    answer = (b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              b"Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\nSec-WebSocket-Protocol: chat\r\n\r\n")
    request = (b"GET /chat HTTP/1.1\r\nHost: server.example.com\r\nUpgrade: websocket\r\n"
               b"Connection: keep-alive, Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
               b"Sec-WebSocket-Version: 13\r\n\r\n")
    for i, (mode, text) in enumerate([(1, answer), (3, answer), (1, b"HTTP/1.1 200 OK\r\n\r\n"), (0, request),
                                      (2, request), (0, b"POST / HTTP/1.0\r\n\r\n"), (0, b"GET\r\n\r\n")]):
        put(out, "WebSocketHandshake", "head%02d" % i, bytes([mode]) + text)


def request_headers_seeds(out):
    texts = [b"text/plain", b"application/x-www-form-urlencoded\r\nAccept: */*\r\nX-Custom: 1\r\n",
             b"multipart/form-data; boundary=b\r\nContent-Type: text/plainx\n\nx-zul-appid: a",
             b"HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\n", b"\r\n\r\n", b"Content-Type:\t\ttext/plain;\x80"]
    for i, text in enumerate(texts):
        put(out, "RequestHeaders", "headers%02d" % i, text)


def multicast_seeds(out):
    # Records: kind (bit 0 data, bit 1 second neighbour, bits 2-7 clock steps), length, message.
    def rec(kind, body):
        return bytes([kind, len(body)]) + body
    avail = bytes([34, 90, 0xff, 0x0f])
    first = bytes([0x30, 90, 1]) + b"ab"
    last = bytes([0x00, 91]) + b"cd"
    keep = bytes([0x22, 92])
    put(out, "MulticastMessages", "deliver", b"\x00" + rec(0, avail) + rec(1, first) + rec(1 | 8, last)
        + rec(3, keep) + rec(0xfc, bytes([35, 0xff])))
    put(out, "MulticastMessages", "fetch", b"\x01" + rec(2, avail) + rec(0xfc, b"") + rec(0xfc, b"")
        + rec(2, bytes([43, 90])) + rec(2, bytes([42, 80])))
    put(out, "MulticastMessages", "announce", bytes([0x21, 2, 1, 7, 3, 3, 0x84, 0x20, 2, 6]))


def groupspec_seeds(out):
    # mode byte (1: port argument, 2: source, 4: port below zero), two port bytes, address, zero byte, source
    texts = [(0, 0, b"224.0.0.254:30000"), (1, 30000, b"224.0.0.254"), (2, 0, b"[224.0.0.254]:30000\0" b"10.0.0.1"),
             (0, 0, b"[ff0e::1]:30000"), (3, 30000, b"ff0e::1\0fe80::2"), (1, 30000, b"::ffff:1.2.3.4"),
             (1, 1, b"1:2:3:4:5:6:1.2.3.4"), (5, 0, b"224.0.0.254"), (0, 0, b"[1::2::3]:7fff"), (0, 0, b"")]
    for i, (mode, port, text) in enumerate(texts):
        put(out, "Groupspec", "address%02d" % i, bytes([mode, port >> 8, port & 0xff]) + text)
    # The library's reading of whole texts: "H" and option bytes (written out as hex), or a text as it stands.
    salted = b"salt" + hashlib.sha256(b"saltpw").digest()
    option_lists = [b"\x01\x00", b"\x01\x0d", b"\x01", b"\x01\x00\x00\x01\x03",
                    b"\x02\x7f\x02\x01\x03\x04\x0e" b"abc\x00",
                    b"\x01\x01" + bytes([len(salted) + 1, 5]) + salted + b"\x00\x03\x15pw",
                    b"\x01\x03" + bytes([len(salted) + 1, 7]) + salted + b"\x00\x03\x17pw",
                    b"\x00\x07\x0a\xe0\x00\x00\xfe\x07\x8f\x0b\x0a\xe0\x00\x00\xfe\x07\x8f\x0a\x00\x00\x01",
                    b"\x00\x13\x0a\xff\x0e" + bytes(13) + b"\x01\x75\x30", b"\x00\x21\x0b" + bytes(range(32)),
                    b"\x03\x21\x01\x02", b"\x02\x7f\x03", b"\xff\xff\xff\xff\x0f\x01"]
    for i, options in enumerate(option_lists):
        put(out, "GroupspecParse", "options%02d" % i, b"H" + options)
    for i, text in enumerate([b"G:0100", b"G:010D", b"G:01zz", b"G:010", b"g:0100", b"G:"]):
        put(out, "GroupspecParse", "text%02d" % i, text)
    # The group neighbours' messages: 0 range list, 1 replication, 2 member list (after its byte 10), 3 posting.
    v4 = b"\x00\x7f\x00\x00\x01\x0f\xa0"
    v6 = b"\x81\xfe\x80" + bytes(13) + b"\x01\x00\x09"
    messages = [b"\x00\x00\x05\x01\x01", b"\x00\x07", b"\x00\x00\x05\x01", b"\x00\x81\xff\xff\xff\xff\xff\xff\xff\x7e\x00\x00\x00",
                b"\x01\x10\x00\x05\x01\x01", b"\x01\x18\x81\x01abc", b"\x01\x1a\x05", b"\x01\x14",
                b"\x02\x01\x00\x01\x0f" + bytes([len(v4) + 1, 0x0d]) + v4 + bytes([len(v4) + len(v6) + 1, 0x0a]) + v4 + v6 +
                b"\x00\x03abc\x81\x00" + bytes([len(v6) + 1, 0x0a]) + v6 + b"\x00",
                b"\x02\x00\x22\x21\x0f" + bytes(32) + b"\x05\x00", b"\x02\x00\x05ab",
                b"\x03\x3a\x01\x02\x03\x04\x05\x06\x07\x08", b"\x03\x30" + bytes(20)]
    for i, m in enumerate(messages):
        put(out, "GroupMessages", "message%02d" % i, m)


def group_control_seeds(out):
    # a join request as it stands
    def option(kind, value):
        body = bytes([kind]) + value
        return bytes([len(body)]) + body
    key = b"\x21\x0f" + bytes(range(32))
    joins = [b"\x01" + option(0, b"group"), b"\x01" + option(0, b"g") + option(1, bytes(32)) + option(3, key),
             b"\x01" + option(0, b"g") + b"\x00", b"\x01" + option(7, b"x") + option(0, b"g"),
             b"\x02\x01\x00", b"\x01\x09\x00", b"\x01\x01\x80"]
    for i, message in enumerate(joins):
        put(out, "GroupControl", "join%02d" % i, message)


def group_server_channel_seeds(out):
    # the type (11 a member, 27 a hint), then the peer ID
    messages = [b"\x0b" + bytes(range(32)), b"\x1b" + bytes(32), b"\x0b" + bytes(31), b"\x80\x0b" + bytes(32),
                b"\xff" * 11 + bytes(32), b"\x05" + bytes(40), b""]
    for i, message in enumerate(messages):
        put(out, "GroupServerChannel", "message%02d" % i, message)


def group_lan_seeds(out):
    # bit 0 of the first byte: 1 an option list the target seals, 0 a datagram as received
    def option(kind, value=b""):
        body = bytes([kind]) + value
        return bytes([len(body)]) + body
    lists = [option(26, bytes(range(32))) + option(42), option(27, bytes(32)), b"\x00\x00" + option(42),
             option(1, bytes(32)) + option(13, b"fragment") + option(13, b"two"), option(33, b"\x01\x02"),
             option(26, bytes(31)), b"\x05\x1a", b"\x80", b""]
    for i, options in enumerate(lists):
        put(out, "GroupLan", "options%02d" % i, b"\x01" + options)
    for i, datagram in enumerate([bytes(24), bytes(20), bytes(8), b"\xff" * 40]):
        put(out, "GroupLan", "datagram%02d" % i, b"\x00" + datagram)


def group_server_link_seeds(out):
    # the delivery mode, then records: length, clock step, message (a VLU type first)
    def record(message, step=1):
        return bytes([len(message), step]) + message
    fragment = lambda n, text: b"\x20" + bytes([0x20, n]) + text
    runs = [record(fragment(1, b"one")) + record(fragment(2, b"two")) + record(b"\x25"),
            record(fragment(5, b"late"), 40) + record(b"\x22\x07") + record(fragment(5, b"late")),
            record(b"\x22\x80") + record(b"\x20") + record(b"\xff\xff"), record(b"\x20\x10\x03\x02ab", 200)]
    for i, run in enumerate(runs):
        put(out, "GroupServerLink", "run%02d" % i, bytes([i & 1]) + run)


def locale_id_seeds(out):
    # service byte (0 collation, 1 numberformat, 2 calendar, 3 none), then the identifier
    ids = [b"en-US", b"EN_us", b"zh_hant_tw", b"en-US-posix-abcde", b"de@collation=phonebook,calendar=gregorian",
           b"ar-SA@calendar=islamic-civil", b"de@calendar=thai-buddhist", b"i-default", b"x", b"de-DE-1901",
           b"es-419", b"a" * 210, b"@=;", b"sr_Latn_RS_REVISED@currency=EUR"]
    for i, text in enumerate(ids):
        put(out, "LocaleId", "id%02d" % i, bytes([i % 4]) + text)


def number_text_seeds(out):
    # flags byte (locale in the low three bits, 8 currency, 16 set by script, formats above), then UTF-16LE text
    texts = [(0, "abc 1,234.5 def"), (0, "12,,3"), (0, "(5)"), (0x10, "(5"), (0x30, "- 5"), (1, "-1.234,5"),
             (2, "\u061c-\u0661\u066c\u0662\u0663\u0664\u066b\u0665"), (3, "\u200e\u2212\u06f1\u06f2"),
             (8, "$12.50"), (8, "12.50 USD"), (9, "-1.234,50\u00a0\u20ac"), (0x0d, "CHF-1\u2019234.50"),
             (0x88, "($ 5)"), (0x18, "\U0001d7cf\U0001d7d0"), (4, "-12,34,567.25"), (0, "\u3000\uff11\uff12\u3000")]
    for i, (flags, text) in enumerate(texts):
        put(out, "NumberText", "text%02d" % i, bytes([flags]) + text.encode("utf-16-le"))


def date_time_pattern_seeds(out):
    # flags byte (locale in the low three bits, 8 UTC), then the pattern in UTF-16LE
    patterns = [(0, "EEEE, MMMM d, yyyy 'at' h:mm a"), (1, "d.M.yyyy HH:mm"), (8, "EEEEEE"), (2, "H 'h"),
                (3, "yyyy/MM/dd GGGG"), (4, "Gy\u5e74M\u6708d\u65e5"), (5, "b"), (6, "''''"), (7, "zzzz Z v"),
                (8, "QQQQ w W D F S k K"), (0, "'" * 255), (1, "y" * 300), (0, "")]
    for i, (flags, text) in enumerate(patterns):
        put(out, "DateTimePattern", "pattern%02d" % i, bytes([flags]) + text.encode("utf-16-le"))


def text_analysis_seeds(out):
    # mode byte (base level 0, 1 or automatic by value modulo 3; 4: junction presets from the text), then UTF-16LE
    texts = ["The cat's 3.5 \u30a2\u30a4\tend\r\n", "\u05d0\u05d1 (abc) 12 \u0627\u0628",
             "a\u2067\u05d0b\u2069c\u202b\u05d2\u202c ", "\u0915\u094d\u0937\u093f \u0995\u09cd\u09b7",
             "\u1100\u1161\u11a8\uac00 \U0001f1e6\U0001f1e7\U0001f1e8", "e\u0301\u00ad\u200b-x\u3002\u4e00",
             "\u0e01\u0e32\u0e23 \u17d2\u1780 \ufeff\u2029z", "\u202e" * 130 + "x" + "\u202c" * 130]
    for i, text in enumerate(texts):
        put(out, "TextAnalysis", "text%02d" % i, bytes([i]) + text.encode("utf-16-le"))
    put(out, "TextAnalysis", "unpaired", bytes([2]) + b"\x00\xd8A\x00")
    # failing allocation (below 16), letter count, letters, then operations: op byte (0 substitute, 1 ligate,
    # 2 sparse ligature, 3 remove, 4 move, 5 splice, 6 restore, 7 restore from, 8 nest, 9 case) and its bytes
    ops = [bytes([0xFF, 12]) + b"ABCDEFGHIJKL" + bytes([0, 2, 80, 81, 82, 2, 1, 3, 3, 77, 5, 4, 2, 8, 2, 3, 9, 1]),
           bytes([0xFF, 8]) + b"abcdefgh" + bytes([5, 2, 3, 1, 5, 5, 1, 2, 6, 5, 1, 7, 0]),
           bytes([0xFF, 6]) + b"xyzxyz" + bytes([4, 1, 1, 0, 4, 0, 0, 5, 2, 4, 0, 3, 1, 1, 9, 1, 9, 2]),
           bytes([3, 10]) + b"KLMNOPQRST" + bytes([0, 1, 65, 66, 67, 3, 1, 2, 5, 3, 5, 3, 8, 1, 2])]
    for i, data in enumerate(ops):
        put(out, "GlyphRunEdit", "ops%02d" % i, data)


def line_composition_seeds(out):
    # mode byte (policy, justification mode, emergency, group, base level, tracking), width in pixels, UTF-16LE
    texts = [(0x0C, 60, "The quick brown fox jumps over the lazy dog. " * 3),
             (0x0A, 40, "hy\u00adphen\u00ada\u00adtion of long\u00adwords\tand\ttabs 12.5\t3.25"),
             (0x0B, 50, "\u6f22\u5b57\u3001\u304b\u306a\u3002\u300c\u30ab\u30bf\u30ab\u30ca\u300d\u30fc" * 4),
             (0x3C, 30, "\u05e9\u05dc\u05d5\u05dd abc \u0661\u0662\u0663 (def) \u05d0\u05d1"),
             (0x5E, 0, "nested group of words and\u2029a second paragraph"),
             (0x08, 1, "abcdefghijklmnopqrstuvwxyz"), (0x06, 200, "a\u2003b\u00a0c \u00ab d \u00bb e ! f ?")]
    for i, (mode, width, text) in enumerate(texts):
        put(out, "LineComposition", "text%02d" % i, bytes([mode, width]) + text.encode("utf-16-le"))


def text_block_seeds(out):
    # mode (justifier, width exemption, level, recreate, edit), width, then elements: kind byte (0 text, 1 open a
    # group, 2 close it, 3 graphic), for a text a format byte, a length and UTF-16LE units
    def text(fmt, t):
        return bytes([0, fmt, len(t)]) + t.encode("utf-16-le")
    trees = [(0x30, 80, text(0x10, "The quick brown fox jumps over the lazy dog. ") + text(0x05, "Caps and case")),
             (0x08, 60, text(0x00, "\u05e9\u05dc\u05d5\u05dd abc ") + bytes([1]) + text(0x2A, "grouped words") +
              bytes([2, 0x53]) + text(0x19, "after the graphic")),
             (0x02, 40, text(0x00, "\u6f22\u5b57\u3001\u304b\u306a\u3002\u300c\u30ab\u30bf\u300d" * 2)),
             (0x24, 1, text(0x4C, "hy\u00adphen\u00adated") + bytes([0x80, 4]) + "none".encode("utf-16-le")),
             (0x11, 0, bytes([1, 1]) + text(0x07, "deep") + bytes([2, 2]) + text(0x03, "\u0915\u094d\u0937 \u0e01\u0e32"))]
    for i, (mode, width, body) in enumerate(trees):
        put(out, "TextBlock", "tree%02d" % i, bytes([mode, width]) + body)


def shaping_seeds(out):
    # mode byte (base level, ligature mask, device resolution, sideways), then UTF-16LE
    texts = [(0x0C, "Wave office AVAT fi \u2003x\u00a0y"), (0x3D, "\u05e9\u05c1\u05b8\u05dc\u05d5\u05b9\u05dd (a)"),
             (0x4F, "\u0633\u0644\u0627\u0645 \u0644\u0627 123"), (0x0C, "e\u0301 A\u030a f\u200di f\u200ci\n\tz"),
             (0x8C, "\u6c34\u3008\u3042\u3009 abc \U0001f600\ufe0f"), (0x0F, "\u0915\u094d\u0937\u093f \u0e01\u0e32"),
             (0x0D, "\u0628\u064e\u200d\u0628 \u0644\u0627\u0628 \u0628\u200c\u0628\u0654"),
             (0x0C, "\u0e01\u0e48\u0e33 \u0e1b\u0e34 \u0e0d\u0e38 \u0e81\u0ec9\u0eb3"),
             (0x4C, "\u0f40\u0f77 \u0f40\u0f72\u0fb1 \u0f56\u0f7c\u0f51\u0f0b\n\u0f40"),
             (0x0C, "\u0930\u094d\u0915\u093f \u0915\u094d\u200c\u0937 \u09b0\u09cd\u0995\u09cd\u09af"),
             (0x0C, "\u0b95\u0bca \u0b9f\u0bcc \u1780\u17c4 \u1780\u17c9\u17b8 \u1780\u17d2\u179a")]
    for i, (mode, text) in enumerate(texts):
        put(out, "Shaping", "text%02d" % i, bytes([mode]) + text.encode("utf-16-le"))


def amf0_seeds(out):
    values = ["00400921FB54442D18", "0101", "0200026869", "0C00000003616263", "05", "06", "0D",
              "0300016100" "3FF0000000000000" "000009",
              "0A00000002003FF0000000000000020001" "78",
              "0800000001000130020001610004" "6E616D65" "0101000009",
              "0B426D1A94A20000000000", "0A0000000203000009070001", "110C07010203",
              "0F000000083C613E783C2F613E", "1000027074000161020001620000" "09",
              "030004" "73656C66" "070000" "000009" "02000161"]
    for i, value in enumerate(values):
        put(out, "Amf0", "value%02d" % i, bytes.fromhex(value))


def remoting_envelope_seeds(out):
    """Gateway answers: the first byte's bit 0 picks encoding 3; then version, headers, bodies."""
    def name(text):
        return struct.pack(">H", len(text)) + text
    def envelope(version, headers, bodies):
        data = struct.pack(">HH", version, len(headers))
        for n, must, value in headers:
            data += name(n) + bytes([must]) + struct.pack(">I", len(value)) + value
        data += struct.pack(">H", len(bodies))
        for target, value in bodies:
            data += name(target) + name(b"null") + struct.pack(">I", len(value)) + value
        return data
    number = bytes.fromhex("003FF8000000000000")
    info = bytes.fromhex("0300056C6576656C0200056572726F72000009")
    amf3 = bytes.fromhex("110A0B010361040101")
    put(out, "RemotingEnvelope", "result", b"\x00" + envelope(0, [], [(b"/1/onResult", number)]))
    put(out, "RemotingEnvelope", "status", b"\x00" + envelope(0, [], [(b"/2/onStatus", info), (b"notice", number)]))
    put(out, "RemotingEnvelope", "amf3", b"\x01" + envelope(3, [(b"Credentials", 0, amf3)], [(b"/1/onResult", amf3)]))
    put(out, "RemotingEnvelope", "must", b"\x01" + envelope(3, [(b"Unknown", 1, number)], [(b"/1/onResult", number)]))
    put(out, "RemotingEnvelope", "version", b"\x00" + envelope(9, [], [(b"/1/onResult", number)]))
    put(out, "RemotingEnvelope", "cut", b"\x00" + envelope(0, [], [(b"/1/onResult", number)])[:-4])


def loaded_content_seeds(out):
    # A one-frame movie (an empty RECT, 12 fps) plain, zlib and LZMA; a PNG; a JPEG when cjpeg exists.
    body = bytes([0]) + struct.pack("<HH", 12 << 8, 1) + bytes([0x40, 0x00]) + bytes([0, 0])
    length = 8 + len(body)
    put(out, "LoadedContent", "fws", b"\x01FWS\x0a" + struct.pack("<I", length) + body)
    put(out, "LoadedContent", "cws", b"\x01CWS\x0a" + struct.pack("<I", length) + zlib.compress(body, 9))
    alone = lzma.compress(body, format=lzma.FORMAT_ALONE)
    packed = alone[13:]
    put(out, "LoadedContent", "zws", b"\x01ZWS\x0d" + struct.pack("<I", length) + struct.pack("<I", len(packed)) +
        alone[:5] + packed)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes([255, 0, 0]) * 3 for _ in range(2))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 3, 2, 8, 2, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    put(out, "LoadedContent", "png", b"\x21" + png)
    if shutil.which("cjpeg"):
        ppm = b"P6\n4 4\n255\n" + bytes([0, 0, 255]) * 16
        jpeg = subprocess.run(["cjpeg"], input=ppm, capture_output=True).stdout
        if jpeg:
            put(out, "LoadedContent", "jpeg", b"\x11" + jpeg)


def edit_text_seeds(out):
    """DefineEditText bodies after the id and bounds: byte 0 the version
    (times two; the low bit a double-byte system encoding)."""
    def body(flags, font=None, font_class=None, height=240, color=None, max_length=None, layout=None,
             variable=b"", text=None):
        b = struct.pack("<H", flags)
        if font is not None:
            b += struct.pack("<H", font)
        if font_class is not None:
            b += font_class + b"\0"
        if font is not None or font_class is not None:
            b += struct.pack("<H", height)
        if color is not None:
            b += bytes(color)
        if max_length is not None:
            b += struct.pack("<H", max_length)
        if layout is not None:
            b += struct.pack("<BHHhh", *layout)
        b += variable + b"\0"
        if text is not None:
            b += text + b"\0"
        return b
    cases = [
        (10, body(0x0080 | 0x0400 | 0x0020, font=1, text=b"Hi\rthere\r")),
        (10, body(0xA0A7 | 0x0400, font=2, font_class=b"Face", color=(1, 2, 3, 4), max_length=20,
                  layout=(2, 40, 60, -20, -2), variable=b"v", text="\u00e9\U0001f600 line\nnext".encode())),
        (10, body(0x0080 | 0x0200, text=b"<p>html</p>")),
        (9, body(0x8080, font_class=b"Cls", text=b"a\r\nb")),
        (5, body(0x0080, text=b"\x82\xa0z\r\x82")),
        (5, body(0x2000, layout=(1, 10, 20, 0, 0))[:-5]),
        (10, body(0x0880, variable=b"name", text=b"\xe3\x81")),
        (10, body(0x02A0, text=b"a<li>x&amp;</li><br><sbr><tab><font face='F'>b</font><li><b>c</li><p")),
        (6, body(0x0280, text=b"<p align='right'>one</p><p>two</p>")),
    ]
    for i, (version, data) in enumerate(cases):
        dbcs = 1 if version < 6 else 0
        put(out, "EditText", "body%02d" % i, bytes([version * 2 + dbcs]) + data)


def ffmpeg_bytes(args):
    """What ffmpeg writes to its standard output, or None without ffmpeg."""
    tool = shutil.which("ffmpeg")
    if not tool:
        return None
    r = subprocess.run([tool, "-v", "error", "-nostdin"] + args, capture_output=True)
    return r.stdout if r.returncode == 0 else None


def y4m_seeds(out):
    """Camera clips as ffmpeg writes them, in every colour space the reader takes, and a cut one."""
    for fmt in ("yuv420p", "yuv422p", "yuv444p", "gray"):
        clip = ffmpeg_bytes(["-f", "lavfi", "-i", "testsrc2=size=24x16:rate=5", "-frames:v", "2", "-pix_fmt", fmt,
                             "-strict", "-1", "-f", "yuv4mpegpipe", "-"])
        if clip:
            put(out, "Y4m", fmt, clip)
            put(out, "Y4m", fmt + "_cut", clip[:len(clip) - 50])
    put(out, "Y4m", "hand", b"YUV4MPEG2 W4 H2 F30000:1001 It A1:1 C420mpeg2 XCOLORRANGE=FULL\nFRAME Ixyz\n" + bytes(12))


def user_dirs_seeds(out):
    """user-dirs.dirs files as xdg-user-dirs-update writes them, and the forms the camera roll's reader skips."""
    put(out, "UserDirs", "default", b"# This file is written by xdg-user-dirs-update\n"
        b'XDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_PICTURES_DIR="$HOME/Pictures"\nXDG_VIDEOS_DIR="$HOME/Videos"\n')
    put(out, "UserDirs", "absolute", b'  XDG_PICTURES_DIR="/srv/photos"  # shared\n')
    put(out, "UserDirs", "escapes", b'XDG_PICTURES_DIR="$HOME/My \\"Pics\\" \\$x"\n')
    put(out, "UserDirs", "skipped", b'XDG_PICTURES_DIR=relative\nXDG_PICTURES_DIR="x/y"\nXDG_PICTURES_DIR="$HOME/open\n')


def flv_audio_payloads(flv):
    """(sound-format byte, payload) of each audio tag of an FLV file."""
    tags = []
    if not flv or flv[:3] != b"FLV":
        return tags
    at = struct.unpack(">I", flv[5:9])[0] + 4
    while at + 11 <= len(flv):
        kind, size = flv[at], int.from_bytes(flv[at + 1:at + 4], "big")
        body = at + 11
        if body + size > len(flv):
            break
        if kind == 8 and size > 1:
            tags.append((flv[body], flv[body + 1:body + size]))
        at = body + size + 4
    return tags


def sound_seeds(out):
    # MP3 of ffmpeg's lame encoder at three rates (one with an ID3v2 tag and
    # title), SWF ADPCM and G.711 packets from FLV files, ID3 tags of both
    # versions.
    tone = ["-f", "lavfi", "-i", "sine=frequency=440:duration=0.3"]
    for name, layout, rate, extra in (("mp3_44_stereo", 0xF, "44100", ["-ac", "2", "-id3v2_version", "4",
                                                                          "-metadata", "title=Fünf"]),
                                      ("mp3_22_mono", 0xA, "22050", ["-ac", "1", "-write_xing", "0"]),
                                      ("mp3_11_mono", 0x6, "11025", ["-ac", "1", "-write_xing", "0"])):
        mp3 = ffmpeg_bytes(tone + ["-ar", rate] + extra + ["-c:a", "libmp3lame", "-b:a", "32k", "-f", "mp3", "-"])
        if mp3:
            put(out, "Mp3", name, bytes([layout, 1, 0, 0]) + mp3)
            put(out, "Mp3", name + "_skip", bytes([layout, 6, 0x40, 0x02]) + mp3)
    # Files whose first frame is an encoder's info frame (ffmpeg writes one
    # only into a file it can seek in), read as a file's data, as a stream
    # block's with a lookahead, and skipped into.
    with tempfile.TemporaryDirectory() as tmp:
        made = os.path.join(tmp, "info.mp3")
        args = tone + ["-ar", "44100", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "64k", "-y", made]
        if ffmpeg_bytes(args) is not None and os.path.exists(made):
            with open(made, "rb") as f:
                mp3 = f.read()
            put(out, "Mp3", "mp3_info_file", bytes([0xF, 0x11, 0, 0]) + mp3)
            put(out, "Mp3", "mp3_info_file_skip", bytes([0xF, 0x16, 0x40, 0x02]) + mp3)
            put(out, "Mp3", "mp3_info_stream", bytes([0xF, 0x28, 0x40, 0x02]) + mp3)
    # The first byte picks the codec (high bits: ADPCM, A-law, mu-law, Nellymoser, Speex) and the layout.
    for name, kind, args in (("adpcm_mono", 0x0A, ["-ar", "22050", "-ac", "1", "-c:a", "adpcm_swf"]),
                             ("adpcm_stereo", 0x0F, ["-ar", "44100", "-ac", "2", "-c:a", "adpcm_swf"]),
                             ("alaw", 0x12, ["-ar", "8000", "-ac", "1", "-c:a", "pcm_alaw"]),
                             ("mulaw", 0x22, ["-ar", "8000", "-ac", "1", "-c:a", "pcm_mulaw"]),
                             ("nellymoser", 0x3A, ["-ar", "22050", "-ac", "1", "-c:a", "nellymoser"]),
                             ("speex", 0x42, ["-ar", "16000", "-ac", "1", "-c:a", "libspeex"])):
        flv = ffmpeg_bytes(tone + args + ["-f", "flv", "-"])
        for i, (_, payload) in enumerate(flv_audio_payloads(flv)[:2]):
            put(out, "SoundPackets", "%s_%d" % (name, i), bytes([kind, 0x10, 0x00]) + payload)
    # DefineSound bodies after the id (first byte 0xFF): raw PCM and MP3 with its seek samples.
    pcm = bytes(range(256)) * 8
    put(out, "SoundPackets", "definesound_pcm",
        bytes([0xFF, 0, 0, 0x3A]) + (len(pcm) // 2).to_bytes(4, "little") + pcm)
    mp3 = ffmpeg_bytes(tone + ["-ar", "22050", "-ac", "1", "-c:a", "libmp3lame", "-f", "mp3", "-"])
    put(out, "SoundPackets", "definesound_mp3",
        bytes([0xFF, 0, 0, 0x2A]) + (11025).to_bytes(4, "little") + (1105).to_bytes(2, "little") + mp3[:6000])
    for version in ("3", "4"):
        mp3 = ffmpeg_bytes(tone + ["-id3v2_version", version, "-metadata", "title=Sieben Äpfel",
                                   "-metadata", "artist=\u0416\u0443\u043a", "-metadata", "comment=note",
                                   "-c:a", "libmp3lame", "-f", "mp3", "-"])
        if mp3:
            put(out, "Id3", "v2_%s" % version, mp3[:4096])
    tag = b"TAG" + b"Title".ljust(30, b" ") + b"Artist".ljust(30) + b"Album".ljust(30) + b"2026" + \
        b"comment".ljust(28, b"\0") + b"\0\x07\x0c"
    put(out, "Id3", "v1", b"\0" * 16 + tag)
    # The headless microphone's WAV files: first byte the packet size (x 2)
    # and rate index the target captures at, then the file.
    for name, args in (("s16", ["-ar", "8000", "-ac", "1", "-c:a", "pcm_s16le"]),
                       ("u8_stereo", ["-ar", "11025", "-ac", "2", "-c:a", "pcm_u8"]),
                       ("s24", ["-ar", "16000", "-ac", "1", "-c:a", "pcm_s24le"]),
                       ("float", ["-ar", "22050", "-ac", "1", "-c:a", "pcm_f32le"]),
                       ("alaw", ["-ar", "8000", "-ac", "1", "-c:a", "pcm_alaw"])):
        wav = ffmpeg_bytes(tone + args + ["-f", "wav", "-"])
        if wav:
            put(out, "WavFile", name, bytes([0x41]) + wav[:8192])
def stream_audio_seeds(out):
    # Audio tags of FLV files by ffmpeg, framed as the target reads them: a
    # flags byte, then per tag a 16-bit length, a transform byte, the payload.
    tone = ["-f", "lavfi", "-i", "sine=frequency=440:duration=0.4"]
    def framed(flags, payloads):
        b = bytes([flags])
        for p in payloads:
            b += len(p).to_bytes(2, "little") + b"\0" + p
        return b + b"\0\0\0"
    for name, args in (("adpcm", ["-ar", "22050", "-ac", "1", "-c:a", "adpcm_swf"]),
                       ("mp3", ["-ar", "22050", "-ac", "1", "-c:a", "libmp3lame"]),
                       ("alaw", ["-ar", "8000", "-ac", "1", "-c:a", "pcm_alaw"]),
                       ("nellymoser", ["-ar", "16000", "-ac", "1", "-c:a", "nellymoser"]),
                       ("speex", ["-ar", "16000", "-ac", "1", "-c:a", "libspeex"]),
                       ("aac", ["-ar", "48000", "-ac", "2", "-c:a", "aac"])):
        flv = ffmpeg_bytes(tone + args + ["-f", "flv", "-"])
        payloads = [bytes([f]) + p for f, p in flv_audio_payloads(flv)][:12]
        if payloads:
            put(out, "StreamAudioTags", name, framed(0, payloads))
            put(out, "StreamAudioTags", name + "_plain", framed(1, payloads))
            put(out, "StreamAudioTags", name + "_jitter", framed(2, payloads))
            put(out, "StreamAudioTags", name + "_queued", framed(8, payloads))
            put(out, "StreamAudioTags", name + "_queued_plain", framed(9, payloads))
    pcm = bytes([0x3E]) + bytes(range(256)) * 4
    put(out, "StreamAudioTags", "pcm_transform", bytes([0]) + (len(pcm) + 20).to_bytes(2, "little") + b"\1" + pcm +
        b"".join(v.to_bytes(4, "big") for v in (50, 100, 0, 0, 100)))


def audio_adapter_seeds(out):
    # Audio tags of FLV files by ffmpeg for the decode pipeline's audio
    # adapter: a flags byte (read size, bit 6 a seek), the stream's header
    # byte, then per tag a 16-bit length and the payload with its header byte.
    tone = ["-f", "lavfi", "-i", "sine=frequency=440:duration=0.3"]
    for name, args in (("pcm8", ["-ar", "11025", "-ac", "1", "-c:a", "pcm_u8"]),
                       ("pcm16", ["-ar", "22050", "-ac", "2", "-c:a", "pcm_s16le"]),
                       ("adpcm", ["-ar", "22050", "-ac", "2", "-c:a", "adpcm_swf"]),
                       ("mp3", ["-ar", "22050", "-ac", "1", "-c:a", "libmp3lame"]),
                       ("mulaw", ["-ar", "8000", "-ac", "1", "-c:a", "pcm_mulaw"]),
                       ("nellymoser8k", ["-ar", "8000", "-ac", "1", "-c:a", "nellymoser"]),
                       ("nellymoser", ["-ar", "22050", "-ac", "1", "-c:a", "nellymoser"]),
                       ("speex", ["-ar", "16000", "-ac", "1", "-c:a", "libspeex"])):
        flv = ffmpeg_bytes(tone + args + ["-f", "flv", "-"])
        payloads = [bytes([f]) + p for f, p in flv_audio_payloads(flv)][:10]
        if payloads:
            body = b"".join(len(p).to_bytes(2, "little") + p for p in payloads)
            put(out, "AudioAdapter", name, bytes([20, payloads[0][0]]) + body)
            put(out, "AudioAdapter", name + "_seek", bytes([0x40 | 3, payloads[0][0]]) + body)
    # A stream that changes its format half-way.
    a = [bytes([0x3E]) + bytes(range(200)), bytes([0x3E]) + bytes(200), bytes([0x6E]) + bytes(range(64)) * 2]
    put(out, "AudioAdapter", "format_change", bytes([9, 0x3E]) + b"".join(len(p).to_bytes(2, "little") + p for p in a))


def html_text_seeds(out):
    """HTML text of text fields: byte 0 the version (low 5 bits, plus 6) and the
    switches (32 multiline, 64 condense white, 128 paragraph behaviour); the rest
    the markup."""
    docs = [
        '<p align="center"><font face="Verdana" size="20" color="#FF0000">Red <b>bold</b></font> plain</p>',
        '<textformat leftmargin="10" indent="-5" tabstops="10,20"><p>a<tab>b</p></textformat><li>item</li>',
        '<a href="http://example.invalid/x" target="_blank">go</a><br>x<sbr>y',
        '<font size="+2" letterspacing="1.5" kerning="true"><i>big</i></font><u>u</u>',
        'a & b &amp; &lt;c&gt; &#65; &nbsp;',
        '<b><i><u>unclosed',
        '<zz>x</zz><p>y<blink>z</p>',
        '  spaced   <p>  text  </p>  ',
        '<li><b>x</li>y</b><span class="c">s</span>',
        '<p a="',
        'p { font-size : 12px; color:#FF0000 }\n/* c */ .red,A:link{color: red}',
        'h1 {font-family: "Times New Roman", sans-serif;',
        '<img src="pic.png" width="20" height="9" align="right" hspace="3">text beside<br>more<img src="Lib" id="i">',
    ]
    for i, doc in enumerate(docs):
        for j, switches in enumerate((4 | 32, 2 | 32, 1, 4 | 32 | 64, 4 | 32 | 128, 0)):
            put(out, "HtmlText", "doc%02d_%d" % (i, j), bytes([switches]) + doc.encode("utf-8"))


def text_editing_seeds(out):
    """Edits of a text field: byte 0 the version (low 5 bits, plus 1) and 32
    for multiline, byte 1 maxChars, the restriction source up to a 0 byte,
    then operations (0 type, 1 key, 2 select, 3 insert, 4 delete, 5 type a
    text, by the operation byte modulo 6) with their argument bytes."""
    typing = bytes([5, 8]) + b"helloWOR" + bytes([3, 6]) + b"\x00ab\x01cd" + bytes([5, 4]) + b"zy\x00x"
    keys = b"".join(bytes([1, k, m]) for k, m in ((1, 0), (1, 4), (2, 2), (8, 0), (6, 2), (14, 0), (15, 4), (3, 4),
                                                  (4, 0), (16, 0), (17, 4), (12, 0), (10, 0), (9, 0), (11, 0), (5, 0),
                                                  (ord("c"), 17), (13, 0), (32, 6)))
    select = bytes([2, 1, 4, 8 + 2, 9, 0, 16 + 2, 3, 3, 4, 0, 2, 4, 5, 1])
    cases = [
        (10 | 32, 0, b"", typing + keys + select),
        (8 | 32, 5, b"a-z^q", typing + select + keys),
        (9, 0, b"", typing + keys),
        (13 | 32, 3, b"\\-0-9^", keys + typing + typing),
        (5, 255, b"z-a", select + typing + bytes([3, 2 + 8]) + b"ef"),
        (6, 0, "\u00e9-\u00ff".encode(), typing + bytes([5, 3]) + "\u00e9".encode()),
    ]
    for i, (version, max_chars, source, ops) in enumerate(cases):
        put(out, "TextEditing", "edits%02d" % i, bytes([version, max_chars]) + source + b"\0" + ops)


def encrypted_store_file_seeds(out):
    up = lambda x: (x + 15) // 16 * 16

    def record(name, value, slack=None):
        v = len(value)
        s = up(v) - v if slack is None else slack
        return (struct.pack("<IIII", v, len(name), s, 0) + name + b"\0" * (up(len(name)) - len(name)) + value +
                b"\0" * s)

    def free(area):
        return struct.pack("<IIII", area, 0, 0, 0) + b"\x33" * area
    areas = [record(b"progress", b"seven stars"), record(b"a", b"") + free(32) + record(b"level", b"x" * 17),
             struct.pack("<IIII", 5, 1, 0, 0) + b"n" + b"\0" * 15 + b"value" + b"\0" * 11,
             struct.pack("<IIII", 1, 3, 0xfffffff0, 0) + b"big" + b"\0" * 13 + b"y" * 16, b"", free(16)[:20]]
    for i, area in enumerate(areas):
        put(out, "EncryptedStoreFile", "area%02d" % i, bytes([(i * 6) & 0xFE]) + area)
    files = [b"ELS\n" + struct.pack("<I", 2) + b"\0" * 40, b"ELS\n" + struct.pack("<I", 3) + b"\0" * 56,
             b"\x10" * 64, b"ELS\n" + b"\0" * 12, b"ELS\n" + struct.pack("<I", 3) + b"\0" * 88]
    for i, data in enumerate(files):
        put(out, "EncryptedStoreFile", "file%02d" % i, bytes([1]) + data)


def certificate_seeds(out):
    """DER certificates made by the openssl tool (RSA and EC keys, v1 and v3, long names, a CA), and the
    system's first trust anchors; mode byte 0 reads one, 1 a list end to end."""
    import glob
    import subprocess
    import tempfile
    made = []
    with tempfile.TemporaryDirectory() as d:
        forms = [["-newkey", "rsa:1024", "-subj", "/C=DE/ST=Berlin/L=Berlin/O=Org/OU=Unit/CN=a.example",
                  "-addext", "subjectAltName=DNS:a.example,IP:127.0.0.1"],
                 ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-subj", "/CN=\xc3\xa9t\xc3\xa9",
                  "-addext", "basicConstraints=critical,CA:TRUE"],
                 ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:secp384r1", "-subj", "/O=Only Org/emailAddress=x@y"]]
        for i, form in enumerate(forms):
            pem = "%s/c%d.pem" % (d, i)
            der = "%s/c%d.der" % (d, i)
            try:
                subprocess.run(["openssl", "req", "-x509", "-nodes", "-keyout", "%s/k%d" % (d, i), "-out", pem,
                                "-days", "3", "-set_serial", str(0x01AB + i), "-utf8"] + form,
                               check=True, capture_output=True)
                subprocess.run(["openssl", "x509", "-in", pem, "-outform", "DER", "-out", der], check=True,
                               capture_output=True)
                with open(der, "rb") as f:
                    made.append(f.read())
            except (OSError, subprocess.CalledProcessError):
                pass
    for path in sorted(glob.glob("/etc/ssl/certs/*.pem"))[:2]:
        try:
            der = subprocess.run(["openssl", "x509", "-in", path, "-outform", "DER"], check=True,
                                 capture_output=True).stdout
            made.append(der)
        except (OSError, subprocess.CalledProcessError):
            pass
    for i, der in enumerate(made):
        put(out, "Certificate", "one%02d" % i, b"\0" + der)
    if made:
        put(out, "Certificate", "list", b"\1" + b"".join(made))
        put(out, "Certificate", "list_cut", b"\1" + made[0] + made[-1][:40])
    put(out, "Certificate", "empty", b"\0")


def script_file_path_seeds(out):
    texts = [b"/tmp/a//b/./c/../d/", b"shots/screen 1.png", b"../../x", b"app-storage:/a%20b/../c", b"app:/", b"file:///tmp/a%2Fb",
             b"file://localhost/etc", b"", b".", b"a/" * 40, b"app-storage:/%00", b"C:\\win\\path"]
    for i, text in enumerate(texts):
        put(out, "ScriptFilePaths", "new%02d" % i, b"\x00" + text)
        put(out, "ScriptFilePaths", "resolve%02d" % i, b"\x01" + text)


def sql_database_file_seeds(out):
    # Small files of python's engine module: plain, UTF-16, with an index, a view, a trigger and every value kind.
    import sqlite3
    scripts = [
        "create table t(a integer primary key, b text, c real, d blob, e date, f boolean);"
        "insert into t values (1, 'x', 1.5, x'0102', 2458000.5, 1), (2, null, -0.0, x'', '2020-01-01', 0);",
        "pragma encoding = 'UTF-16le'; create table u(s string, o object, x xml); insert into u values ('é', x'0a0b01', '<a/>');"
        "create index ui on u(s); create view v as select s from u;",
        "pragma page_size = 512; create table w(n); create trigger tw after insert on w begin select 1; end;"
        "insert into w values (randomblob(700));",
    ]
    for i, script in enumerate(scripts):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "seed.db")
            c = sqlite3.connect(path)
            c.executescript(script)
            c.commit()
            c.close()
            put(out, "SqlDatabaseFile", "db%02d" % i, open(path, "rb").read())


def host_files_seeds(out):
    """The bundle's files after the choice byte: SWF files (even), plain and
    zlib-wrapped, whole and cut short; descriptor key files (odd)."""
    body = bytes([0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00, 0x00, 0x18, 0x01, 0x00]) + b"\x40\x00" * 2
    plain = b"FWS" + bytes([10]) + struct.pack("<I", 8 + len(body)) + body
    packed = b"CWS" + bytes([10]) + struct.pack("<I", 8 + len(body)) + zlib.compress(body)
    for name, data in (("swf_plain", plain), ("swf_plain_short", plain[:-3]), ("swf_zlib", packed),
                       ("swf_zlib_short", packed[:-4])):
        put(out, "HostFiles", name, b"\x00" + data)
    keys = [
        "CTNamespaceURI = http://ns.qz.invalid/zul/application/51.0\nrenderMode = direct\ndepthAndStencil = true\n",
        "CTAspectRatio = portrait\nCTAutoOrients = false\nUIInterfaceOrientation = UIInterfaceOrientationPortrait\n"
        "UILaunchImageFile = Launch\nUILaunchImageFile~iphone = Phone\n",
        "CTInitialWindowContent = main.swf\nExtensions = org.example.a org.example.b\nUIBackgroundModes = audio\n"
        "CTForceRenderModeCPUDevices = iPhone7 iPad4,1\nincomingDebugPort = 7936\n",
    ]
    for i, text in enumerate(keys):
        put(out, "HostFiles", "keys%02d" % i, b"\x01" + text.encode())


def sql_store_targets_seeds(out):
    # Statement texts of each shape the store checks read, and some they leave alone.
    texts = [b"insert into t (i, n, r, d) values (?, ?, ?, ?)", b"INSERT OR REPLACE INTO main.t VALUES (?1, :n, @r, $d, ?, ?, ?)",
             b"replace into \"q t\" (\"a b\", [c]) values (?, ?), (? + 1, 'x,y')", b"insert into v values (?)",
             b"insert into t (s) values (?) on conflict (s) do nothing", b"/* c */ insert -- x\n into t (i) select ?",
             b" 12.5e-3 ", b"2026-12-31 10:00:00", b"update t set i = ?",
             b"update or ignore main.t set n = :n, s = ? where s <> ?1 and i in (select q from tt) -- c"]
    for i, text in enumerate(texts):
        put(out, "SqlStoreTargets", "sql%02d" % i, text)


def sql_application_text_seeds(out):
    # Statement texts as application SQL, two bytes a character: refused kinds, the engine's own tables in
    # every place a schema statement names them, comments and quotes around names.
    texts = ["select * from sqlite_master", "PRAGMA user_version", "  -- c\n vacuum", "savepoint a",
             "drop table sqlite_sequence", "alter table main.sqlite_master rename to m",
             "create index i on sqlite_master(name)",
             "create temp trigger \"on\" /* on sqlite_x */ after delete on [sqlite_sequence] begin select 1; end",
             "create trigger x after insert on `main`.\"sqlite_master\" begin select 1; end",
             "create trigger on_x before update of b on t begin select raise(abort, 'é'); end", "select 1 x'zz'",
             "drop table if exists sqlite_sequence", "DROP /* c */ VIEW IF EXISTS main.sqlite_master"]
    for i, text in enumerate(texts):
        put(out, "SqlApplicationText", "sql%02d" % i, text.encode("utf-16-le"))
    # The statements sqlite3's shell writes for a schema of tables, indexes, views and triggers.
    tool = shutil.which("sqlite3")
    if not tool:
        print("make_seeds: sqlite3 missing; no dumped statements", file=sys.stderr)
        return
    schema = '''create table sums (id integer primary key autoincrement, a int not null, b int check (b >= 0),
                  answer int generated always as (a + b) stored, note text default 'none' collate nocase,
                  unique (a, b) on conflict replace);
                create table "odd ""name""" ([x y] blob, `z` real, foreign key (x y) references sums(id) on delete cascade)
                  without rowid, strict;
                create index sums_by_answer on sums (answer desc) where note is not null;
                create view wrong as select * from sums where answer <> a + b;
                create trigger keep after update of a on sums when new.a < 0 begin
                  update sums set a = 0 where id = new.id; select raise(ignore); end;
                create virtual table if not exists words using fts5(w);
                insert into sums (a, b, note) values (1, 2, 'x''y'), (3, 4, null), (5, 6, x'00ff');'''
    for i, command in enumerate([".dump", ".schema --indent", ".fullschema"]):
        r = subprocess.run([tool, ":memory:"], input=(schema + "\n" + command + "\n").encode(), capture_output=True)
        statements = [t.strip() for t in r.stdout.decode("utf-8", "replace").split(";\n") if t.strip()]
        for k, text in enumerate(statements[:24]):
            put(out, "SqlApplicationText", "shell%d-%02d" % (i, k), (text + ";").encode("utf-16-le"))


def sql_page_crypt_seeds(out):
    # The database seeds behind each mode byte: 0 the bytes as an encrypted file, 1 their pages encrypted
    # under the target's key, 2 the bytes as a plain file through the layer.
    folder = os.path.join(out, "SqlDatabaseFile")
    for name in sorted(os.listdir(folder)):
        data = open(os.path.join(folder, name), "rb").read()
        for mode in range(3):
            put(out, "SqlPageCrypt", "%s-mode%d" % (name, mode), bytes([mode]) + data)


def sql_hot_journal_seeds(out):
    # Each mode byte over patterned bytes: raw files (even), accepted journals over encrypted pages at each page
    # size (odd); the record bytes mark some images damaged and some checksums wrong.
    pattern = bytes((i * 37 + 11) & 0xFF for i in range(9000))
    for mode in range(8):
        put(out, "SqlHotJournal", "mode%d" % mode, bytes([mode]) + pattern[: 1200 + 900 * mode])
    put(out, "SqlHotJournal", "raw-short", b"\x00\x00\x01" + pattern[:300])


def zip_archive_seeds(out):
    import io
    import zipfile

    def archive(build, comment=b""):
        data = io.BytesIO()
        with zipfile.ZipFile(data, "w") as z:
            z.comment = comment
            build(z)
        return data.getvalue()

    def info(name, method, attr=0o100644 << 16, comment=b""):
        i = zipfile.ZipInfo(name, (2024, 5, 6, 7, 8, 10))
        i.compress_type, i.external_attr, i.comment = method, attr, comment
        return i

    seeds = {
        "stored": archive(lambda z: z.writestr(info("a.txt", zipfile.ZIP_STORED), b"1+1=2\n" * 20)),
        "deflated": archive(lambda z: z.writestr(info("b.txt", zipfile.ZIP_DEFLATED), b"2+2=4\n" * 400)),
        "tree": archive(lambda z: [z.writestr(info("d/", zipfile.ZIP_STORED, 0o40755 << 16 | 0x10), b""),
                                   z.writestr(info("d/e", zipfile.ZIP_DEFLATED, comment=b"empty"), b""),
                                   z.writestr(info("d/link", zipfile.ZIP_STORED, 0o120777 << 16), b"e"),
                                   z.writestr(info("\u00fcbung.txt", zipfile.ZIP_DEFLATED, 0x01), b"f\xc3\xbcnf")],
                        b"an archive comment"),
        "empty": archive(lambda z: None),
    }
    # The first byte's bit 0 makes the harness set every CRC-32 right: each archive as it is and with it.
    for name, data in seeds.items():
        put(out, "ZipArchive", name, b"\x00" + data)
        put(out, "ZipArchive", name + "-crc-fixed", b"\x01" + data)
    # A CRC that does not match (left so), and a size that claims far more than the data gives.
    bad = bytearray(seeds["deflated"])
    bad[14] ^= 1
    put(out, "ZipArchive", "bad-crc", b"\x00" + bytes(bad))
    big = bytearray(seeds["deflated"])
    big[22:26] = struct.pack("<I", 0x7FFFFFFF)
    put(out, "ZipArchive", "big-size", b"\x01" + bytes(big))
    zip_tool_seeds(out)


def zip_tool_seeds(out):
    """Archives of Info-ZIP's zip: stored and deflated entries, folders, a
    symbolic link, an archive comment, entries flagged encrypted, zip64 records and a
    streamed archive (sizes in data descriptors). Extra attributes are left
    out and the times fixed, so the seeds are the same on every run."""
    tool = shutil.which("zip")
    if not tool:
        print("make_seeds: zip missing; no zip tool seeds", file=sys.stderr)
        return
    env = dict(os.environ, TZ="UTC")
    with tempfile.TemporaryDirectory() as tmp:
        tree = os.path.join(tmp, "t")
        os.makedirs(os.path.join(tree, "sums", "deep"))
        files = {"a.txt": b"1+1=2\n" * 30, "sums/b.txt": b"7*8=56\n" * 300, "sums/deep/empty": b"",
                 "sums/deep/bin": bytes((i * 131) % 251 for i in range(700))}
        for name, data in files.items():
            with open(os.path.join(tree, name), "wb") as f:
                f.write(data)
        os.symlink("a.txt", os.path.join(tree, "link"))
        for root, dirs, names in os.walk(tree):
            for n in dirs + names:
                os.utime(os.path.join(root, n), (1700000000, 1700000000), follow_symlinks=False)
        os.utime(tree, (1700000000, 1700000000))
        cases = [("zip-stored", ["-0", "-r"]), ("zip-deflated", ["-9", "-r"]), ("zip-fast", ["-1", "-r", "-D"]),
                 ("zip-symlink", ["-r", "-y"]), ("zip-zip64", ["-r", "-fz"]),
                 ("zip-junked", ["-j", "-r"])]
        for name, options in cases:
            target = os.path.join(tmp, name + ".zip")
            subprocess.run([tool, "-q", "-X"] + options + [target, "."], cwd=tree, env=env, check=True)
            data = open(target, "rb").read()
            put(out, "ZipArchive", name, b"\x00" + data)
            put(out, "ZipArchive", name + "-crc-fixed", b"\x01" + data)
        # Encrypted entries (zip's own encryption headers are random): the flag set in every header.
        data = bytearray(open(os.path.join(tmp, "zip-deflated.zip"), "rb").read())
        for signature, at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
            for m in re.finditer(re.escape(signature), bytes(data)):
                data[m.start() + at] |= 1
        put(out, "ZipArchive", "zip-encrypted-flag", b"\x00" + bytes(data))
        # A comment read from standard input, and an archive written to a pipe: its entries' sizes follow their data.
        target = os.path.join(tmp, "comment.zip")
        subprocess.run([tool, "-q", "-X", "-z", target, "a.txt"], cwd=tree, env=env, input=b"sums for today\n",
                       check=True)
        put(out, "ZipArchive", "zip-comment", b"\x00" + open(target, "rb").read())
        streamed = subprocess.run([tool, "-q", "-X", "-", "a.txt", "sums/b.txt"], cwd=tree, env=env,
                                  capture_output=True, check=True).stdout
        put(out, "ZipArchive", "zip-streamed", b"\x00" + streamed)
        put(out, "ZipArchive", "zip-streamed-crc-fixed", b"\x01" + streamed)


def zekl_token(op, dst=0, src1=0, src2=0):
    return struct.pack("<IIQQ", op, dst, src1, src2)


def zekl_seeds(out):
    """ZEKL programs built here field by field; the first byte picks mode and level."""
    def program(version, shader, tokens):
        return bytes([0xA0]) + struct.pack("<I", version) + bytes([0xA1, shader]) + b"".join(tokens)
    def src(number, type_, swizzle=0xE4):
        return number | swizzle << 24 | type_ << 32
    def dst(number, type_, mask=0xF):
        return number | mask << 16 | type_ << 24
    sampler = 0 | 5 << 32 | 1 << 52 | 2 << 56 | 1 << 60
    vertex = program(1, 0, [zekl_token(24, dst(0, 3), src(0, 0), src(0, 1)), zekl_token(0, dst(0, 4), src(1, 0))])
    fragment = program(1, 1, [zekl_token(40, dst(0, 2), src(0, 4), sampler), zekl_token(0, dst(0, 3), src(0, 2))])
    blocks = program(2, 1, [zekl_token(0, dst(0, 2), src(0, 4)), zekl_token(28, 0, src(0, 2, 0), src(1, 4, 0x55)),
                            zekl_token(0, dst(1, 2), src(0, 4)), zekl_token(32),
                            zekl_token(0, dst(1, 2), src(1, 4)), zekl_token(33),
                            zekl_token(0, dst(0, 3), src(1, 2))])
    indirect = program(1, 0, [zekl_token(0, dst(0, 3), src(0, 1) | 1 << 63 | 4 << 16)])
    for level in range(6):
        for mode in range(2):
            choice = bytes([mode | level << 1])
            put(out, "Zekl", "vertex_l%d_m%d" % (level, mode), choice + vertex)
            put(out, "Zekl", "fragment_l%d_m%d" % (level, mode), choice + fragment)
            put(out, "Zekl", "blocks_l%d_m%d" % (level, mode), choice + blocks)
    put(out, "Zekl", "indirect", bytes([2]) + indirect)
    # Many opcodes in one vertex program, under each workaround subset.
    a0, a1, c0, t0 = src(0, 0), src(1, 0), src(0, 1), src(0, 2)
    mixed = program(1, 0, [zekl_token(24, dst(0, 2), a0, c0), zekl_token(4, dst(1, 2), a0, a1),
                           zekl_token(22, dst(2, 2), a1), zekl_token(44, dst(3, 2), a0, a1),
                           zekl_token(14, dst(4, 2, 0x7), a0), zekl_token(15, dst(5, 2, 0x1), a1),
                           zekl_token(0, dst(0, 4), t0), zekl_token(1, dst(0, 3), t0, src(1, 2, 0x1B))])
    for w in range(16):
        put(out, "Zekl", "mixed_w%d" % w, bytes([w << 4 | 5 << 1]) + mixed)
    put(out, "Zekl", "short", bytes([2]) + vertex[:30])


def mesh_triangulation_seeds(out):
    """Paths for the GPU fill triangulation: a rule and tolerance byte, then
    moves (0), lines (1) and curves (2), coordinates as 16-bit quarter twips."""
    import math
    def pt(x, y):
        return struct.pack("<hh", int(x * 4), int(y * 4))
    def move(x, y):
        return bytes([0]) + pt(x, y)
    def line(x, y):
        return bytes([1]) + pt(x, y)
    def curve(cx, cy, x, y):
        return bytes([2]) + pt(cx, cy) + pt(x, y)
    put(out, "MeshTriangulation", "square", bytes([1]) + move(0, 0) + line(2000, 0) + line(2000, 2000) + line(0, 2000))
    star = b"".join((move if i == 0 else line)(1000 + 900 * math.cos(-math.pi / 2 + i * 4 * math.pi / 5),
                                               1000 + 900 * math.sin(-math.pi / 2 + i * 4 * math.pi / 5)) for i in range(5))
    put(out, "MeshTriangulation", "star_nonzero", bytes([2]) + star)
    put(out, "MeshTriangulation", "star_evenodd", bytes([3]) + star)
    put(out, "MeshTriangulation", "blob", bytes([1]) + move(0, 500) + curve(500, -400, 1000, 500) +
        curve(1500, 1400, 500, 1500) + curve(-600, 1200, 0, 500))
    put(out, "MeshTriangulation", "holes", bytes([0]) + move(0, 0) + line(3000, 0) + line(3000, 3000) + line(0, 3000) +
        move(500, 500) + line(500, 2500) + line(2500, 2500) + line(2500, 500) + move(1000, 1000) +
        curve(1500, 0, 2000, 1000) + line(1500, 2000))
    put(out, "MeshTriangulation", "degenerate", bytes([5]) + move(10, 10) + line(10, 10) + line(10, 500) + line(10, 10) +
        curve(10, 10, 400, 400) + line(400, 401))


def gpu_shape_import_seeds(out):
    """Shape bodies for the GPU import: a mode byte (kind, alpha, rule,
    version, wide), then the body after the id and bounds."""
    class Bits:
        def __init__(self):
            self.bits = []
        def u(self, v, n):
            self.bits += [(v >> (n - 1 - i)) & 1 for i in range(n)]
        def s(self, v, n):
            self.u(v & ((1 << n) - 1), n)
        def data(self):
            b = self.bits + [0] * (-len(self.bits) % 8)
            return bytes(int("".join(map(str, b[i:i + 8])), 2) for i in range(0, len(b), 8))
    def records(bits, fill_bits, line_bits, fill1, points, curve=False):
        # Style change: move to the first point with fill 1 and line 1.
        flags = 0x01 | (0x04 if fill1 else 0) | (0x08 if line_bits else 0)
        bits.u(flags, 6)
        bits.u(15, 5)
        bits.s(points[0][0], 15)
        bits.s(points[0][1], 15)
        if fill1:
            bits.u(fill1, fill_bits)
        if line_bits:
            bits.u(1, line_bits)
        x, y = points[0]
        for i, (px, py) in enumerate(points[1:]):
            if curve and i == 0:
                bits.u(0x20 | 14, 6)
                cx, cy = (x + px) // 2, y - 300
                for v in (cx - x, cy - y, px - cx, py - cy):
                    bits.s(v, 16)
            else:
                bits.u(0x30 | 14, 6)
                bits.u(1, 1)
                bits.s(px - x, 16)
                bits.s(py - y, 16)
            x, y = px, py
        bits.u(0, 6)
    tri = [(0, 0), (2000, 0), (0, 2000), (0, 0)]
    # DefineShape3: a red fill, a 2 px blue line.
    b = Bits()
    b.u(1, 4)
    b.u(1, 4)
    records(b, 1, 1, 1, tri, curve=True)
    solid = bytes([1, 0x00, 255, 0, 0, 255]) + bytes([1]) + struct.pack("<H", 40) + bytes([0, 0, 255, 255])
    put(out, "GpuShapeImport", "solid_stroked", bytes([0x04]) + solid + b.data())
    # A linear gradient of two stops under an identity matrix, non-zero.
    b = Bits()
    b.u(1, 4)
    b.u(0, 4)
    records(b, 1, 0, 1, tri)
    gradient = bytes([1, 0x10, 0x00, 0x02, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255]) + bytes([0])
    put(out, "GpuShapeImport", "gradient_nonzero", bytes([0x0C]) + gradient + b.data())
    # A glyph outline.
    b = Bits()
    b.u(1, 4)
    b.u(0, 4)
    records(b, 1, 0, 1, tri, curve=True)
    put(out, "GpuShapeImport", "glyph", bytes([0x02]) + b.data())
    # A morph shape: a triangle whose corner moves; the end edges follow the offset.
    def edges(points, curve, with_styles):
        e = Bits()
        e.u(1 if with_styles else 0, 4)
        e.u(0, 4)
        records(e, 1, 0, 1 if with_styles else 0, points, curve)
        return e.data()
    start = edges(tri, False, True)
    end = edges([(0, 0), (2000, 0), (1000, 2000), (0, 0)], True, False)
    styles = bytes([1, 0x00, 255, 0, 0, 255, 0, 0, 255, 255]) + bytes([0])
    body = struct.pack("<I", len(styles) + len(start)) + styles + start + end
    put(out, "GpuShapeImport", "morph", bytes([0x03]) + body)


def video_key_frame_seeds(out):
    """Frame bytes of embedded video after a codec byte (0 Sorenson H.263,
    1 VP6, else others): the video tags of Sorenson streams ffmpeg makes at
    every size code, and VP6 frame-mode bytes."""
    for w, h in ((100, 60), (400, 300), (176, 144), (320, 240)):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "s.flv")
            r = subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc=size=%dx%d:rate=10" % (w, h), "-frames:v", "3", "-c:v", "flv1", "-g", "2",
                                "-an", path], capture_output=True)
            if r.returncode != 0:
                continue
            d = open(path, "rb").read()
        off, n = struct.unpack(">I", d[5:9])[0] + 4, 0
        while off + 11 <= len(d):
            size = int.from_bytes(d[off + 1:off + 4], "big")
            if d[off] == 9 and size > 1:
                put(out, "VideoKeyFrame", "sorenson_%dx%d_%d" % (w, h, n), b"\x00" + d[off + 12:off + 11 + min(size, 64)])
                n += 1
            off += 11 + size + 4
    put(out, "VideoKeyFrame", "vp6_intra", b"\x01\x00\x11\x22")
    put(out, "VideoKeyFrame", "vp6_inter", b"\x01\x80\x11\x22")
    put(out, "VideoKeyFrame", "other", b"\x02\xff")


def flv_video_payloads(flv, whole=False):
    """Payloads after the frame type and codec byte (or whole) of each video tag of an FLV file."""
    tags = []
    at = struct.unpack(">I", flv[5:9])[0] + 4
    while at + 11 <= len(flv):
        kind, size = flv[at], int.from_bytes(flv[at + 1:at + 4], "big")
        body = at + 11
        if body + size > len(flv):
            break
        if kind == 9 and size > 1:
            tags.append(flv[body + (0 if whole else 1):body + size])
        at = body + size + 4
    return tags


def video_seeds(out):
    # FLV files by ffmpeg (H.263 with SWF ADPCM, both screen videos with PCM), fed in pieces of the first
    # byte's size.
    with tempfile.TemporaryDirectory() as tmp:
        for name, args in (("h263_adpcm", ["-c:v", "flv", "-q:v", "6", "-c:a", "adpcm_swf", "-ar", "11025"]),
                           ("screen_pcm", ["-c:v", "flashsv", "-pix_fmt", "bgr24", "-c:a", "pcm_s16le", "-ar", "5512"]),
                           ("screen2", ["-c:v", "flashsv2", "-pix_fmt", "bgr24", "-an"])):
            made = os.path.join(tmp, name + ".flv")
            args = ["-f", "lavfi", "-i", "testsrc=size=48x32:rate=5", "-f", "lavfi", "-i", "sine=f=440:sample_rate=11025",
                    "-t", "0.6"] + args + ["-y", made]
            if ffmpeg_bytes(args) is not None and os.path.exists(made):
                with open(made, "rb") as f:
                    flv = f.read()
                put(out, "Flv", name, bytes([0x3F]) + flv)
                put(out, "Flv", name + "_bytes", bytes([0x80]) + flv)
                # The onMetaData body ffmpeg writes (its first script data tag).
                at = struct.unpack(">I", flv[5:9])[0] + 4
                if at + 11 <= len(flv) and flv[at] == 18:
                    size = int.from_bytes(flv[at + 1:at + 4], "big")
                    put(out, "MetaDataFields", name, flv[at + 11:at + 11 + size])
                # The decode pipeline's adapters take whole tags; the first byte picks the codec and a seek.
                whole = b"".join(len(t).to_bytes(2, "big") + t for t in flv_video_payloads(flv, whole=True)[:4])
                codec = {"h263_adpcm": 0x00, "screen_pcm": 0x01, "screen2": 0x02}[name]
                put(out, "VideoCodecWrappers", name, bytes([codec]) + whole)
                put(out, "VideoCodecWrappers", name + "_seek", bytes([codec | 0x20 | 0x04]) + whole)
                put(out, "AppendBytes", name, bytes([0x9F]) + flv)
                put(out, "AppendBytes", name + "_reset_seek", bytes([0x47]) + flv)
                if name.startswith("screen"):
                    tags = flv_video_payloads(flv, whole=True)[:4]
                    put(out, "ScreenVideo", name, b"".join(len(t).to_bytes(2, "big") + t for t in tags))
                if name == "h263_adpcm":
                    pictures = b"".join(len(p).to_bytes(2, "big") + p for p in flv_video_payloads(flv)[:4])
                    put(out, "H263", "pictures", bytes([1]) + pictures)
                    put(out, "H263", "pictures_deblocked", bytes([2]) + pictures)
                # A timeline's frame tags carry the payloads without the frame byte; the first byte picks the codec.
                frames = b"".join(len(p).to_bytes(2, "big") + p for p in flv_video_payloads(flv)[:4])
                kind = {"h263_adpcm": 0, "screen_pcm": 2, "screen2": 3}[name]
                put(out, "TimelineVideo", name, bytes([kind]) + frames)


def flv_tag_payloads(flv, kind):
    """Whole payloads of each tag of one type (8 audio, 9 video) of an FLV file."""
    tags = []
    at = struct.unpack(">I", flv[5:9])[0] + 4
    while at + 11 <= len(flv):
        tag, size = flv[at], int.from_bytes(flv[at + 1:at + 4], "big")
        body = at + 11
        if body + size > len(flv):
            break
        if tag == kind:
            tags.append(flv[body:body + size])
        at = body + size + 4
    return tags


def avc_aac_seeds(out):
    # H.264 (B-frames) and AAC of ffmpeg in an FLV file: the first video and audio payloads, each after its length.
    with tempfile.TemporaryDirectory() as tmp:
        made = os.path.join(tmp, "avc_aac.flv")
        args = ["-f", "lavfi", "-i", "testsrc=size=32x24:rate=5", "-f", "lavfi", "-i", "sine=f=440:sample_rate=22050",
                "-t", "1.2", "-c:v", "libx264", "-bf", "2", "-g", "4", "-pix_fmt", "yuv420p", "-c:a", "aac", "-y", made]
        if ffmpeg_bytes(args) is None or not os.path.exists(made):
            return
        with open(made, "rb") as f:
            flv = f.read()
        def joined(payloads):
            return b"".join(len(p).to_bytes(2, "big") + p for p in payloads)
        put(out, "AvcAac", "video", bytes([0]) + joined(flv_tag_payloads(flv, 9)[:8]))
        put(out, "AvcAac", "video_output", bytes([2]) + joined(flv_tag_payloads(flv, 9)[:8]))
        put(out, "AvcAac", "audio", bytes([1]) + joined(flv_tag_payloads(flv, 8)[:8]))


def movie_seeds(out):
    # What the platform movie player opens: an MP4 of H.264 and AAC, an MPEG-TS segment as a live-streaming
    # playlist names, and a 4:4:4 stream the player converts; the first byte asks for a seek half-way.
    with tempfile.TemporaryDirectory() as tmp:
        rows = [("mp4", "clip.mp4", ["-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "+faststart"]),
                ("ts", "clip.ts", ["-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mpegts"]),
                ("yuv444", "clip444.mp4", ["-pix_fmt", "yuv444p", "-an"])]
        for name, file, extra in rows:
            made = os.path.join(tmp, file)
            args = ["-f", "lavfi", "-i", "testsrc=size=32x24:rate=5", "-f", "lavfi", "-i", "sine=f=440:sample_rate=22050",
                    "-t", "1.2", "-c:v", "libx264", "-g", "3"] + extra + ["-y", made]
            if ffmpeg_bytes(args) is None or not os.path.exists(made):
                continue
            with open(made, "rb") as f:
                body = f.read()
            put(out, "Movie", name, bytes([0]) + body)
            put(out, "Movie", name + "_seek", bytes([1]) + body)


def mp4_seeds(out):
    # MP4 and F4V files by ffmpeg (H.264 with AAC, the movie box first or last, MPEG-4 part 2, timed text), whole
    # after a mode byte (bit 0 AMF3, bit 1 the end of the file known).
    with tempfile.TemporaryDirectory() as tmp:
        srt = os.path.join(tmp, "s.srt")
        with open(srt, "w") as f:
            f.write("1\n00:00:00,100 --> 00:00:00,400\nOne <b>two</b>\n\n")
        for name, args in (("avc_aac", ["-c:v", "libx264", "-bf", "2", "-g", "3", "-c:a", "aac", "-f", "mp4"]),
                           ("faststart", ["-c:v", "libx264", "-c:a", "aac", "-movflags", "faststart", "-f", "mp4"]),
                           ("f4v", ["-c:v", "libx264", "-c:a", "aac", "-f", "f4v"]),
                           ("mpeg4_text", ["-c:v", "mpeg4", "-c:a", "aac", "-c:s", "mov_text", "-f", "mp4"])):
            made = os.path.join(tmp, name + ".mp4")
            text = ["-i", srt] if name == "mpeg4_text" else []
            args = ["-f", "lavfi", "-i", "testsrc=size=32x24:rate=5", "-f", "lavfi", "-i",
                    "sine=f=440:sample_rate=8000"] + text + ["-t", "0.6", "-pix_fmt", "yuv420p"] + args + ["-y", made]
            if ffmpeg_bytes(args) is not None and os.path.exists(made):
                with open(made, "rb") as f:
                    mp4 = f.read()
                put(out, "Mp4", name, bytes([0x02]) + mp4)
                put(out, "Mp4", name + "_amf3_open", bytes([0x01]) + mp4)
                if name == "avc_aac":
                    # Several edits on the first track: a cut, an empty edit, a held picture, one going back.
                    edited = mp4_with_edits(mp4, [(200, 0, 0x10000), (100, -1, 0x10000), (100, 1024, 0),
                                                  (200, 0, 0x10000)])
                    if edited:
                        put(out, "Mp4", "multi_edit", bytes([0x02]) + edited)


def mp4_with_edits(mp4, edits):
    # The first track's edit list replaced, in a file whose movie box comes last (no sample moves).
    def boxes(data, at, end):
        while at + 8 <= end:
            size = struct.unpack(">I", data[at:at + 4])[0]
            if size < 8:
                return
            yield at, size, data[at + 4:at + 8]
            at += size
    moov = [(at, size) for at, size, kind in boxes(mp4, 0, len(mp4)) if kind == b"moov"]
    if not moov or sum(moov[0]) != len(mp4):
        return None
    at, size = moov[0]
    trak = [(a, s) for a, s, kind in boxes(mp4, at + 8, at + size) if kind == b"trak"]
    if not trak:
        return None
    ta, ts = trak[0]
    body = struct.pack(">II", 0, len(edits)) + b"".join(struct.pack(">Iii", d, m, r) for d, m, r in edits)
    elst = struct.pack(">I4s", 8 + len(body), b"elst") + body
    edts = struct.pack(">I4s", 8 + len(elst), b"edts") + elst
    kids = b""
    for a, s, kind in boxes(mp4, ta + 8, ta + ts):
        if kind != b"edts":
            kids += mp4[a:a + s]
        if kind == b"tkhd":
            kids += edts
    new_trak = struct.pack(">I4s", 8 + len(kids), b"trak") + kids
    inner = mp4[at + 8:ta] + new_trak + mp4[ta + ts:at + size]
    return mp4[:at] + struct.pack(">I4s", 8 + len(inner), b"moov") + inner


def progressive_download_seeds(out):
    # FLV and MP4 files by ffmpeg as a download delivers them, after a mode byte (bits 0-5 the piece size
    # in 97-byte steps, bit 6 a temporary-file store, bit 7 a seek half-way).
    with tempfile.TemporaryDirectory() as tmp:
        for name, mode, args in (("flv_h263_adpcm", 0x05, ["-c:v", "flv", "-g", "3", "-c:a", "adpcm_swf", "-ar", "11025",
                                                            "-f", "flv"]),
                                 ("flv_avc_aac_seek", 0xC1, ["-c:v", "libx264", "-g", "3", "-bf", "1", "-c:a", "aac",
                                                             "-f", "flv"]),
                                 ("mp4_movie_last", 0x0A, ["-c:v", "libx264", "-g", "3", "-c:a", "aac", "-f", "mp4"]),
                                 ("mp4_faststart_seek", 0x83, ["-c:v", "libx264", "-c:a", "aac", "-movflags",
                                                               "faststart", "-f", "mp4"])):
            made = os.path.join(tmp, name)
            args = ["-f", "lavfi", "-i", "testsrc=size=32x24:rate=5", "-f", "lavfi", "-i",
                    "sine=f=440:sample_rate=11025", "-t", "1", "-pix_fmt", "yuv420p"] + args + ["-y", made]
            if ffmpeg_bytes(args) is not None and os.path.exists(made):
                with open(made, "rb") as f:
                    put(out, "ProgressiveDownload", name, bytes([mode]) + f.read())
    put(out, "ProgressiveDownload", "playlist", b"\x00#EXTM3U\n")


def host_name_seeds(out):
    # The host names of the conversion's test rows, as UTF-16LE units.
    rows = c_strings(read("tests/media/video/util/HostNameAsciiTest.cpp"))
    for i, text in enumerate(dict.fromkeys(rows)):
        put(out, "HostName", "row%02d" % i, text.encode("utf-16-le", "surrogatepass"))


def web_view_url_seeds(out):
    # The web view run's URLs and a few hostile and malformed ones.
    rows = ["http://127.0.0.1:8000/index.html", "https://127.0.0.1/secure.html", "tel:5550100", "sms:5550100",
            "app-storage:/secret.txt", "ftp://127.0.0.1/x", "no scheme at all", "", "javascript:alert(1)",
            "file:///tmp/../etc/./passwd", "/abs/path with space/p%20q.html", "http://user@b\u00fccher.example:81/a b?q=\u00e9#f#g",
            "data:text/html,<p>x</p>", "about:blank", "http://[::1]:80/%zz", "HTTP://EXAMPLE.COM/%41"]
    for i, text in enumerate(rows):
        put(out, "WebViewUrl", "row%02d" % i, text.encode("utf-8"))


def pipeline_file_seeds(out):
    # Sound files as the pipeline's audio output reads them: sox's WAV files and lame's MP3 with a title tag.
    with tempfile.TemporaryDirectory() as d:
        made = [("mono22k.wav", ["sox", "-n", "-r", "22050", "-c", "1", "-b", "16", "{}", "synth", "0.1", "sine", "440"]),
                ("stereo44k8.wav", ["sox", "-n", "-r", "44100", "-c", "2", "-b", "8", "{}", "synth", "0.1", "sine", "660"]),
                ("rate48k.wav", ["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", "{}", "synth", "0.05", "sine", "440"])]
        for name, args in made:
            path = os.path.join(d, name)
            if subprocess.run([a.replace("{}", path) for a in args], capture_output=True).returncode == 0:
                with open(path, "rb") as f:
                    put(out, "PipelineFile", name, f.read())
        wav, mp3 = os.path.join(d, "mono22k.wav"), os.path.join(d, "tone.mp3")
        if os.path.exists(wav) and subprocess.run(["lame", "--silent", "--tt", "tone", "-b", "32", wav, mp3],
                                                  capture_output=True).returncode == 0:
            with open(mp3, "rb") as f:
                put(out, "PipelineFile", "tone.mp3", f.read())


def rtmfp_seeds(out):
    # Chunks of the wire tests' second reading of the layouts (tests/net/rtmfp/rtmfp_wire.py), seeded as the
    # tests seed it: one chunk a seed for the chunk target, and packets of a few chunks behind a scrambled session
    # ID, a header of each form and the 0xff padding for the packet target.
    import importlib.util
    import random
    spec = importlib.util.spec_from_file_location("rtmfp_wire", os.path.join(ROOT, "tests/net/rtmfp/rtmfp_wire.py"))
    wire = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(wire)
    rng = random.Random(24101)
    chunks = [wire.generate(rng) for _ in range(60)]
    for i, (kind, data) in enumerate(chunks[:40]):
        put(out, "RtmfpChunk", "chunk%02d_%02x" % (i, kind), bytes([kind]) + data)
    put(out, "RtmfpChunk", "next_user_data", b"\x11" + b"\x10\x01\x05\x01" + b"ab")
    put(out, "RtmfpChunk", "certificate", b"\x00" + b"\x01\x0a" + b"\x02\x15\x02" + b"\x04\x1d\x0e\xaa\xbb" + b"\x00")
    put(out, "RtmfpChunk", "discriminator", b"\x00" + b"\x03\x0f\x01\x02" + b"\x03\x00ab")
    put(out, "RtmfpChunk", "stream_signature", b"\x00" + b"TC\x05\x03")
    headers = [b"\x0b\x12\x34", b"\x09\x00\x10", b"\x0e\xff\xff\xbe\xef", b"\x01", b"\x06\x00\x01"]
    for i in range(12):
        body = headers[i % len(headers)]
        for kind, data in rng.sample(chunks, rng.randint(1, 4)):
            body += bytes([kind]) + len(data).to_bytes(2, "big") + data
        if i % 3 == 0:  # a Next User Data chunk after a User Data chunk
            body += b"\x10\x00\x04\x00\x01\x01\x00" + b"\x11\x00\x02\x00x"
        body += b"\xff" * rng.randint(0, 15)
        datagram = bytearray(bytes(4) + body)
        padded = bytes(datagram) + bytes(max(0, 12 - len(datagram)))
        sid = rng.choice([0, 1, 2, 0x12345678])
        word = sid ^ int.from_bytes(padded[4:8], "little") ^ int.from_bytes(padded[8:12], "little")
        datagram[0:4] = word.to_bytes(4, "little")
        put(out, "RtmfpPacket", "packet%02d" % i, bytes(datagram))
    # Startup packets under the handshake key, as the tests' reference protects them.
    try:
        for i, (kind, data) in enumerate(chunks[40:46]):
            plain = b"\x0b\x00\x10" + bytes([kind]) + len(data).to_bytes(2, "big") + data
            put(out, "RtmfpPacket", "protected%02d" % i, wire.protect(i % 2, plain))
    except ImportError:
        pass
    put(out, "RtmfpPacket", "startup_zero", bytes(4))
    put(out, "RtmfpPacket", "truncated_chunk", bytes(4) + b"\x0b\x00\x00" + b"\x41\x00\x01\x00" + b"\x10\xff\xff")
    # Flow programs: a config byte, then steps (fuzz/RtmfpFlowFuzz.cpp): 0 User Data, 1 acknowledgement, 2 write,
    # 3 a packet across (bit 7: and its acknowledgement back), 4 clock step, 5 time-out, 6 receive mode, 7 close
    # the send flow, 8 close the receive flow, 9 exception report (bit 7) or buffer probe.
    put(out, "RtmfpFlow", "transfer", b"\x00" + b"\x02\x40\x02\x10\x83\x83\x83\x04\x20\x83\x07\x83\x83")
    put(out, "RtmfpFlow", "loss_and_deadlines", b"\x05" + b"\x02\x50\x02\x50\x03\x83\x05\x04\x10\x83\x83\x06\x01\x83")
    put(out, "RtmfpFlow", "hostile", b"\x08" + b"\x00\x06\x10\x02\x09\x01\x00\x01" + b"\x01\x04\x02\x7f\x00\x01"
        + b"\x81\x03\x02\x00\x00" + b"\x89\x02\x02\x07" + b"\x09\x01\x02" + b"\x08\x04\x30")


def rtmfp_keying_seeds(out):
    # Key-agreement components (static, ephemeral, asking for signatures and
    # numbers), a protected packet and a plain one, behind the road byte.
    import random
    rng = random.Random(11)

    def option(kind, value):
        body = bytes([kind]) + value
        n = len(body)
        return (bytes([n]) if n < 128 else bytes([0x80 | (n >> 7), n & 0x7F])) + body

    key = bytes([0x5A]) + bytes(rng.randrange(256) for _ in range(127))
    put(out, "RtmfpKeying", "static_component", b"\x00" + option(29, b"\x02")
        + option(14, bytes(rng.randrange(256) for _ in range(64))) + option(26, b"\x02\x0a") + option(30, b"\x02"))
    put(out, "RtmfpKeying", "ephemeral_component", b"\x00" + option(13, b"\x02" + key) + option(26, b"\x02\x0a")
        + option(30, b"\x02"))
    put(out, "RtmfpKeying", "signed_component", b"\x00" + option(13, b"\x0e" + key) + option(26, b"\x05\x20")
        + option(30, b"\x05"))
    put(out, "RtmfpKeying", "protected_packet", b"\x01" + bytes(rng.randrange(256) for _ in range(48)))
    put(out, "RtmfpKeying", "plain_packet", b"\x02" + b"\x0b\x12\x34\x30\x00\x05abcde")


def rtmfp_session_seeds(out):
    # Plain packets behind the road byte (bit 0: to the open session, bit 1:
    # unprotected): startup packets with each handshake chunk, session
    # packets with pings, an address check, close chunks and acknowledgements.
    def chunk(kind, payload):
        return bytes([kind, len(payload) >> 8, len(payload) & 0xFF]) + payload

    def field(payload):
        return bytes([len(payload)]) + payload

    peer_id = bytes([0x21, 0x0F]) + bytes(range(32))
    tag = bytes(range(16))
    startup = b"\x0b\x12\x34"
    session = b"\x09\x12\x34"
    put(out, "RtmfpSession", "ihello", b"\x00" + startup + chunk(0x30, field(peer_id) + tag))
    put(out, "RtmfpSession", "ihello_empty", b"\x00" + startup + chunk(0x30, b"\x00" + tag))
    put(out, "RtmfpSession", "rhello", b"\x00" + startup + chunk(0x70, field(tag) + field(bytes(64)) + b"\x02\x1d\x02"))
    put(out, "RtmfpSession", "redirect", b"\x00" + startup + chunk(0x71, field(tag) + b"\x01\x7f\x00\x00\x01\x04\xd2"))
    put(out, "RtmfpSession", "iikeying", b"\x00" + startup + chunk(0x38, b"\x05\x00\x00\x00" + field(bytes(64))
                                                                   + field(b"\x02\x1d\x02") + field(b"\x03\x1a\x00\x00") + b"\x58"))
    put(out, "RtmfpSession", "rikeying", b"\x01" + startup + chunk(0x78, b"\x02\x00\x00\x00\x02\xaa\xbb\x58"))
    put(out, "RtmfpSession", "cookie_change", b"\x01" + startup + chunk(0x79, field(bytes(64)) + bytes(64)))
    put(out, "RtmfpSession", "ping", b"\x01" + session + chunk(0x01, b"abc"))
    put(out, "RtmfpSession", "address_check_reply", b"\x01" + session + chunk(0x41, b"\x00" + bytes(8) + bytes(32)))
    put(out, "RtmfpSession", "close_request", b"\x01" + session + chunk(0x0C, b""))
    put(out, "RtmfpSession", "close_ack", b"\x01" + session + chunk(0x4C, b""))
    put(out, "RtmfpSession", "acks", b"\x01" + session + chunk(0x51, b"\x02\x7f\x05\x00\x01") + chunk(0x50, b"\x02\x7f\x05\x03")
        + chunk(0x18, b"\x02") + chunk(0x5e, b"\x02\x07"))
    put(out, "RtmfpSession", "user_data", b"\x01" + session + chunk(0x10, b"\x00\x02\x01\x01data") + chunk(0x11, b"\x00more"))
    put(out, "RtmfpSession", "forwarded_ihello", b"\x01" + session + chunk(0x0F, field(peer_id) + b"\x01\x7f\x00\x00\x01\x04\xd2" + tag))
    put(out, "RtmfpSession", "raw", b"\x02" + bytes(24))


def debugger_message_seeds(out):
    def msg(mtype, data=b""):
        return struct.pack("<II", len(data), mtype) + data
    s = lambda t: t.encode() + b"\0"
    stream = (msg(15) + msg(4, s("HIGH")) + msg(11, struct.pack("<Q", 7) + s("n") + s("Number") + s("-Infinity"))
              + msg(17, struct.pack("<II", 0, (12 << 16) | 1)) + msg(25, struct.pack("<Q", 9) + s("m"))
              + msg(28, s("wide_line_debugger") + s("on")) + msg(49, struct.pack("<Q", 3) + s("w") + b"\x02\x00\x01\x00")
              + msg(48, struct.pack("<II", 1, 0) + s("object") + s("17") + s("f") + struct.pack("<I", 2)
                    + s("string") + s("a") + s("boolean") + s("TRUE"))
              + msg(52, struct.pack("<IB", 5, 2) + s("string") + s("x") + s("null") + s("")) + msg(54, struct.pack("<I", 2)))
    put(out, "DebuggerMessage", "narrow_bytewise", b"\x00" + stream)
    put(out, "DebuggerMessage", "wide_whole", b"\x7f" + msg(17, struct.pack("<III", 0, 4, 70000)) + stream)
    put(out, "DebuggerMessage", "count_overrun", b"\x10" + msg(48, struct.pack("<II", 0, 0) + b"\0\0f\0" + struct.pack("<I", 0xFFFFFFFF)))
    put(out, "DebuggerMessage", "negative_length", b"\x06" + msg(15) + struct.pack("<iI", -1, 15))
    records = (struct.pack("<III", 0, 100, 1) + s("Main.as") + s("trace(1);\n") + struct.pack("<IIII", 1, 100, 3, 10)
               + struct.pack("<IIII", 1, 100, 3, 40) + struct.pack("<II", 2, (3 << 16) | 100) + struct.pack("<I", 3) + bytes(range(16))
               + struct.pack("<IIB", 5, 8, 2) + b"\x01" + s("this") + b"\x02" + s("n"))
    put(out, "DebugFile", "tables", b"FWD\x07" + records)
    put(out, "DebugFile", "unknown_kind", b"FWD\x06" + records + struct.pack("<I", 9) + b"rest")
    put(out, "DebugFile", "cut_short", b"FWD\x08" + records[:-3])
    put(out, "DebugFile", "old_version", b"FWD\x05" + records)


    # Method bodies with debug records: header counts, code length, code.
    def body(code):
        return bytes([2, 5, 0, 1, len(code)]) + code
    lines = (bytes([0xF1, 1, 0xEF, 1, 2, 1, 0, 0xF0, 3, 0xD1, 0x1B, 6, 0, 0, 1, 6, 0, 0, 6, 0, 0])
             + bytes([0xF0, 5, 0xF1, 2, 0xF0, 7, 0x47]))
    bodies = body(lines) + body(bytes([0xF1, 1, 0xF0, 12, 0xF0, 10, 0x47])) + body(bytes([0xF1, 1, 0xF0, 4, 0x33, 0xF0, 6]))
    second = len(body(lines))
    third = second + len(body(bytes([0xF1, 1, 0xF0, 12, 0xF0, 10, 0x47])))
    put(out, "AbcDebugScan", "bodies", bytes([5, 3]) + struct.pack("<HHH", 0, second, third) + bodies)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build, out = sys.argv[1], sys.argv[2]
    shutil.rmtree(out, ignore_errors=True)
    for make in (json_seeds, telemetry_seeds, date_seeds, target_path_seeds, clip_actions_seeds, amf_seeds, legacy_amf_seeds, local_connection_seeds, network_notice_seeds, rtmfp_record_seeds, rtmfp_flow_message_seeds, shared_object_file_seeds, xml_seeds, xml_tree_seeds, regexp_seeds,
                 uncompress_seeds, swf_body_seeds, gif_seeds, png_seeds, jpeg_seeds, bitmap_decode_seeds, bitmap_tag_seeds, ztf_seeds, jxr_seeds, font_seeds, embedded_font_seeds, static_text_seeds, edit_text_seeds, edit_string_seeds, strings_seeds, property_list_seeds, extension_descriptor_seeds, extension_library_seeds, external_reply_seeds, socket_stream_seeds, html_text_seeds, text_editing_seeds,
                 filter_list_seeds, shader_program_seeds, multibyte_escape_seeds, url_variables_seeds, config_seeds, multipart_body_seeds, drawing_seeds, mesh_triangulation_seeds, gpu_shape_import_seeds, settings_key_seeds,
                 charset_seeds, header_lines_seeds, websocket_seeds, rtmp_seeds, stream_command_seeds, request_headers_seeds, rtmfp_seeds, rtmfp_keying_seeds, rtmfp_session_seeds, amf0_seeds, remoting_envelope_seeds, groupspec_seeds, multicast_seeds, group_control_seeds, group_server_channel_seeds, group_lan_seeds, group_server_link_seeds, locale_id_seeds, number_text_seeds, date_time_pattern_seeds,
                 text_analysis_seeds, shaping_seeds, line_composition_seeds, text_block_seeds,
                 loaded_content_seeds, sound_seeds, stream_audio_seeds, audio_adapter_seeds, url_seeds,
                 policy_file_seeds, encrypted_store_file_seeds, certificate_seeds, host_files_seeds, script_file_path_seeds, sql_database_file_seeds,
                 sql_store_targets_seeds, sql_application_text_seeds, sql_page_crypt_seeds, sql_hot_journal_seeds, zip_archive_seeds, zekl_seeds, video_key_frame_seeds,
                 video_seeds, mp4_seeds, avc_aac_seeds, progressive_download_seeds, movie_seeds, host_name_seeds, pipeline_file_seeds, y4m_seeds,
                 user_dirs_seeds):
        make(out)
    # Host names and the pipeline's sound files (media/video).
    host_name_seeds(out)
    web_view_url_seeds(out)
    pipeline_file_seeds(out)
    compressed_texture_seeds(out)
    abc_seeds(out, build)
    swf_seeds(out, build)
    vp6_seeds(out, build)
    recogniser_seeds(out, build)
    debugger_message_seeds(out)


if __name__ == "__main__":
    main()

"""Shared objects for rtmp_app_server.py (--plugin), written from the
shared-object message layout: a message body is [format byte 0 in type 16]
name (u16 length + bytes), version (u32), flags (u32), reserved (u32), then
events up to the end, each a type byte, a u32 payload length and the payload.
Values are AMF0, in type 16 messages 0x11 and one AMF3 value.

The server keeps one store per name with a version that
every change raises. Events of the clients:
  1 use             the client is subscribed; it gets one message: use success
                    (11), then a change (4) for every property (cue "soclear":
                    a clear (8) first; cue "soearly": a change of "early" in a
                    message of its own before the use success)
  2 release         the client is no longer subscribed
  3 change request  stored; the sender gets success (5) with the name, every
                    other subscriber the change (4); a name listed in the cue
                    "soreject=A,B" is refused: the sender gets a change with the
                    server's value (or a remove when it has none)
  10 remove request removed; success to the sender, remove (9) to the others
  6 message         sent on to every subscriber, the sender included
Server methods (answered "_result" true) that act on a store: soSet(name, property, value), soRemove(name, property),
soClear(name), soSend(name, handler, args...), soStatus(name, code, level),
soValues(name) (answered with an object of the store's properties).
Each event seen and sent is logged as "so NAME: ..." before the answer goes."""

import struct
import threading

import rtmp_app_server as srv  # noqa: F401  loaded by the server itself

amf = srv.amf

USE, RELEASE, CHANGE_REQUEST, CHANGE, SUCCESS, MESSAGE, STATUS, CLEAR, REMOVE, REMOVE_REQUEST, USE_SUCCESS = range(1, 12)

lock = threading.RLock()
stores = {}


class Store:
    def __init__(self, name):
        self.name = name
        self.version = 0
        self.values = {}  # property -> decoded value, in the order of arrival
        self.subscribers = []  # (session, message type, flags)


def text(b):
    return struct.pack(">H", len(b)) + b


def parse(payload, amf3):
    at = 0
    if amf3:
        if not payload or payload[0] != 0:
            raise ValueError("format byte")
        at = 1
    (n,) = struct.unpack_from(">H", payload, at)
    at += 2
    name = payload[at:at + n].decode("utf-8", "replace")
    at += n
    version, flags, reserved = struct.unpack_from(">III", payload, at)
    at += 12
    events = []
    while at < len(payload):
        if len(payload) - at < 5:
            raise ValueError("event header cut")
        kind, length = struct.unpack_from(">BI", payload, at)
        at += 5
        if length > len(payload) - at:
            raise ValueError("event runs past the message")
        events.append((kind, payload[at:at + length]))
        at += length
    return name, version, flags, reserved, events


def read_name(data, at=0):
    (n,) = struct.unpack_from(">H", data, at)
    return data[at + 2:at + 2 + n].decode("utf-8", "replace"), at + 2 + n


def read_values(data):
    r = amf.Reader(data)
    out = []
    while r.pos < len(data):
        out.append(amf.Amf0Decoder(r).value())
    return out


def value_bytes(v, amf3):
    return amf.encode(srv.plain(v), amf3)


def body(store, amf3, flags, events):
    out = bytearray(b"\x00" if amf3 else b"")
    out += text(store.name.encode("utf-8"))
    out += struct.pack(">III", store.version, flags, 0)
    for kind, payload in events:
        out += struct.pack(">BI", kind, len(payload)) + payload
    return bytes(out)


def describe(v):
    return amf.describe(v)


def send_to(session, store, type_, flags, events):
    amf3 = type_ == srv.SO3
    built = []
    for kind, parts in events:
        payload = bytearray()
        for part in parts:
            if isinstance(part, tuple) and part[0] == "value":
                payload += value_bytes(part[1], amf3)
            else:
                payload += part
        built.append((kind, bytes(payload)))
    session.send(type_, body(store, amf3, flags, built), 0, 3)


def change_event(prop, value):
    return (CHANGE, [text(prop.encode("utf-8")), ("value", value)])


def store_of(session, name):
    key = name
    with lock:
        if key not in stores:
            stores[key] = Store(name)
        return stores[key]


def others(store, session):
    return [s for s in store.subscribers if s[0] is not session and not s[0].closed]


def on_message(session, m):
    if m.type not in (srv.SO0, srv.SO3):
        return False
    amf3 = m.type == srv.SO3
    try:
        name, version, flags, reserved, events = parse(m.payload, amf3)
    except (ValueError, struct.error) as e:
        session.log("so: unreadable message (%s)" % e)
        return True
    base, _, params = name.partition("?")
    store = store_of(session, base)
    with lock:
        for kind, payload in events:
            handle(session, store, m.type, flags, kind, payload, params)
    return True


def handle(session, store, type_, flags, kind, payload, params):
    amf3 = type_ == srv.SO3
    name = store.name
    if kind == USE:
        session.log("so %s: use%s version %d flags %d type %d" % (name, "?" + params if params else "", store.version,
                                                                  flags, type_))
        store.subscribers = [s for s in store.subscribers if s[0] is not session] + [(session, type_, flags)]
        if "soearly" in session.cues:
            send_to(session, store, type_, flags, [change_event("early", 1.0)])
        events = [(USE_SUCCESS, [])]
        if "soclear" in session.cues:
            events.append((CLEAR, []))
        events += [change_event(k, v) for k, v in store.values.items()]
        send_to(session, store, type_, flags, events)
    elif kind == RELEASE:
        session.log("so %s: release" % name)
        store.subscribers = [s for s in store.subscribers if s[0] is not session]
    elif kind in (CHANGE_REQUEST, REMOVE_REQUEST):
        prop, at = read_name(payload)
        refused = [x for x in session.cues.get("soreject", "").split(",") if x]
        if kind == CHANGE_REQUEST:
            values = read_values(payload[at:])
            value = values[0] if values else amf.UNDEFINED
            session.log("so %s: change %s = %s" % (name, prop, describe(value)))
        else:
            session.log("so %s: remove %s" % (name, prop))
        if prop in refused:
            session.log("so %s: refused %s" % (name, prop))
            if prop in store.values:
                send_to(session, store, type_, flags, [change_event(prop, store.values[prop])])
            else:
                send_to(session, store, type_, flags, [(REMOVE, [text(prop.encode("utf-8"))])])
            return
        store.version += 1
        if kind == CHANGE_REQUEST:
            store.values[prop] = value
        else:
            store.values.pop(prop, None)
        send_to(session, store, type_, flags, [(SUCCESS, [text(prop.encode("utf-8"))])])
        for other, other_type, other_flags in others(store, session):
            event = change_event(prop, value) if kind == CHANGE_REQUEST else (REMOVE, [text(prop.encode("utf-8"))])
            send_to(other, store, other_type, other_flags, [event])
    elif kind == MESSAGE:
        values = read_values(payload)
        session.log("so %s: message %s" % (name, " ".join(describe(v) for v in values)))
        for s, s_type, s_flags in list(store.subscribers):
            if not s.closed:
                send_to(s, store, s_type, s_flags, [(MESSAGE, [b"".join(value_bytes(v, s_type == srv.SO3) for v in values)])])
    else:
        session.log("so %s: event %d of %d bytes" % (name, kind, len(payload)))


def broadcast(session, store, events):
    for s, s_type, s_flags in list(store.subscribers):
        if not s.closed:
            send_to(s, store, s_type, s_flags, events)


def on_command(session, name, transaction, args):
    if not name.startswith("so"):
        return None
    args = list(args)
    if not args or not isinstance(args[0], str):
        return None
    store = store_of(session, args[0])
    with lock:
        if name == "soSet" and len(args) >= 3:
            store.version += 1
            store.values[args[1]] = args[2]
            session.log("so %s: server sets %s = %s" % (store.name, args[1], describe(args[2])))
            broadcast(session, store, [change_event(args[1], args[2])])
        elif name == "soRemove" and len(args) >= 2:
            store.version += 1
            store.values.pop(args[1], None)
            session.log("so %s: server removes %s" % (store.name, args[1]))
            broadcast(session, store, [(REMOVE, [text(args[1].encode("utf-8"))])])
        elif name == "soClear":
            store.version += 1
            store.values.clear()
            session.log("so %s: server clears" % store.name)
            broadcast(session, store, [(CLEAR, [])])
        elif name == "soSend" and len(args) >= 2:
            session.log("so %s: server sends %s" % (store.name, " ".join(describe(v) for v in args[1:])))
            for s, s_type, s_flags in list(store.subscribers):
                if not s.closed:
                    send_to(s, store, s_type, s_flags,
                            [(MESSAGE, [b"".join(value_bytes(v, s_type == srv.SO3) for v in args[1:])])])
        elif name == "soStatus" and len(args) >= 3:
            session.log("so %s: server status %s %s" % (store.name, args[1], args[2]))
            broadcast(session, store, [(STATUS, [text(str(args[1]).encode()), text(str(args[2]).encode())])])
        elif name == "soValues":
            return True, amf.Obj("", [(k, v) for k, v in store.values.items()])
        else:
            return None
    return True, True


def make(spec):
    """The body of a server message from a JSON description {"name", "amf3", "version", "flags", "events":
    [[kind, args...]]}: kind a number; change [4, property, value], success [5, names...], message [6, values...],
    status [7, code, level], remove [9, property]; others take no arguments ("raw": hex bytes as the payload)."""
    amf3 = bool(spec.get("amf3"))
    events = []
    for e in spec["events"]:
        kind, args = e[0], e[1:]
        if kind == CHANGE:
            events.append(change_event(args[0], args[1]))
        elif kind in (SUCCESS, REMOVE, REMOVE_REQUEST):
            events.append((kind, [text(a.encode("utf-8")) for a in args]))
        elif kind == MESSAGE:
            events.append((kind, [("value", a) for a in args]))
        elif kind == STATUS:
            events.append((kind, [text(args[0].encode()), text(args[1].encode())]))
        elif args and isinstance(args[0], dict) and "raw" in args[0]:
            events.append((kind, [bytes.fromhex(args[0]["raw"])]))
        else:
            events.append((kind, []))
    store = Store(spec.get("name", "room"))
    store.version = spec.get("version", 1)
    built = []
    for kind, parts in events:
        payload = bytearray()
        for part in parts:
            payload += value_bytes(part[1], amf3) if isinstance(part, tuple) else part
        built.append((kind, bytes(payload)))
    return body(store, amf3, spec.get("flags", 0), built)


def show(hex_body, amf3):
    """A text of a client's message: the header, then each event with its name and values."""
    name, version, flags, reserved, events = parse(bytes.fromhex(hex_body), amf3)
    lines = ["%s version %d flags %d reserved %d" % (name, version, flags, reserved)]
    for kind, payload in events:
        if kind in (CHANGE_REQUEST, CHANGE):
            prop, at = read_name(payload)
            lines.append("%d %s %s" % (kind, prop, " ".join(describe(v) for v in read_values(payload[at:]))))
        elif kind in (REMOVE_REQUEST, REMOVE):
            lines.append("%d %s" % (kind, read_name(payload)[0]))
        elif kind == MESSAGE:
            lines.append("%d %s" % (kind, " ".join(describe(v) for v in read_values(payload))))
        else:
            lines.append("%d length %d" % (kind, len(payload)))
    return "\n".join(lines)


if __name__ == "__main__":
    import json
    import sys
    if sys.argv[1] == "make":
        sys.stdout.write(make(json.loads(sys.argv[2])).hex() + "\n")
    elif sys.argv[1] == "show":
        sys.stdout.write(show(sys.argv[3], sys.argv[2] == "amf3") + "\n")

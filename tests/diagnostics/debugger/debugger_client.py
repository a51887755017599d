#!/usr/bin/env python3
"""A remote debugger client written from the wire format alone.

Every message is {uint32 data length, uint32 type, data}, little-endian; a
string is UTF-8 bytes and one zero byte. The commands below are what the
tests drive:

  unframe FILE            print each message of FILE as "type hexdata"
  requests FILE           write a battery of requests built here to FILE
  attach PORT             connect to a listening player on 127.0.0.1:PORT
  serve                   listen on 127.0.0.1 (port printed first) for a player
  session-attach PORT     as attach, then the session exchange (options, isolates)
  session-serve           as serve, then the session exchange
  breakpoints PORT        as attach, then scripts and breakpoints of one movie
  route PORT              as attach, then a worker's session selected and left
  watch PORT              as attach, then watchpoints set and removed
  halting PORT FILE LINE  as attach, against a running player: a breakpoint
                          at FILE:LINE, the halt, frames, members, a
                          watchpoint, steps in, out and over, continue
  hostile PORT            as attach, then requests no player can honour and
                          a length no message can have
  serve-hostile           as serve, then as hostile
  serve-traces N          as serve, then the first N traces printed
  legacy PORT FILE LINE   as attach, against an older movie: its scripts
                          from its debug file, a breakpoint, the file's bytes
  astrace PORT            as attach, then method and line traces at level 3
  faults PORT             as attach, then every exception told and a halt
                          where one is thrown
  evaluate PORT FILE LINE as attach, halted at FILE:LINE: calls (48), a
                          construction and operators (52) on the halted frame
  limits PORT FILE LINE   as attach, halted at FILE:LINE: a setter (11) and a
                          getter (34) that never return, ended by their limits
  objects PORT            as attach, against an older movie: object
                          notices (3, 11, 4) once asked for (24)
  getters PORT            as attach, against an older movie: with object
                          notices on, a clip's members read through getters
  clips PORT              as attach, against an older movie: its announced
                          clips (13), one selected (14) and its properties
                          (1), one of them set (12)

attach and serve then run the same exchange, printing what they saw.
"""
import hashlib
import socket
import struct
import sys


class Writer:
    def __init__(self, mtype):
        self.mtype = mtype
        self.data = bytearray()

    def u8(self, v):
        self.data += struct.pack('<B', v)
        return self

    def u16(self, v):
        self.data += struct.pack('<H', v)
        return self

    def u32(self, v):
        self.data += struct.pack('<I', v & 0xFFFFFFFF)
        return self

    def u64(self, v):
        self.data += struct.pack('<Q', v)
        return self

    def s(self, text):
        self.data += text.encode('utf-8') + b'\0'
        return self

    def raw(self, b):
        self.data += b
        return self

    def frame(self):
        return struct.pack('<II', len(self.data), self.mtype) + bytes(self.data)


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def _take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError('field past the end at %d' % self.pos)
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u8(self):
        return self._take(1)[0]

    def u16(self):
        return struct.unpack('<H', self._take(2))[0]

    def u32(self):
        return struct.unpack('<I', self._take(4))[0]

    def u64(self):
        return struct.unpack('<Q', self._take(8))[0]

    def s(self):
        end = self.data.index(b'\0', self.pos)
        text = self.data[self.pos:end].decode('utf-8')
        self.pos = end + 1
        return text

    def done(self):
        return self.pos == len(self.data)


def read_variable(r):
    """One variable record, as the format lays it out."""
    parent, name, code, flags = r.u64(), r.s(), r.u16(), r.u32()
    head = '%d %s code %d flags %#x' % (parent, name, code, flags)
    if code in (0, 2):
        return head + ' text %s' % r.s()
    if code == 1:
        return head + ' bool %d' % r.u8()
    if code in (3, 4):
        word = r.u32()
        if word == 0xFFFFFFFF:
            return head + ' missing'
        oid = word | (r.u32() << 32)
        if code == 3:
            oflags, kind, zero = r.u32(), r.u16(), r.u16()
            return head + ' object %d flags %d kind %d %d class %s' % (oid, oflags, kind, zero, r.s())
        oflags, zero = r.u32(), r.u32()
        return head + ' clip %d flags %d %d class %s' % (oid, oflags, zero, r.s())
    if code == 18:
        nid = r.u64()
        return head + ' namespace %d %d %d %d %s' % (nid, r.u32(), r.u16(), r.u16(), r.s())
    return head


def unframe(blob):
    out, pos = [], 0
    while pos < len(blob):
        if len(blob) - pos < 8:
            raise ValueError('truncated header')
        length, mtype = struct.unpack_from('<II', blob, pos)
        if len(blob) - pos - 8 < length:
            raise ValueError('truncated data')
        out.append((mtype, blob[pos + 8:pos + 8 + length]))
        pos += 8 + length
    return out


def request_battery():
    """Requests of several layouts, built from the message table."""
    msgs = [
        Writer(15),                                                    # continue
        Writer(4).s('HIGH'),                                           # quality
        Writer(11).u64(0x1122334455667788).s('count').s('Number').s('42'),
        Writer(17).u32(0).u32((7 << 16) | 3),                          # narrow break at 3:7
        Writer(25).u64(99).s('child'),                                 # flags absent: default 2
        Writer(34).u64(99).s('child').u32(4),                          # 4 | getter bit
        Writer(28).s('wide_line_debugger').s('on'),
        Writer(29).u16(5).s('w').u16(2).u16(9),
        Writer(49).u64(1 << 40).s('ww').u16(3).u16(11),
        Writer(48).u32(1).u32(2).s('object').s('17').s('make').u32(2)
        .s('string').s('a').s('number').s('-Infinity'),
        Writer(48).u32(0).u32(0).s('').s('').s('f').u32(0x7FFFFFFF).s('x').s('y'),  # count beyond the bytes
        Writer(48).u32(0).u32(0).s('').s('').s('f').u32(0xFFFFFFFF).s('x').s('y'),  # -1: none, the rest unread
        Writer(48).u32(0).u32(0).s('').s('').s('f').u32(0xFFFFFFFE).s('x').s('y'),  # below -1: refused
        Writer(52).u32(77).u8(3).s('number').s('1').s('string').s('2'),
        Writer(26),                                                    # depth missing: overrun
        Writer(27).raw(b'no terminator'),                              # string overrun
        Writer(200).u32(1),                                            # unknown type
    ]
    return b''.join(m.frame() for m in msgs)


def recv_exact(sock, n):
    buf = bytearray()
    while len(buf) < n:
        chunk = sock.recv(n - len(buf))
        if not chunk:
            return None
        buf += chunk
    return bytes(buf)


def recv_message(sock):
    head = recv_exact(sock, 8)
    if head is None:
        return None
    length, mtype = struct.unpack('<II', head)
    data = recv_exact(sock, length)
    if data is None:
        return None
    return mtype, data


def exchange(sock):
    """What the connection test checks from the debugger's side."""
    sock.settimeout(60)
    # The player speaks first: isolate 1, then its first message.
    first = recv_exact(sock, 12)
    print('first %s' % first.hex(), flush=True)
    m = recv_message(sock)
    print('msg %d %s' % (m[0], m[1].hex()), flush=True)
    # One message cut into single bytes, then two in one write.
    a = Writer(27).s('swf_load_messages').frame()
    for i in range(len(a)):
        sock.sendall(a[i:i + 1])
    sock.sendall(Writer(53).frame() + Writer(24).u32(1).frame())
    # The player answers once it has all three.
    m = recv_message(sock)
    print('msg %d %s' % (m[0], m[1].hex()), flush=True)
    # A length no message can have: the player must hang up.
    sock.sendall(struct.pack('<iI', -5, 15) + b'\0' * 16)
    rest = b''
    while True:
        try:
            chunk = sock.recv(4096)
        except ConnectionResetError:
            break
        if not chunk:
            break
        rest += chunk
    print('closed %d' % len(rest), flush=True)


def describe(m):
    mtype, data = m
    r = Reader(data)
    if mtype == 62 or mtype == 58:
        return '%d isolate %d' % (mtype, r.u32())
    if mtype == 26:
        return '26 version %d width %d' % (r.u32(), r.u8())
    if mtype == 12 or mtype == 32:
        return '%d %s=%s' % (mtype, r.s(), r.s())
    if mtype == 20:
        return '20 scripts %d movie %d' % (r.u32(), r.u32())
    if mtype == 14:
        return '14 script %d flags %d %s %r movie %d' % (r.u32(), r.u32(), r.s(), r.s(), r.u32())
    if mtype == 19:
        n = r.u32()
        return '19 ' + ','.join('%d:%d' % (w & 0xFFFF, w >> 16) for w in (r.u32() for _ in range(n)))
    if mtype == 35:
        return '35 %d bytes %s' % (len(data), data[:4].hex())
    if mtype in (33, 55):
        head = [r.u16() for _ in range(5)]
        oid = r.u16() if mtype == 33 else r.u64()
        return '%d found %d old %d/%d new %d/%d id %d %s' % (mtype, *head, oid, r.s())
    if mtype == 29:
        return '29 %d' % r.u32()
    if mtype == 60:
        return '60 ' + ','.join(str(r.u32()) for _ in range(len(data) // 4))
    if mtype == 61:
        return '61 %d current %d' % (r.u32(), r.u8())
    return '%d %s' % (mtype, data.hex())


def session(sock):
    """The options, isolates and initial exchange of a session."""
    sock.settimeout(60)
    while True:
        m = recv_message(sock)
        print(describe(m), flush=True)
        if m[0] == 25:
            break
    requests = [
        Writer(23),
        Writer(27).s('CAN_CALL_FUNCTIONS'),
        Writer(28).s('wide_line_debugger').s('on'),
        Writer(27).s('no_such_option'),
        Writer(200).u32(5),                       # no entry: ignored
        Writer(48).u32(0).u32(0).s('').s('').s('f').u32(0xFFFFFFFF),  # hostile count
        Writer(53),
        Writer(54).u32(7),                        # no such isolate
        Writer(24).u32(1),
        Writer(27),                               # name missing: read as absent
    ]
    answers = 7
    for w in requests:
        sock.sendall(w.frame())
    for _ in range(answers):
        print(describe(recv_message(sock)), flush=True)
    sock.sendall(Writer(13).u8(0).frame())        # detach
    rest = b''
    while True:
        chunk = sock.recv(4096)
        if not chunk:
            break
        rest += chunk
    print('closed %d' % len(rest), flush=True)


def breakpoints(sock):
    """Scripts and breakpoints from a movie's debug tables."""
    sock.settimeout(60)
    while True:
        m = recv_message(sock)
        print(describe(m), flush=True)
        if m[0] == 25:
            break
    sock.sendall(Writer(23).frame())
    sock.sendall(Writer(17).u32(0).u32((3 << 16) | 1).frame())   # Main.as line 3
    sock.sendall(Writer(17).u32(0).u32((4 << 16) | 1).frame())   # no code: silent
    sock.sendall(Writer(28).s('notify_on_failure').s('on').frame())
    sock.sendall(Writer(17).u32(0).u32((4 << 16) | 1).frame())   # now answered empty
    sock.sendall(Writer(18).u32(0).u32((5 << 16) | 1).frame())   # clear the stored one
    sock.sendall(Writer(33).u16(0).frame())
    sock.sendall(Writer(33).u16(9).frame())                       # no such movie
    sock.sendall(Writer(20).frame())                              # step over
    for _ in range(5):
        print(describe(recv_message(sock)), flush=True)
    sock.sendall(Writer(13).u8(1).frame())                        # detach, terminate
    while sock.recv(4096):
        pass
    print('closed', flush=True)


def route(sock):
    """A worker's session selected with 54, then the main one again."""
    sock.settimeout(60)

    def until_ready():
        while True:
            m = recv_message(sock)
            print(describe(m), flush=True)
            if m[0] == 25:
                return

    until_ready()
    sock.sendall(Writer(23).frame() + Writer(28).s('concurrent_debugger').s('on').frame())
    print(describe(recv_message(sock)), flush=True)
    until_ready()                                   # the worker's announcements
    sock.sendall(Writer(23).frame() + Writer(54).u32(2).frame() + Writer(27).s('concurrent_debugger').frame())
    for _ in range(2):
        print(describe(recv_message(sock)), flush=True)
    sock.sendall(Writer(54).u32(1).frame())
    for _ in range(2):
        print(describe(recv_message(sock)), flush=True)
    sock.sendall(Writer(13).u8(0).frame())
    while sock.recv(4096):
        pass
    print('closed', flush=True)


def watch(sock):
    """Watchpoints set, replaced and removed by both id widths."""
    sock.settimeout(60)
    while recv_message(sock)[0] != 25:
        pass
    sock.sendall(Writer(23).frame())
    sock.sendall(Writer(49).u64(1 << 33).s('score').u16(2).u16(7).frame())
    sock.sendall(Writer(49).u64(1 << 33).s('score').u16(3).u16(8).frame())
    sock.sendall(Writer(29).u16(4).s('lives').u16(2).u16(1).frame())
    sock.sendall(Writer(29).u16(4).s('nothing').u16(2).u16(1).frame())
    sock.sendall(Writer(50).u64(1 << 33).s('score').frame())
    sock.sendall(Writer(49).u64(1 << 33).s('score').frame())   # fields missing: kind 0
    for _ in range(6):
        print(describe(recv_message(sock)), flush=True)
    sock.sendall(Writer(13).u8(0).frame())
    while sock.recv(4096):
        pass
    print('closed', flush=True)


class Halting:
    """The debugger's side of a running player: 25 is always answered with
    23 (unless held), traces are counted, and each wait names the message
    it waits for."""

    def __init__(self, sock):
        self.sock = sock
        self.traces = 0
        self.scripts = {}
        self.hold = False

    def send(self, w):
        self.sock.sendall(w.frame())

    def next(self):
        m = recv_message(self.sock)
        if m is None:
            raise EOFError('the player hung up')
        mtype, data = m
        if mtype == 5:
            self.traces += 1
        elif mtype == 14:
            r = Reader(data)
            sid, _flags, name = r.u32(), r.u32(), r.s()
            self.scripts[name] = sid
        elif mtype == 25 and not self.hold:
            self.send(Writer(23))
        return m

    def until(self, mtype):
        while True:
            m = self.next()
            if m[0] == mtype:
                return m


def records(data):
    """The variable records of a 30 or 31 as (name, code, flags, value)."""
    r = Reader(data)
    out = []
    while not r.done():
        _parent, name, code, flags = r.u64(), r.s(), r.u16(), r.u32()
        value = None
        if code in (0, 2):
            value = r.s()
        elif code == 1:
            value = r.u8()
        elif code == 3:
            value = r.u64()
            r.u32(), r.u16(), r.u16()
            value = (value, r.s())
        elif code == 18:
            value = r.u64()
            r.u32(), r.u16(), r.u16(), r.s()
        out.append((name, code, flags, value))
    return out


def halt_line(h):
    """The location and this id of the next halt, and its frames' functions."""
    data = h.until(16)[1]
    r = Reader(data)
    word, this_id = r.u32(), r.u64()
    stack = r.s()
    data = h.until(27)[1]
    r = Reader(data)
    r.u32()
    n = r.u32()
    names = []
    for _ in range(n):
        r.u32(), r.u64()
        names.append(r.s())
    return word & 0xFFFF, word >> 16, this_id, names, stack


def watch_reply(m):
    r = Reader(m[1])
    head = [r.u16() for _ in range(5)]
    r.u64()
    return 'watch found %d old %d/%d new %d/%d %s' % (*head, r.s())


def detach(h, sock):
    """Sends the detach request (13), reads until the player hangs up, and says so."""
    h.send(Writer(13).u8(0))
    while True:
        try:
            if recv_message(sock) is None:
                break
        except (ConnectionResetError, socket.timeout):
            break
    print('closed', flush=True)


def halting(sock, file_name, line):
    sock.settimeout(60)
    h = Halting(sock)
    # The initial burst; the frames stay held until we answer its 25.
    h.hold = True
    while True:
        mtype, data = h.next()
        if mtype == 12:
            r = Reader(data)
            key, value = r.s(), r.s()
            print('12 %s%s' % (key, '=' + value if key == 'password' else ''), flush=True)
        elif mtype == 26:
            print('26 width %d' % data[4], flush=True)
        if mtype == 25:
            break
    traces = h.traces
    # Held: the player answers from its ticks while no frame runs.
    h.send(Writer(27).s('break_on_fault'))
    m = h.until(32)
    r = Reader(m[1])
    print('held %s=%s traces %d' % (r.s(), r.s(), h.traces - traces), flush=True)
    h.hold = False
    h.send(Writer(23))
    # The scripts of the block arrive with its first method; the breakpoint
    # goes before the 23 that lets the next frame run.
    while file_name not in h.scripts:
        h.next()
    h.until(15)
    sid = h.scripts[file_name]
    h.send(Writer(17).u32(0).u32((line << 16) | sid))
    m = h.until(19)
    r = Reader(m[1])
    n = r.u32()
    print('breakpoint %d %s' % (n, ','.join('%d' % (r.u32() >> 16) for _ in range(n))), flush=True)
    # The halt.
    s, l, this_id, names, stack = halt_line(h)
    print('halt %s:%d in %s' % ('main' if s == sid else s, l, ' < '.join(names[:2])), flush=True)
    print('stack %s' % stack.split('\n')[0], flush=True)
    h.send(Writer(35))
    r = Reader(h.until(40)[1])
    print('reason %d' % r.u16(), flush=True)
    h.send(Writer(26).u32(0))
    data = h.until(31)[1]
    r = Reader(data)
    depth, zero = r.u32(), r.u32()
    frame = records(data[8:])
    values = dict((n, v) for n, c, f, v in frame)
    print('frame %d %d %s' % (depth, zero, ' '.join(n for n, c, f, v in frame)), flush=True)
    scopes = frame[[n for n, c, f, v in frame].index('$scopechain') + 1:]
    print('scopes %d classes %d' % (len(scopes), sum(1 for n, c, f, v in scopes if f & 0x4000000)), flush=True)
    print('locals x=2n %s' % (float(values['x']) == 2 * float(values['n'])), flush=True)
    h.send(Writer(25).u64(this_id).s('').u32(2))
    members = records(h.until(30)[1])
    mv = dict((n, v) for n, c, f, v in members)
    count = int(float(mv['count']))
    print('members %s label=%s count=n %s' % (members[0][3][1], mv['label'], count == int(float(values['n']))),
          flush=True)
    # Stores: a local of the frame and a member of this.
    h.send(Writer(11).u64(0).s('x').s('Number').s('1000'))
    h.send(Writer(11).u64(this_id).s('label').s('string').s('changed'))
    h.send(Writer(26).u32(0))
    again = dict((n, v) for n, c, f, v in records(h.until(31)[1][8:]))
    h.send(Writer(25).u64(this_id).s('label').u32(0))
    label = records(h.until(30)[1])[0][3]
    print('stored x=%s label=%s' % (again['x'], label), flush=True)
    h.send(Writer(49).u64(this_id).s('count').u16(2).u16(1))
    print(watch_reply(h.until(55)), flush=True)
    # Requests that name nothing get the empty forms.
    h.send(Writer(26).u32(99))
    print('deep frame %s' % h.until(31)[1].hex(), flush=True)
    h.send(Writer(25).u64(0x12345678).s('').u32(2))
    print('unknown object %d records' % len(records(h.until(30)[1])), flush=True)
    h.send(Writer(49).u64(0x12345678).s('count').u16(2).u16(3))
    print(watch_reply(h.until(55)), flush=True)
    for step, what in ((21, 'into'), (22, 'out'), (20, 'over')):
        h.send(Writer(step))
        h.until(17)
        s, l, _t, names, _st = halt_line(h)
        print('step %s %d in %s' % (what, l, names[0]), flush=True)
        if step == 21:
            h.send(Writer(26).u32(0))
            inner = dict((n, v) for n, c, f, v in records(h.until(31)[1][8:]))
            print('inner v=%s' % inner['v'], flush=True)
    # Continue: the next frame's store into the watched member halts.
    h.send(Writer(15))
    h.until(17)
    s, l, _t, names, _st = halt_line(h)
    h.send(Writer(35))
    reason = Reader(h.until(40)[1]).u16()
    h.send(Writer(25).u64(this_id).s('count').u32(0))
    now = records(h.until(30)[1])
    print('watch halt %d reason %d count+1 %s' % (l, reason, int(float(now[0][3])) == count + 1), flush=True)
    h.send(Writer(18).u32(0).u32((line << 16) | sid))
    h.send(Writer(50).u64(this_id).s('count'))
    print(watch_reply(h.until(55)), flush=True)
    h.send(Writer(15))
    h.until(17)
    # Frames run again: their traces come.
    seen = h.traces
    while h.traces < seen + 2:
        h.next()
    print('running', flush=True)
    detach(h, sock)


def evaluate(sock, file_name, line):
    """Halted at a breakpoint: calls, a construction and operators, each answer printed."""
    sock.settimeout(60)
    h = Halting(sock)
    h.until(25)
    h.send(Writer(23))
    while file_name not in h.scripts:
        h.next()
    h.until(15)
    sid = h.scripts[file_name]
    h.send(Writer(17).u32(0).u32((line << 16) | sid))
    h.until(19)
    _s, l, this_id, names, _stack = halt_line(h)
    print('halt %d in %s' % (l, names[0]), flush=True)

    def answer(r, label):
        """The reply's record without its parent id, which differs per run."""
        parent, name, code, flags = r.u64(), r.s(), r.u16(), r.u32()
        if code in (0, 2):
            value = r.s()
        elif code == 1:
            value = 'true' if r.u8() else 'false'
        elif code == 3:
            r.u64(), r.u32(), r.u16(), r.u16()
            value = 'object ' + r.s()
        else:
            value = ''
        print('%s %s%s code %d flags %#x %s' % (label, 'this.' if parent == this_id else '', name, code, flags,
                                                value), flush=True)

    # The count as sent: None is the arguments' own; -1 means none (what
    # follows is not read), below -1 is refused.
    calls = (
        (0, ('object', str(this_id)), 'inner', [('number', '5')], None),
        (0, ('undefined', ''), 'inner', [('number', '1')], None),
        (1, ('undefined', ''), 'Error', [('string', 'made')], None),
        (0, ('undefined', ''), 'nowhere', [], None),
        (0, ('object', str(this_id)), 'inner', [('number', '5')], -1),
        (0, ('object', str(this_id)), 'inner', [('number', '5')], -2),
    )
    for mode, (rtype, rvalue), fn, args, count in calls:
        w = Writer(48).u32(mode).u32(0).s(rtype).s(rvalue).s(fn).u32(len(args) if count is None else count)
        for t, v in args:
            w.s(t).s(v)
        h.send(w)
        answer(Reader(h.until(54)[1]), '54')
    operators = (
        (7, 2, ('string', 'count'), ('object', str(this_id))),
        (8, 2, ('string', 'nothing'), ('object', str(this_id))),
        (9, 0, ('number', '5'), ('number', '1')),
    )
    for rid, op, (t1, v1), (t2, v2) in operators:
        h.send(Writer(52).u32(rid).u8(op).s(t1).s(v1).s(t2).s(v2))
        r = Reader(h.until(57)[1])
        answer(r, '57 %d' % r.u32())
    # A member read with getters (34) runs the getter.
    h.send(Writer(34).u64(this_id).s('currentFrame').u32(0))
    answer(Reader(h.until(30)[1]), '30')
    h.send(Writer(18).u32(0).u32((line << 16) | sid))
    h.send(Writer(15))
    h.until(17)
    detach(h, sock)


def limits(sock, file_name, line):
    """Halted at a breakpoint: a setter and a getter that never return are
    stopped by their time limits; the halted script then runs on."""
    sock.settimeout(60)
    h = Halting(sock)
    h.until(25)
    h.send(Writer(23))
    while file_name not in h.scripts:
        h.next()
    h.until(15)
    sid = h.scripts[file_name]
    h.send(Writer(17).u32(0).u32((line << 16) | sid))
    h.until(19)
    _s, l, this_id, names, _stack = halt_line(h)
    print('halt %d in %s' % (l, names[0]), flush=True)
    # The store has no answer: the read after it answers once it is over.
    h.send(Writer(11).u64(this_id).s('spin').s('Number').s('1'))
    h.send(Writer(34).u64(this_id).s('spin').u32(0))
    r = Reader(h.until(30)[1])
    _parent, name, code, flags = r.u64(), r.s(), r.u16(), r.u32()
    print('30 %s code %d flags %#x %s' % (name, code, flags, r.s() if code in (0, 2) else ''), flush=True)
    h.send(Writer(18).u32(0).u32((line << 16) | sid))
    h.send(Writer(15))
    h.until(17)
    seen = h.traces
    while h.traces < seen + 2:
        h.next()
    print('running', flush=True)
    detach(h, sock)


def legacy(sock, file_name, line):
    """An older movie's scripts and breakpoints from its debug file."""
    sock.settimeout(60)
    h = Halting(sock)
    while True:
        m = h.next()
        if m[0] in (14, 19, 20):
            print(describe(m), flush=True)
        elif m[0] == 12:
            r = Reader(m[1])
            key, value = r.s(), r.s()
            print('12 %s %s' % (key, value.rsplit('/', 1)[-1]), flush=True)
        if m[0] == 25:
            break
    sid = h.scripts[file_name]
    h.send(Writer(17).u32(0).u32((line << 16) | sid))
    print(describe(h.until(19)), flush=True)
    h.send(Writer(33).u16(0))
    print(describe(h.until(35)), flush=True)
    detach(h, sock)


def clips(sock):
    """An older movie's clips as announced, one selected, its x set."""
    sock.settimeout(60)
    h = Halting(sock)
    ids = {}

    members = {}

    def announced(m):
        if m[0] in (10, 28):
            r = Reader(m[1])
            parent, name, code = r.u64(), r.s(), r.u16()
            members.setdefault(parent, {})[name] = code
            return
        if m[0] != 13:
            return
        r = Reader(m[1])
        if len(m[1]) == 12:
            oid, path = r.u32(), r.s()
        else:
            oid, path = r.u64(), r.s()
        ids[path] = oid
        print('13 %s%s' % (path, ' -2' if oid == 0xFFFFFFFE else ''), flush=True)

    # The initial burst, then the clips its first frame placed.
    while True:
        m = h.next()
        announced(m)
        if m[0] == 25:
            break
    h.send(Writer(23))
    while '/clip/inner' not in ids:
        announced(h.next())
    target = ids['/clip']
    # Each clip's members follow its 13; those of "_global" come before its
    # 13, under the object's own id (the one no clip has).
    print('members / ' + ' '.join('%s=%d' % m for m in sorted(members.get(ids['/'], {}).items())), flush=True)
    others = [p for p in members if p not in ids.values()]
    got = members[others[0]] if len(others) == 1 else {}
    print('members _global ' + ' '.join('%s=%d' % (n, got[n]) for n in ('Array', 'Infinity', 'NaN', 'Object')
                                        if n in got), flush=True)

    def properties(wanted):
        """Message 1 records until every index in `wanted` came, as index=text."""
        seen = {}
        while not wanted <= set(seen):
            m = h.next()
            if m[0] != 1:
                continue
            r = Reader(m[1])
            oid, index, text = r.u64(), r.u16(), r.s()
            if oid == target:
                seen[index] = text
        return ' '.join('%d=%s' % (i, seen[i]) for i in sorted(wanted))

    h.send(Writer(14).u64(target))
    print('1 ' + properties({0, 1, 5, 6, 11, 13}), flush=True)
    h.send(Writer(12).u64(0).u16(0).s('number').s('25'))
    print('1 ' + properties({0}), flush=True)
    detach(h, sock)


def objects(sock):
    """An older movie's object notices once asked for: made, a member
    deleted, gone; what came before the ask is not told."""
    sock.settimeout(60)
    h = Halting(sock)
    told = []
    # Until the player says it made an object while the notices are off.
    while True:
        m = h.next()
        if m[0] in (3, 11):
            print('told before asking', flush=True)
        if m[0] == 5 and Reader(m[1]).s() == 'made':
            break
    h.send(Writer(24).u32(0))
    print('29 %d' % Reader(h.until(29)[1]).u32(), flush=True)
    target = None
    while target is None:
        m = h.next()
        r = Reader(m[1])
        if m[0] == 3:
            told.append(r.u64())
        elif m[0] == 11:
            oid, name = r.u64(), r.s()
            if name == 'unheard':
                print('told before asking', flush=True)
            elif oid in told:
                print('3 then 11 %s' % name, flush=True)
                target = oid
    while True:
        m = h.next()
        if m[0] == 4 and Reader(m[1]).u64() == target:
            print('4 the same', flush=True)
            break
    detach(h, sock)


def getters(sock):
    """With object notices on, a clip placed after the ask is announced with
    the members its prototype's getter answers."""
    sock.settimeout(60)
    h = Halting(sock)
    h.hold = True
    h.until(25)
    h.send(Writer(24).u32(0))
    print('29 %d' % Reader(h.until(29)[1]).u32(), flush=True)
    h.hold = False
    h.send(Writer(23))
    clip = None
    while True:
        m = h.next()
        r = Reader(m[1])
        if m[0] == 13 and len(m[1]) > 12:
            oid, path = r.u64(), r.s()
            if path == '/clip':
                clip = oid
        elif m[0] == 28 and clip is not None:
            parent, name, code, flags = r.u64(), r.s(), r.u16(), r.u32()
            if parent == clip and name == 'probe' and code == 0:
                value = struct.unpack('<d', m[1][r.pos:r.pos + 8])[0]
                print('28 /clip probe=%g flags %#x' % (value, flags), flush=True)
                break
    detach(h, sock)


def astrace(sock):
    """Method and line traces at level 3, told as trace messages."""
    import re
    sock.settimeout(60)
    h = Halting(sock)
    h.until(25)
    h.send(Writer(28).s('astrace').s('3'))
    print(describe(h.until(32)), flush=True)
    wanted = {'MTHD DebugDoc/work ()', 'LINE 31 Main.as', 'LINE 40 Main.as'}
    seen = set()
    while not wanted <= seen:
        m = h.next()
        if m[0] != 5:
            continue
        text = Reader(m[1]).s()
        found = re.match(r'^\d+ AVMINF: (MTHD .*|LINE +\d+\t\t .*)$', text)
        if found:
            seen.add(re.sub(r'\s+', ' ', found.group(1)).strip())
    for line in sorted(wanted):
        print(line, flush=True)
    h.send(Writer(28).s('astrace').s('0'))
    h.until(32)
    detach(h, sock)


def traces(sock, count):
    """Prints the first `count` trace messages, then detaches."""
    sock.settimeout(60)
    h = Halting(sock)
    got = 0
    while got < count:
        m = h.next()
        if m[0] == 5:
            print('5 %s' % Reader(m[1]).s(), flush=True)
            got += 1
    detach(h, sock)


def faults(sock):
    sock.settimeout(60)
    h = Halting(sock)
    h.until(25)
    h.send(Writer(28).s('break_on_fault').s('on'))
    h.until(32)
    h.send(Writer(51).u8(1))
    print('56 %d' % h.until(56)[1][0], flush=True)
    r = Reader(h.until(36)[1])
    r.u32()
    text = r.s()
    first, _, trace = text.partition('\n')
    print('36 %s details %d' % (first, r.u8()), flush=True)
    print('trace %s' % trace.split('\n')[0].strip(), flush=True)
    s, l, _t, names, _st = halt_line(h)
    h.send(Writer(35))
    print('halt %d in %s reason %d' % (l, names[0], Reader(h.until(40)[1]).u16()), flush=True)
    h.send(Writer(51).u8(0))
    h.until(56)
    h.send(Writer(15))
    h.until(17)
    detach(h, sock)


def hostile(sock):
    sock.settimeout(60)
    h = Halting(sock)
    h.until(25)
    # Requests for a halt that is not there, members of no object, steps
    # without a halt, unknown types: answered empty or ignored.
    h.send(Writer(26).u32(0))
    print('frame %s' % h.until(31)[1].hex(), flush=True)
    h.send(Writer(25).u64(8).s('x').u32(2))
    print('members %d' % len(h.until(30)[1]), flush=True)
    for t in (20, 21, 22, 31, 200, 41):
        h.send(Writer(t).u32(7))
    h.send(Writer(32).u16(0))
    swf = h.until(34)[1]
    print('34 %d bytes %s' % (len(swf), hashlib.sha1(swf).hexdigest()), flush=True)
    h.send(Writer(36).u16(3).u16(0).u32(0).u32(0))
    print('41 %s' % h.until(41)[1].hex(), flush=True)
    h.send(Writer(38).u16(7).u16(0))
    print('42 ' + '; '.join(movie_records(h.until(42)[1])), flush=True)
    h.send(Writer(39).u16(0))
    print('43 %s' % h.until(43)[1].hex(), flush=True)
    h.send(Writer(17).u32(0).u32((9 << 16) | 999))   # no such script
    h.send(Writer(27).s('wide_line_debugger'))
    print(describe(h.until(32)), flush=True)
    # A length no message can have: the player hangs up, and lives.
    sock.sendall(struct.pack('<II', 0x7FFFFFFF, 11) + b'\0' * 32)
    while True:
        try:
            m = recv_message(sock)
        except (ConnectionResetError, socket.timeout):
            break
        if m is None:
            break
    print('closed', flush=True)


def movie_records(data):
    """The movie records of a 42, each as one line of text."""
    r = Reader(data)
    out = []
    for _ in range(r.u16()):
        index, movie_id = r.u32(), r.u64()
        if movie_id == 0:
            out.append('movie %d none' % index)
            continue
        no_file, as3, _z = r.u8(), r.u8(), r.u16()
        swf, swd, scripts, lines, offsets = (r.u32() for _ in range(5))
        port, path, url, host = r.u32(), r.s(), r.s(), r.s()
        chars = [(r.u64(), r.u32()) for _ in range(r.u32())]
        owned = all(owner == movie_id for owner, _ in chars)
        out.append('movie %d no-swd %d as3 %d swf %d swd %d scripts %d lines %d offsets %d port %d '
                   'path %s url %s host %s chars %d owned %s'
                   % (index, no_file, as3, swf, swd, scripts, lines, offsets, port, path, url, host,
                      len(chars), owned))
    return out


def view(sock):
    """The view and frame commands (0 to 9) seen through the player state
    words (0), then the movie records (42)."""
    sock.settimeout(60)
    h = Halting(sock)

    # The player sends the words only when they change: a command that
    # leaves them as they are (a rewind of a movie that stopped on its first
    # frame) sends nothing, so the last words heard answer first.
    last = []

    def state_until(test):
        if last and test(*last[0]):
            return last[0]
        while True:
            m = h.until(0)
            r = Reader(m[1])
            words = (r.u32(), r.u32())
            last[:] = [words]
            if test(*words):
                return words

    def show(what, words, frame_bits=True):
        # While the movie plays, which frame it shows when the words are
        # sent is the machine's timing: those lines leave out the frame bits.
        enabled = words[0] if frame_bits else words[0] & ~0xA00
        print('%s %04x %03x' % (what, enabled, words[1]), flush=True)

    show('playing', state_until(lambda e, s: s & 0x80), False)
    h.send(Writer(5))
    show('stopped', state_until(lambda e, s: not s & 0x80), False)
    h.send(Writer(7))
    show('rewound', state_until(lambda e, s: not e & 0xA00))
    h.send(Writer(8))
    show('forward', state_until(lambda e, s: e & 0xA00))
    h.send(Writer(9))
    show('back', state_until(lambda e, s: not e & 0xA00))
    h.send(Writer(6))
    show('no loop', state_until(lambda e, s: not s & 0x100))
    h.send(Writer(4).s('LOW'))
    show('low', state_until(lambda e, s: s & 0x70 == 0x10))
    h.send(Writer(0))
    show('zoomed', state_until(lambda e, s: e & 0x2))
    h.send(Writer(3))
    show('home', state_until(lambda e, s: not e & 0x2))
    h.send(Writer(5))
    show('playing', state_until(lambda e, s: s & 0x80), False)
    while not h.scripts:
        h.next()
    h.send(Writer(38).u16(0xFFFF).u16(0))
    for line in movie_records(h.until(42)[1]):
        print(line, flush=True)
    h.send(Writer(38).u16(4).u16(0))
    for line in movie_records(h.until(42)[1]):
        print(line, flush=True)
    detach(h, sock)


def workers(sock):
    """A worker's session joins the main player's connection, outlives the
    main player's, and its end closes the connection."""
    sock.settimeout(60)
    h = Halting(sock)
    h.until(25)
    h.send(Writer(28).s('concurrent_debugger').s('true'))
    print(describe(h.until(32)), flush=True)
    routed = 1

    def next_routed():
        nonlocal routed
        while True:
            m = h.next()
            if m[0] == 62:
                routed = Reader(m[1]).u32()
                continue
            return m

    wanted = {58, 2, 5, 59, 61}
    while True:
        try:
            m = next_routed()
        except (EOFError, ConnectionResetError, socket.timeout):
            break
        if m[0] not in wanted:
            continue
        r = Reader(m[1])
        if m[0] in (58, 59):
            print('%d %d isolate %d' % (m[0], r.u32(), routed), flush=True)
        elif m[0] == 2:
            print('2 isolate %d' % routed, flush=True)
        elif m[0] == 5:
            print('5 %s isolate %d' % (r.s(), routed), flush=True)
        elif m[0] == 61:
            print('61 %d %d' % (r.u32(), r.u8()), flush=True)
    print('closed', flush=True)


def no_args(args):
    return ()


def file_and_line(args):
    return args[0], int(args[1])


# Commands that attach to a player listening on the port after the command:
# the exchange run and how it reads the arguments after the port.
ATTACHING = {
    'attach': (exchange, no_args),
    'session-attach': (session, no_args),
    'breakpoints': (breakpoints, no_args),
    'route': (route, no_args),
    'watch': (watch, no_args),
    'halting': (halting, file_and_line),
    'legacy': (legacy, file_and_line),
    'astrace': (astrace, no_args),
    'view': (view, no_args),
    'faults': (faults, no_args),
    'evaluate': (evaluate, file_and_line),
    'limits': (limits, file_and_line),
    'clips': (clips, no_args),
    'objects': (objects, no_args),
    'getters': (getters, no_args),
    'hostile': (hostile, no_args),
}

# Commands that listen on a free port (printed) for the player to attach,
# with the arguments after the command.
SERVING = {
    'serve': (exchange, no_args),
    'session-serve': (session, no_args),
    'serve-traces': (traces, lambda args: (int(args[0]),)),
    'serve-workers': (workers, no_args),
    'serve-hostile': (hostile, no_args),
}


def main():
    cmd = sys.argv[1]
    if cmd == 'unframe':
        with open(sys.argv[2], 'rb') as f:
            for mtype, data in unframe(f.read()):
                print('%d %s' % (mtype, data.hex()))
    elif cmd == 'variables':
        # Message 30 holds records to its end; 28 and 10 are one member each.
        with open(sys.argv[2], 'rb') as f:
            for mtype, data in unframe(f.read()):
                r = Reader(data)
                if mtype == 30:
                    while not r.done():
                        print('30 ' + read_variable(r))
                elif mtype == 28:
                    parent, name, code, flags = r.u64(), r.s(), r.u16(), r.u32()
                    rest = data[r.pos:]
                    if code == 0:
                        rest = repr(struct.unpack('<d', struct.pack('<II', *struct.unpack('<II', rest)))[0])
                    else:
                        rest = rest.hex()
                    print('28 %d %s code %d flags %#x %s' % (parent, name, code, flags, rest))
                elif mtype == 10:
                    print('10 ' + read_variable(r))
                if not r.done() and mtype != 28:
                    print('trailing bytes')
    elif cmd == 'requests':
        with open(sys.argv[2], 'wb') as f:
            f.write(request_battery())
    elif cmd in ATTACHING:
        run, extra = ATTACHING[cmd]
        sock = socket.create_connection(('127.0.0.1', int(sys.argv[2])))
        run(sock, *extra(sys.argv[3:]))
        sock.close()
    elif cmd in SERVING:
        run, extra = SERVING[cmd]
        srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        srv.bind(('127.0.0.1', 0))
        srv.listen(1)
        print(srv.getsockname()[1], flush=True)
        srv.settimeout(60)
        sock, _ = srv.accept()
        run(sock, *extra(sys.argv[2:]))
        sock.close()
        srv.close()
    else:
        sys.exit('unknown command ' + cmd)


if __name__ == '__main__':
    main()

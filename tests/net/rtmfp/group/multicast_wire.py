#!/usr/bin/env python3
"""A second reading of the multicast stream's messages, written from their
layouts alone: the data message, the availability message and the way a
publisher cuts a message into fragments. Reads one command per line on stdin
and answers one line each:

  avail BASE LOW-HIGH ...   -> hex of the availability message for that set
  readavail HEX             -> the numbers it describes, ascending ("-" none,
                               "bad" when it does not read)
  data FLAGS NUMBER EXTRA HEX -> hex of the data message
  readdata HEX              -> "FLAGS NUMBER EXTRA HEX" or "bad"
  sizes N                   -> the fragment sizes of an N-byte message
"""
import sys


def vlu(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def read_vlu(data, at):
    value = 0
    while at < len(data):
        b = data[at]
        at += 1
        value = (value << 7) | (b & 0x7F)
        if not b & 0x80:
            return min(value, 2**64 - 1), at
    return None, at


def availability(base, numbers):
    numbers = sorted(n for n in numbers if n > base)
    out = bytearray([34])
    if not numbers:
        return bytes(out)
    high = numbers[-1]
    out += vlu(high)
    rest = [n for n in numbers[:-1] if n >= high - 8192]
    if not rest:
        return bytes(out)
    top = high - 1
    bits = top - rest[0] + 1
    bitmap = bytearray((bits + 7) // 8)
    for n in rest:
        i = top - n
        bitmap[i // 8] |= 1 << (i % 8)
    return bytes(out + bitmap)


def read_availability(message):
    if not message or message[0] != 34:
        return None
    body = message[1:]
    if not body:
        return []
    high, at = read_vlu(body, 0)
    if high is None:
        return None
    found = {high}
    bitmap = body[at:]
    for i in range(min(len(bitmap) * 8, max(high - 1, 0))):
        if bitmap[i // 8] & (1 << (i % 8)):
            found.add(high - 1 - i)
    return sorted(found)


def data_message(flags, number, extra, contents):
    flags = (flags | 0x10) if extra else (flags & ~0x10)
    out = bytes([flags]) + vlu(number)
    if extra:
        out += vlu(extra)
    return out + contents


def read_data(message):
    if not message:
        return None
    flags = message[0]
    number, at = read_vlu(message, 1)
    if number is None:
        return None
    extra = 0
    if flags & 0x10:
        extra, at = read_vlu(message, at)
        if extra is None:
            return None
    return flags, number, extra, message[at:]


def sizes(n):
    k = max(1, -(-n // 1024))
    base, remainder = divmod(n, k)
    out, left, carry = [], n, 0
    while left > 1024:
        size = base
        carry += remainder
        if carry > k:
            carry -= k
            size += 1
        out.append(size)
        left -= size
    out.append(left)
    return out


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command = words[0]
        if command == 'avail':
            numbers = set()
            for item in words[2:]:
                low, high = (int(x) for x in item.split('-'))
                numbers.update(range(low, high + 1))
            print(availability(int(words[1]), numbers).hex())
        elif command == 'readavail':
            found = read_availability(bytes.fromhex(words[1]) if len(words) > 1 else b'')
            print('bad' if found is None else (' '.join(map(str, found)) or '-'))
        elif command == 'data':
            contents = bytes.fromhex(words[4]) if len(words) > 4 else b''
            print(data_message(int(words[1]), int(words[2]), int(words[3]), contents).hex())
        elif command == 'readdata':
            fields = read_data(bytes.fromhex(words[1]) if len(words) > 1 else b'')
            if fields is None:
                print('bad')
            else:
                print('%d %d %d %s' % (fields[0], fields[1], fields[2], fields[3].hex() or '-'))
        elif command == 'sizes':
            print(' '.join(map(str, sizes(int(words[1])))))
        else:
            print('?')


if __name__ == '__main__':
    main()

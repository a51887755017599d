// Writes json_fixtures.inc: JSON.parse and JSON.stringify cases with node as
// the reference.
//
//   node tests/vm/builtins/gen_json_fixtures.js > tests/vm/builtins/json_fixtures.inc
//
// Parse rows give the text and its canonical form: JSON.stringify of the
// parsed value with object keys sorted (this system enumerates object keys
// in hash order, so the test prints them sorted too), or null for a
// SyntaxError. Stringify rows give a value as JSON text, a replacer array
// (fixing the key order of multi-key objects), a space and node's output.
//
// Where this system's rules differ from node's, the row follows this
// system's rule:
// - numbers may have leading zeros ("007" is 7);
// - the exponential form of numbers from 1e21 up keeps at most 15
//   significant digits (the rows avoid such numbers instead).
'use strict';

let seed = 0x1234567;
function next32() {
  seed ^= seed << 13; seed >>>= 0;
  seed ^= seed >>> 17;
  seed ^= seed << 5; seed >>>= 0;
  return seed;
}
const pick = (n) => next32() % n;

// This system's ToString of a number: node's shortest digits, cut to 15
// significant digits from 1e21 up.
function numberText(x) {
  if (!isFinite(x)) return 'null';
  if (Math.abs(x) < 1e21) return String(x);
  const [m, e] = x.toExponential().split('e');
  const sign = m[0] === '-' ? '-' : '';
  const d = m.replace('-', '').replace('.', '').slice(0, 15);
  return sign + d[0] + (d.length > 1 ? '.' + d.slice(1) : '') + 'e' + e;
}

function canonical(v) {
  if (typeof v === 'number') return numberText(v);
  if (Array.isArray(v)) return '[' + v.map(canonical).join(',') + ']';
  if (v !== null && typeof v === 'object') {
    const keys = Object.keys(v).sort();
    return '{' + keys.map((k) => JSON.stringify(k) + ':' + canonical(v[k])).join(',') + '}';
  }
  return JSON.stringify(v);
}

const alphabet = ['a', 'b', 'z', ' ', '"', '\\', '/', '\n', '\t', '\u0001', '\u001f', '\u007f', 'é', 'ÿ', 'Ω', '€',
                  '😀', '\ud800', '\udc00', '0', '9'];
function randomString() {
  let s = '';
  const n = pick(8);
  for (let i = 0; i < n; ++i) s += alphabet[pick(alphabet.length)];
  return s;
}
function randomNumber() {
  switch (pick(4)) {
    case 0: return pick(1000) - 500;
    case 1: return (pick(2000000) - 1000000) / 1000;
    case 2: return (next32() | 0) * 1024;
    default: return Number(((next32() / 4294967296) * Math.pow(10, pick(30) - 15)).toPrecision(1 + pick(17)));
  }
}
function randomValue(depth) {
  const k = depth > 3 ? pick(4) : pick(7);
  switch (k) {
    case 0: return randomString();
    case 1: return randomNumber();
    case 2: return [true, false, null][pick(3)];
    case 3: return pick(2) ? randomString() : randomNumber();
    case 4: case 5: {
      const a = [];
      const n = pick(5);
      for (let i = 0; i < n; ++i) a.push(randomValue(depth + 1));
      return a;
    }
    default: {
      const o = {};
      const n = pick(5);
      for (let i = 0; i < n; ++i) o[randomString() || 'k'] = randomValue(depth + 1);
      return o;
    }
  }
}

// Escaped text of a value with random whitespace and escapes, as a parser sees it.
function randomText(v) {
  const ws = () => [' ', '', '', '\n', '\t', '\r\n '][pick(6)];
  if (typeof v === 'string') {
    let s = '"';
    for (const ch of v) {
      const c = ch.codePointAt(0);
      if (ch === '"' || ch === '\\' || c < 0x20 || pick(5) === 0) {
        if (c > 0xffff) {
          const hi = Math.floor((c - 0x10000) / 0x400) + 0xd800, lo = ((c - 0x10000) % 0x400) + 0xdc00;
          s += '\\u' + hi.toString(16).toUpperCase() + '\\u' + lo.toString(16);
        } else if (ch === '/' && pick(2)) {
          s += '\\/';
        } else {
          s += '\\u' + c.toString(16).padStart(4, '0');
        }
      } else {
        s += ch;
      }
    }
    return s + '"';
  }
  if (Array.isArray(v)) return '[' + ws() + v.map((e) => ws() + randomText(e) + ws()).join(',') + ']';
  if (v !== null && typeof v === 'object') {
    return '{' + Object.keys(v).map((k) => ws() + randomText(k) + ws() + ':' + ws() + randomText(v[k])).join(',') + ws() + '}';
  }
  return JSON.stringify(v);
}

const parseRows = [];
const hand = [
  '0', '-0', '007', '-007', '1.5e3', '1E-2', '  [1, 2 ]  ', '{"5": 1, "05": 2, "a": 3}', '{"a": 1, "a": 2}',
  '"\\ud83d\\ude00"', '"\\u00e9\\u00E9"', '[]', '{}', '[[[]]]', 'true', 'null', '"a\\u0000b"', '4294967295',
  '4294967296', '-2147483649', '123456789012', '1.7976931348623157e308', '1e400', '2.5e-324',
];
for (const t of hand) {
  // Leading zeros: this system reads them as plain digits.
  const value = JSON.parse(/^-?0+[0-9]/.test(t) ? t.replace(/^(-?)0+/, '$1') : t);
  parseRows.push([t, canonical(value)]);
}
const bad = [
  '', ' ', '.5', '[1,]', '{"a":1,}', '{a:1}', "'x'", '"a\tb"', '[1 2]', '{"a" 1}', '"\\x"', '"\\u12"', '"\\u12G4"',
  '"abc', 'tru', 'nul', 'True', '1 2', '[1]x', '-', '1.', '1e', '1e+', '+1', '[', '{', '{"a":}', ',', '"\\', 'NaN',
  'Infinity', '[1,,2]', '{"a":1 "b":2}', '\u00a01', '{,}',
];
for (const t of bad) parseRows.push([t, null]);
for (let i = 0; i < 120; ++i) {
  const v = randomValue(0);
  const t = randomText(v);
  parseRows.push([t, canonical(JSON.parse(t))]);
}

// Stringify: values of one key per object (or a replacer array fixing the order).
function orderFree(v) {
  if (Array.isArray(v)) return v.every(orderFree);
  if (v !== null && typeof v === 'object') return Object.keys(v).length <= 1 && Object.values(v).every(orderFree);
  return true;
}
function keysOf(v, out) {
  if (Array.isArray(v)) v.forEach((e) => keysOf(e, out));
  else if (v !== null && typeof v === 'object') for (const k of Object.keys(v)) { out.add(k); keysOf(v[k], out); }
  return out;
}
const stringifyRows = [];
const spaces = ['null', '0', '2', '4', '20', '-3', '"\\t"', '"--"', '"abcdefghijklmnop"', '1.9'];
let made = 0;
while (made < 150) {
  const v = randomValue(0);
  let replacer = null;
  if (!orderFree(v)) {
    if (next32() % 3 === 0) continue;
    replacer = [...keysOf(v, new Set())].sort();
    if (replacer.length > 1 && pick(2)) replacer.reverse();
  }
  const space = JSON.parse(spaces[pick(spaces.length)]);
  const out = JSON.stringify(v, replacer, space);
  stringifyRows.push([JSON.stringify(v), replacer ? JSON.stringify(replacer) : '', JSON.stringify(space), out]);
  ++made;
}

// UTF-16 literals: every unit outside printable ASCII as a hex escape, which
// ends its literal piece (hex escapes would swallow following hex digits).
function c(s) {
  if (s === null) return 'nullptr';
  let out = 'u"';
  for (let i = 0; i < s.length; ++i) {
    const u = s.charCodeAt(i);
    if (u === 0x22 || u === 0x5c) {
      out += '\\' + s[i];
    } else if (u >= 0x20 && u < 0x7f) {
      out += s[i];
    } else {
      out += '\\x' + u.toString(16).padStart(4, '0') + '" u"';
    }
  }
  return out + '"';
}
console.log('// Generated by gen_json_fixtures.js with node ' + process.version + '; do not edit.');
console.log('// Parse: {text, canonical value or nullptr for SyntaxError 1132}');
console.log('#ifdef QZ_JSON_PARSE_ROWS');
for (const [t, v] of parseRows) console.log(`{${c(t)}, ${c(v)}},`);
console.log('#endif');
console.log('// Stringify: {value as JSON, replacer array as JSON or "", space as JSON, output}');
console.log('#ifdef QZ_JSON_STRINGIFY_ROWS');
for (const [v, r, s, o] of stringifyRows) console.log(`{${c(v)}, ${c(r)}, ${c(s)}, ${c(o)}},`);
console.log('#endif');

// Cases for the AS1/AS2 String and Array test, computed by node's own
// String and Array methods on the inputs where their rules agree.
//
// Usage: node legacy_string_array_cases.js SEED COUNT
//
// One case a line, tab-separated: an operation, its inputs, the expected
// result. Strings are written as the hex of their UTF-16 units (4 digits a
// unit, "-" for the empty string); numbers as decimal text; arrays as their
// elements joined with "," (each "s" + string or "n" + number).
'use strict';

const [seed, count] = process.argv.slice(2).map(Number);
let state = seed >>> 0 || 1;
function rnd() {
  // xorshift32
  state ^= state << 13; state >>>= 0;
  state ^= state >> 17;
  state ^= state << 5; state >>>= 0;
  return state / 4294967296;
}
const int = (lo, hi) => lo + Math.floor(rnd() * (hi - lo + 1));
const pick = (a) => a[int(0, a.length - 1)];

const hex = (s) => s.length === 0 ? '-' :
  Array.from({length: s.length}, (_, i) => s.charCodeAt(i).toString(16).padStart(4, '0')).join('');
const num = (n) => String(n);
const el = (v) => typeof v === 'number' ? 'n' + num(v) : 's' + hex(v);
const arr = (a) => a.length === 0 ? '-' : a.map(el).join(',');

// Letters whose full case mapping is the one-unit mapping, so both sides
// agree (no sharp s; no capital sigma, whose lower case depends on its place).
const alphabet = [...'abcdefgXYZ019 ,.;-_', ...'àéîõüçñÀÉÎÕÜÇÑÿµ', ...'αβγΔωΩжЖщЩ', ...'中文'];
function text(max, from = alphabet) {
  let s = '';
  const n = int(0, max);
  for (let i = 0; i < n; ++i) s += pick(from);
  return s;
}

const out = [];
function emit(...fields) { out.push(fields.join('\t')); }

function stringCase() {
  const s = text(12);
  const n = s.length;
  switch (int(0, 12)) {
    case 0: emit('upper', hex(s), hex(s.toUpperCase())); break;
    case 1: emit('lower', hex(s), hex(s.toLowerCase())); break;
    case 2: { const i = int(-2, n + 2); emit('charAt', hex(s), i, hex(s.charAt(i))); break; }
    case 3: {
      if (n === 0) return;
      const i = int(-2, n + 2);
      emit('charCodeAt', hex(s), i, num(s.charCodeAt(i)));
      break;
    }
    case 4: case 5: {
      const b = int(0, n), search = rnd() < 0.7 ? s.substr(b, int(0, 3)) : text(2);
      // Beyond the end an empty search differs (the class answers -1).
      const start = int(-2, n + 2);
      if (search.length === 0 && start > n) return;
      emit('indexOf', hex(s), hex(search), start, num(s.indexOf(search, start)));
      break;
    }
    case 6: {
      const b = int(0, n), search = rnd() < 0.7 ? s.substr(b, int(0, 3)) : text(2);
      // A negative start differs (the class tries no position).
      const start = int(0, n + 2);
      emit('lastIndexOf', hex(s), hex(search), start, num(s.lastIndexOf(search, start)));
      break;
    }
    case 7: { const b = int(-n - 2, n + 2), e = int(-n - 2, n + 2); emit('slice', hex(s), b, e, hex(s.slice(b, e))); break; }
    case 8: {
      const b = int(-2, n + 2), e = int(-2, n + 2);
      // A begin at or past the end gives the empty string here.
      if (b >= n && e < n) return;
      emit('substring', hex(s), b, e, hex(s.substring(b, e)));
      break;
    }
    case 9: { const b = int(-n - 2, n + 2), l = int(-2, n + 2); emit('substr', hex(s), b, l, hex(s.substr(b, l))); break; }
    case 10: {
      const sep = pick([',', ';', ', ', '', 'ab', 'é', text(2)]);
      const src = text(6) + (rnd() < 0.5 ? sep : '') + text(4) + (rnd() < 0.5 ? sep + sep : '') + text(3);
      const limit = rnd() < 0.5 ? -1 : int(0, 5);
      const got = limit < 0 ? src.split(sep) : src.split(sep, limit);
      emit('split', hex(src), hex(sep), limit, arr(got));
      break;
    }
    case 11: { const t = text(4), u = text(4); emit('concat', hex(s), hex(t), hex(u), hex(s.concat(t, u))); break; }
    case 12: {
      const codes = Array.from({length: int(0, 5)}, () => pick([int(1, 0x7f), int(0x80, 0x7ff), int(0x800, 0xd7ff), int(0xe000, 0xfffd)]));
      emit('fromCharCode', codes.length ? codes.join(',') : '-', hex(String.fromCharCode(...codes)));
      break;
    }
  }
}

// Unique keys, so that an unstable sort gives the one order.
function uniqueValues(kind) {
  const seen = new Set();
  const values = [];
  const n = int(0, 12);
  while (values.length < n) {
    const v = kind === 'n' ? pick([int(-50, 50), int(-1000, 1000) / 8])
             : kind === 's' ? text(4, [...'abcXYZ019_é中'])
             : (rnd() < 0.5 ? int(-30, 30) : text(3, [...'abXY01']));
    const key = kind === 'ci' ? String(v).toUpperCase() : String(v);
    if (seen.has(key)) continue;
    seen.add(key);
    values.push(v);
  }
  return values;
}
const byString = (a, b) => { const x = String(a), y = String(b); return x < y ? -1 : x > y ? 1 : 0; };
const byUpper = (a, b) => byString(String(a).toUpperCase(), String(b).toUpperCase());

function arrayCase() {
  switch (int(0, 6)) {
    case 0: case 1: {
      const kind = pick(['n', 's', 'mixed', 'ci']);
      const values = kind === 'ci' ? uniqueValues('ci').map((v) => typeof v === 'number' ? String(v) : v)
                                   : uniqueValues(kind);
      let options = kind === 'ci' ? 1 : kind === 'n' && rnd() < 0.6 ? 16 : 0;
      if (rnd() < 0.4) options |= 2;
      if (rnd() < 0.3) options |= 8;
      const cmp = options & 16 ? (a, b) => a - b : options & 1 ? byUpper : byString;
      const order = values.map((_, i) => i).sort((i, j) => cmp(values[i], values[j]));
      if (options & 2) order.reverse();
      const want = options & 8 ? order : order.map((i) => values[i]);
      emit('sort', arr(values), options, arr(want));
      break;
    }
    case 2: {
      // sortOn one or two fields of objects {a, b}.
      const keys = uniqueValues(pick(['n', 's']));
      const rows = keys.map((k) => ({a: int(0, 3), b: k}));
      const numeric = typeof keys[0] === 'number' && rnd() < 0.6;
      const descending = rnd() < 0.4;
      const options = (numeric ? 16 : 0) | (descending ? 2 : 0);
      const cmpB = numeric ? (x, y) => x - y : byString;
      const two = rnd() < 0.5;
      const cmp = two ? (x, y) => byString(x.a, y.a) || cmpB(x.b, y.b) : (x, y) => cmpB(x.b, y.b);
      if (two && numeric) return;  // the a field would compare as numbers too
      const order = rows.map((_, i) => i).sort((i, j) => cmp(rows[i], rows[j]));
      if (descending) order.reverse();
      emit('sortOn', rows.map((r) => r.a).join(',') || '-', arr(keys), two ? 2 : 1, options, order.join(',') || '-');
      break;
    }
    case 3: {
      const values = uniqueValues('mixed');
      const n = values.length, b = int(-n - 2, n + 2), e = int(-n - 2, n + 2);
      emit('arraySlice', arr(values), b, e, arr(values.slice(b, e)));
      break;
    }
    case 4: {
      const values = uniqueValues('mixed');
      const n = values.length, start = int(-n - 2, n + 2), del = int(0, n + 1);
      const ins = uniqueValues('n').slice(0, int(0, 3));
      const copy = values.slice();
      const removed = copy.splice(start, del, ...ins);
      emit('splice', arr(values), start, del, arr(ins), arr(removed), arr(copy));
      break;
    }
    case 5: {
      const values = uniqueValues('mixed');
      const sep = pick([',', '', ' - ', text(2)]);
      emit('join', arr(values), hex(sep), hex(values.join(sep)));
      break;
    }
    case 6: {
      const values = uniqueValues('mixed'), more = uniqueValues('n').slice(0, 3);
      emit('concatReverse', arr(values), arr(more), arr(values.concat(more).reverse()));
      break;
    }
  }
}

while (out.length < count) (rnd() < 0.5 ? stringCase : arrayCase)();
process.stdout.write(out.join('\n') + '\n');

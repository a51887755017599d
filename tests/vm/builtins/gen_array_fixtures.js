// Writes ArrayFixtures.inc: Array method results computed by node, for
// ArrayNativesTest.cpp. Run: node gen_array_fixtures.js > ArrayFixtures.inc
//
// Values are tokens separated by spaces: n:<number text>, s:<string>, u
// (undefined), l (null), b:true / b:false, h (a hole), o:<id> (an object
// of a sortOn case, written by its "id" field; A:<token>,<token>... an
// Array argument). An object input is
// o:<id>;<field>=<token>;... with tokens that contain no ';' or spaces.
//
// Where this system's rules differ from node, the generator applies this
// system's rule and says so:
// - The sort here is not stable, so cases never hold two distinguishable
//   values that compare equal (equal-comparing values are identical).
// - NUMERIC puts NaN after every number (node's a - b comparator gives no
//   order for NaN); cases keep NaN out of node's comparator and append it.
// - UNIQUESORT answers 0 (written "zero") when two neighbours in the final
//   order compare equal (undefined and holes count as equal to each other).
// - slice clamps a negative non-integral argument after adding the length.
'use strict';

let seed = 0x2545f491;
function rand() {
  // mulberry32
  seed = (seed + 0x6d2b79f5) | 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (a) => a[Math.floor(rand() * a.length)];
const randInt = (lo, hi) => lo + Math.floor(rand() * (hi - lo + 1));

function tok(v) {
  if (v === undefined) return 'u';
  if (v === null) return 'l';
  if (typeof v === 'number') return 'n:' + String(v);
  if (typeof v === 'string') return 's:' + v;
  if (typeof v === 'boolean') return 'b:' + v;
  if (typeof v === 'object' && 'id' in v) return 'o:' + v.id;
  throw new Error('no token for ' + v);
}
function toks(a) {
  const out = [];
  for (let i = 0; i < a.length; i++) out.push(i in a ? tok(a[i]) : 'h');
  return out.join(' ');
}
function objTok(o) {
  return 'o:' + o.id + Object.keys(o).filter((k) => k !== 'id').map((k) => ';' + k + '=' + tok(o[k])).join('');
}
function cstr(s) {
  return '"' + s.replace(/\\/g, '\\\\').replace(/"/g, '\\"') + '"';
}

const rows = [];
function row(op, args, input, receiverAfter, result) {
  rows.push(`    {${cstr(op)}, ${cstr(args)}, ${cstr(input)}, ${cstr(receiverAfter)}, ${cstr(result)}},`);
}

// ---- element generators ----
function randWord(len) {
  const alphabet = 'abcABCxyzXYZ019_';
  let s = '';
  for (let i = 0; i < len; i++) s += pick(alphabet);
  return s;
}
function randNumber() {
  switch (randInt(0, 4)) {
    case 0: return randInt(-1000, 1000);
    case 1: return randInt(0, 30);
    case 2: return Math.round((rand() - 0.5) * 2000) / 8;
    case 3: return randInt(-2147483648, 2147483647);
    default: return pick([0, 1, -1, 1e21, -1e-7, 0.1, 268435456, -268435456, 4294967295]);
  }
}
// Values whose comparison keys (by `key`) are distinct, so the unstable sort has one answer.
function distinct(n, make, key) {
  const seen = new Set();
  const out = [];
  for (let tries = 0; out.length < n && tries < n * 50; tries++) {
    const v = make();
    const k = key(v);
    if (seen.has(k)) continue;
    seen.add(k);
    out.push(v);
  }
  return out;
}
function withUndefinedAndHoles(a, undefinedCount, holeCount) {
  const b = a.slice();
  for (let i = 0; i < undefinedCount; i++) b.splice(randInt(0, b.length), 0, undefined);
  const out = b.slice();
  for (let i = 0; i < holeCount; i++) {
    const at = randInt(0, out.length);
    out.splice(at, 0, 'HOLE');
  }
  const r = new Array(out.length);
  out.forEach((v, i) => { if (v !== 'HOLE') r[i] = v; });
  return r;
}

// ---- sort ----
const CI = 1, DESC = 2, UNIQUE = 4, INDEXED = 8, NUMERIC = 16;
function sortKeyCompare(options) {
  if (options & NUMERIC) return (a, b) => (isNaN(a) ? (isNaN(b) ? 0 : 1) : isNaN(b) ? -1 : a - b);
  const lower = (v) => (options & CI ? String(v).toLowerCase() : String(v));
  return (a, b) => {
    const x = lower(a), y = lower(b);
    return x < y ? -1 : x > y ? 1 : 0;
  };
}
function sortCase(input, options) {
  const cmp0 = sortKeyCompare(options);
  const cmp = options & DESC ? (a, b) => cmp0(b, a) : cmp0;
  const entries = [];
  const undefs = [];
  const holes = [];
  for (let i = 0; i < input.length; i++) {
    if (!(i in input)) holes.push(i);
    else if (input[i] === undefined) undefs.push(i);
    else entries.push(i);
  }
  const sorted = entries.slice().sort((i, j) => cmp(input[i], input[j]));
  const order = sorted.concat(undefs, holes);
  const args = options ? 'n:' + options : '';
  if (options & UNIQUE) {
    const val = (i) => (i in input ? input[i] : undefined);
    for (let k = 1; k < order.length; k++) {
      const a = val(order[k - 1]), b = val(order[k]);
      if ((a === undefined) !== (b === undefined)) continue;  // cases keep "undefined" strings out
      if (a === undefined || cmp(a, b) === 0) {
        row('sort', args, toks(input), toks(input), 'zero');
        return;
      }
    }
  }
  if (options & INDEXED) {
    row('sort', args, toks(input), toks(input), order.map((i) => 'n:' + i).join(' '));
    return;
  }
  const after = new Array(input.length);
  sorted.forEach((i, k) => { after[k] = input[i]; });
  for (let k = sorted.length; k < sorted.length + undefs.length; k++) after[k] = undefined;
  row('sort', args, toks(input), toks(after), 'same');
}

// Default sort of mixed values, node's own rule (string order, undefined last, holes after).
for (let c = 0; c < 40; c++) {
  const n = randInt(0, 24);
  const vals = distinct(n, () => (rand() < 0.5 ? randNumber() : randWord(randInt(0, 5))), (v) => String(v));
  const input = withUndefinedAndHoles(vals, c % 3 === 0 ? randInt(0, 3) : 0, c % 4 === 0 ? randInt(0, 3) : 0);
  const after = input.slice();
  after.sort();
  row('sort', '', toks(input), toks(after), 'same');
}
for (let c = 0; c < 30; c++) {
  const n = randInt(0, 24);
  const nums = distinct(n, randNumber, (v) => v);
  if (c % 5 === 0) nums.push(NaN);
  sortCase(withUndefinedAndHoles(nums, 0, 0), NUMERIC | (c % 2 ? DESC : 0));
}
for (let c = 0; c < 20; c++) {
  const n = randInt(0, 20);
  const words = distinct(n, () => randWord(randInt(0, 6)), (v) => v.toLowerCase());
  sortCase(withUndefinedAndHoles(words, c % 4 === 0 ? 2 : 0, c % 5 === 0 ? 1 : 0), CI | (c % 2 ? DESC : 0));
}
for (let c = 0; c < 15; c++) {
  const n = randInt(1, 12);
  const words = distinct(n, () => randWord(randInt(1, 4)), (v) => v);
  if (c % 3 === 0 && words.length) words.push(words[0]);
  sortCase(words, UNIQUE | (c % 2 ? DESC : 0));
}
for (let c = 0; c < 15; c++) {
  const n = randInt(0, 15);
  const nums = distinct(n, randNumber, (v) => v);
  sortCase(nums, INDEXED | (c % 2 ? NUMERIC : 0) | (c % 3 ? 0 : DESC));
}

// ---- sortOn over records with distinct keys ----
for (let c = 0; c < 20; c++) {
  const n = randInt(0, 12);
  const names = distinct(n, () => randWord(randInt(1, 4)), (v) => v.toLowerCase());
  const ages = distinct(n, () => randInt(-50, 200), (v) => v);
  const recs = names.map((name, i) => ({ id: i, name, age: ages[i] }));
  const field = c % 2 ? 'age' : 'name';
  const options = (c % 2 ? NUMERIC : c % 4 === 0 ? CI : 0) | (c % 3 === 0 ? DESC : 0);
  const cmp0 = sortKeyCompare(options);
  const cmp = options & DESC ? (a, b) => cmp0(b[field], a[field]) : (a, b) => cmp0(a[field], b[field]);
  const after = recs.slice().sort(cmp);
  rows.push(`    {"sortOn", ${cstr('s:' + field + ' n:' + options)}, ${cstr(recs.map(objTok).join(' '))}, ` +
            `${cstr(toks(after))}, "same"},`);
}

// ---- the other methods, node's own results ----
function cases(count, maker) {
  for (let c = 0; c < count; c++) maker(c);
}
const smallArray = () => {
  const n = randInt(0, 10);
  const a = [];
  for (let i = 0; i < n; i++) a.push(pick([randInt(-5, 20), randWord(randInt(0, 3)), null, undefined, true]));
  return a;
};
const argNumber = () => pick([0, 1, 2, -1, -3, 5, 100, -100, 2.5, -2.5, NaN]);
cases(25, () => {
  const a = smallArray();
  const s = argNumber(), e = argNumber();
  // slice clamps the Number itself: a negative v becomes m + v, then the
  // result is truncated (-2.5 on 8 elements is 5; node makes it 6).
  const clamp = (v, m) => (isNaN(v) ? 0 : v < 0 ? Math.max(0, Math.trunc(m + v)) : Math.min(m, Math.trunc(v)));
  row('slice', `n:${s} n:${e}`, toks(a), toks(a), toks(a.slice(clamp(s, a.length), clamp(e, a.length))));
});
cases(30, () => {
  const a = smallArray();
  const args = [argNumber()];
  const extra = randInt(0, 3);
  if (extra > 0 || rand() < 0.5) args.push(pick([0, 1, 2, 3, -1, 100, 1.5]));
  for (let i = 1; i < extra; i++) args.push(randWord(2));
  const b = a.slice();
  const removed = b.splice(...args);
  row('splice', args.map(tok).join(' '), toks(a), toks(b), toks(removed));
});
cases(20, () => {
  const a = smallArray();
  const sep = pick([undefined, ',', '', '-+-', null, 7]);
  // Node's join writes null and undefined elements as empty fields, as here.
  row('join', sep === undefined ? '' : tok(sep), toks(a), toks(a), tok(a.join(sep === undefined ? undefined : sep)));
});
cases(25, () => {
  const a = smallArray().concat(smallArray());
  const x = a.length && rand() < 0.7 ? pick(a) : pick([3, 'a', null, undefined, 99]);
  const from = pick([undefined, 0, 1, -1, -3, 4, 100, -100]);
  const args = from === undefined ? tok(x) : tok(x) + ' ' + tok(from);
  row('indexOf', args, toks(a), toks(a), tok(from === undefined ? a.indexOf(x) : a.indexOf(x, from)));
  // lastIndexOf without fromIndex searches from the end (the AS3 default 0x7FFFFFFF).
  // A fromIndex before the start examines index 0 here; node finds nothing.
  let last = from === undefined ? a.lastIndexOf(x) : a.lastIndexOf(x, from);
  if (from !== undefined && a.length + from < 0 && from < 0) last = a.length && a[0] === x ? 0 : -1;
  row('lastIndexOf', args, toks(a), toks(a), tok(last));
});
cases(10, () => {
  const a = smallArray();
  const b = a.slice();
  b.reverse();
  row('reverse', '', toks(a), toks(b), 'same');
});
cases(10, () => {
  const a = smallArray();
  const x = smallArray();
  const y = randWord(2);
  // Arguments: one Array (spread) and one plain value.
  row('concat', `A:${x.map(tok).join(',')} ${tok(y)}`, toks(a), toks(a), toks(a.concat(x, y)));
});

console.log('// Generated by gen_array_fixtures.js with node ' + process.version + '; do not edit.');
console.log('// {operation, arguments, receiver, receiver afterwards, result ("same": the receiver)}');
console.log(rows.join('\n'));

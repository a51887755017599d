// Writes number_fixtures.inc: Number text in every radix and form, and the
// Math functions, with node as the reference.
//
//   node tests/vm/builtins/gen_number_fixtures.js > tests/vm/builtins/number_fixtures.inc
//
// Where this system's rules differ from the language standard, the row
// follows this system's rule:
// - toString with a radix other than 10 prints only the integral part of the
//   magnitude ("-" for negatives of magnitude 1 or more, "0" below 1);
// - the radix conversion works in double arithmetic (quotient by division,
//   digit by a fused multiply-subtract), so the low digits of integers
//   beyond 2^53 are not exact; the generator repeats that arithmetic;
// - toExponential writes no "e+0" suffix when the exponent is 0;
// - ToString from 1e21 up keeps at most 15 significant digits, cut;
// - toFixed of a magnitude below 1 whose digits are all zeros does not round
//   and keeps the sign ("-0"), as the tests' code (behaviour flag 0x20) asks;
//   values from 2^53 up are left out (their digits end where the double's
//   precision does, node prints exact digits);
// - toPrecision of a magnitude below 1 never switches to the exponential
//   form, and the plain form is chosen before rounding: a rounding carry
//   adds a digit (99.9 with 2 digits is 100, 9.99 is 10.0);
// - Math.round is floor(x + 0.5): -0.5 gives +0 and 0.49999999999999994
//   gives 1 (the addition rounds first).
'use strict';

// A fixed-seed generator (xorshift32), so the table is the same on every run.
let seed = 0x2545f491;
function next32() {
  seed ^= seed << 13; seed >>>= 0;
  seed ^= seed >>> 17;
  seed ^= seed << 5; seed >>>= 0;
  return seed;
}
function randomDouble(scaleExp) {
  const mant = (next32() / 4294967296) + (next32() / 4294967296) / 4294967296;
  const sign = next32() & 1 ? -1 : 1;
  const e = (next32() % (2 * scaleExp + 1)) - scaleExp;
  return sign * mant * Math.pow(10, e);
}

const buf = new DataView(new ArrayBuffer(8));
function bits(x) {
  buf.setFloat64(0, x);
  return '0x' + buf.getBigUint64(0).toString(16).padStart(16, '0') + 'ull';
}
function cstr(s) {
  return JSON.stringify(s);
}

const values = [
  0, -0, 1, -1, 0.5, -0.5, 1.5, 2.5, -2.5, 255, 255.5, -5, -255.75, 0.1, 0.2, 0.1 + 0.2, 1 / 3, 2 / 3, 123.456,
  1e-7, 1.5e-7, 1e-6, 123e-20, 0.000001234, 1e20, 1e21, 1.2345678901234567e22, 4294967295, 4294967296, -2147483648,
  2147483647, 2147483648, 9007199254740991, 9007199254740992, 1.7976931348623157e308, 5e-324, 2.2250738585072014e-308,
  Math.PI, Math.E, 1234.5678, 99.995, 0.045, 1.005, 1e100, 6.02214076e23, 1.25, 0.125, 1000000, 12345678, 9.99, 99.9, 999, 0.0999, 0.99, 123456, 0.000123,
];
for (let i = 0; i < 60; ++i) values.push(randomDouble(i < 40 ? 8 : 25));
for (let i = 0; i < 20; ++i) values.push((next32() | 0) + (next32() % 4) * 0.25);

// Exact decimal digits of |x| (no leading zeros) and k with |x| = 0.d1d2... x 10^k.
function exactDigits(x) {
  buf.setFloat64(0, Math.abs(x));
  const b = buf.getBigUint64(0);
  const exp = Number((b >> 52n) & 0x7ffn);
  let mant = b & ((1n << 52n) - 1n);
  let e2;
  if (exp === 0) { e2 = -1074; } else { mant |= 1n << 52n; e2 = exp - 1075; }
  // |x| = mant * 2^e2 = mant * 5^-e2 / 10^-e2 for e2 < 0.
  let digits, pointShift;
  if (e2 >= 0) { digits = (mant << BigInt(e2)).toString(); pointShift = 0; }
  else { digits = (mant * 5n ** BigInt(-e2)).toString(); pointShift = -e2; }
  const k = digits.length - pointShift;
  return { digits: digits.replace(/0+$/, ''), k };
}

// This system's ToString: node's shortest digits, cut to 15 from 1e21 up.
function systemToString(x) {
  if (Math.abs(x) < 1e21 || !isFinite(x)) return String(x);
  const [m, e] = x.toExponential().split('e');
  const sign = m[0] === '-' ? '-' : '';
  const d = m.replace('-', '').replace('.', '').slice(0, 15);
  return sign + d[0] + (d.length > 1 ? '.' + d.slice(1) : '') + 'e' + e;
}

function radixText(x, r) {
  if (!isFinite(x)) return String(x);
  if (r === 10) return systemToString(x);
  let b = Math.floor(Math.abs(x));
  if (b === 0) return '0';
  let out = '';
  while (b !== 0) {
    let q = Math.floor(b / r);
    // The fused multiply-subtract is exact before its one rounding.
    let digit = Number(BigInt(b) - BigInt(q) * BigInt(r));
    if (digit < 0) { q -= 1; digit += r; } else if (digit >= r) { q += 1; digit -= r; }
    if (digit < 0 || digit >= r) digit = 0;
    out = '0123456789abcdefghijklmnopqrstuvwxyz'[digit] + out;
    b = q;
  }
  return (x < 0 ? '-' : '') + out;
}

function expText(x, p) {
  return x.toExponential(p).replace(/e\+0$/, '');
}

function fixedText(x, p) {
  if (x !== 0 && Math.abs(x) < 1) {
    const { k } = exactDigits(x);
    if (-k >= p) return (x < 0 ? '-' : '') + '0' + (p > 0 ? '.' + '0'.repeat(p) : '');
  }
  return x.toFixed(p);
}

function precisionText(x, p) {
  if (x === 0) return x.toPrecision(p);
  const { digits, k } = exactDigits(x);
  // The exponential form only when the unrounded value has more than p
  // integer digits; node decides after rounding.
  if (k > p) return x.toPrecision(p);
  // Leading-zero layout (k < 1: placeholder "0", "0", ".", -k zeros, p
  // digits) or plain layout (placeholder, k integer digits, the rest after
  // a point), then rounding on the next digit with the carry running to the front.
  const w = ['0'];
  if (k < 1) {
    w.push('0', '.');
    for (let i = 0; i < -k; ++i) w.push('0');
    for (let i = 0; i < p; ++i) w.push(digits[i] || '0');
  } else {
    for (let i = 0; i < p; ++i) {
      if (i === k) w.push('.');
      w.push(digits[i] || '0');
    }
  }
  if ((digits[p] || '0') >= '5') {
    let i = w.length;
    let carry = true;
    while (carry && i > 0) {
      --i;
      if (w[i] === '.') continue;
      if (w[i] === '9') { w[i] = '0'; } else { w[i] = String.fromCharCode(w[i].charCodeAt(0) + 1); carry = false; }
    }
  }
  let start = 0;
  if (w[0] === '0' && w[1] !== '.') start = 1;
  return (x < 0 ? '-' : '') + w.slice(start).join('');
}

const rows = [];
const radixes = [2, 3, 8, 10, 16, 36];
for (const x of values) {
  for (const r of radixes) rows.push(`{${bits(x)}, kRadix, ${r}, ${cstr(radixText(x, r))}},`);
  if (Math.abs(x) < 9007199254740992) {
    for (const p of [0, 1, 2, 5, 20]) rows.push(`{${bits(x)}, kFixed, ${p}, ${cstr(fixedText(x, p))}},`);
  }
  for (const p of [1, 2, 6, 15, 21]) rows.push(`{${bits(x)}, kPrecision, ${p}, ${cstr(precisionText(x, p))}},`);
  for (const p of [0, 1, 3, 10, 20]) rows.push(`{${bits(x)}, kExponential, ${p}, ${cstr(expText(x, p))}},`);
}

// Math: one-argument functions (and the two-argument ones) on a shared list.
const mathValues = [0, -0, 0.5, -0.5, 1, -1, 2.5, -2.5, 0.49999999999999994, 3.7, -3.7, 10, 100.25, 1e-300, 1e300,
                    Infinity, -Infinity, NaN];
for (let i = 0; i < 20; ++i) mathValues.push(randomDouble(3));
const unary = ['abs', 'acos', 'asin', 'atan', 'ceil', 'cos', 'exp', 'floor', 'log', 'sin', 'sqrt', 'tan', 'round'];
const mathRows = [];
for (const f of unary) {
  for (const x of mathValues) {
    const y = f === 'round' ? Math.floor(x + 0.5) : Math[f](x);
    mathRows.push(`{${cstr(f)}, ${bits(x)}, 0, ${bits(y)}},`);
  }
}
const pairs = [[2, 10], [2, 0.5], [-8, 1 / 3], [0, 0], [0, -1], [-0, -1], [NaN, 0], [1, NaN], [1, Infinity], [-1, Infinity],
               [2.5, 3], [10, -2], [Infinity, -1], [-Infinity, 3], [-Infinity, 2], [0.5, -Infinity], [1e10, 31]];
for (let i = 0; i < 10; ++i) pairs.push([randomDouble(2), randomDouble(1)]);
for (const [x, y] of pairs) {
  // NOTE: pow(1, ±Infinity) and pow(-1, ±Infinity) are NaN in the language standard and here alike.
  mathRows.push(`{"pow", ${bits(x)}, ${bits(y)}, ${bits(Math.pow(x, y))}},`);
  mathRows.push(`{"atan2", ${bits(x)}, ${bits(y)}, ${bits(Math.atan2(x, y))}},`);
}

console.log('// Generated by gen_number_fixtures.js with node ' + process.version + '; do not edit.');
console.log('// Number text: {value bits, form, radix or digits, text}');
console.log('#ifdef QZ_NUMBER_TEXT_ROWS');
rows.forEach((r) => console.log(r));
console.log('#endif');
console.log('// Math: {function, x bits, y bits, result bits}');
console.log('#ifdef QZ_MATH_ROWS');
mathRows.forEach((r) => console.log(r));
console.log('#endif');

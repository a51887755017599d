// Prints the figures of JsonTest's WideArraysAreWrittenAsNodeWritesThem:
// the length and FNV-1a hash (over the UTF-16 units) of JSON.stringify of
// wide arrays drawn from one 31-bit LCG, which the test draws alike.
//
//   node tests/vm/builtins/gen_json_wide_figures.js
'use strict';

let x = 20270102;
const next = () => { x = (Math.imul(x, 1103515245) + 12345) & 0x7fffffff; return x; };
const pieces = ['w', '\n', '"', '\\', '\u00e9', '\u20ac', '\u0001', 'plain text', '\ud83d\ude00', '/'];

// One array of `n` elements of the kinds the test's rows choose from.
function wide(n, kinds) {
  const out = [];
  for (let i = 0; i < n; ++i) {
    const a = next(), b = next();
    switch (kinds[a % kinds.length]) {
      case 'int': out[i] = a % 1000; break;
      case 'negative': out[i] = -(b % 100000); break;
      case 'int53': out[i] = a * 2097152 + (b % 2097152); break;
      case 'boolean': out[i] = (b & 1) === 1; break;
      case 'null': out[i] = null; break;
      case 'double': out[i] = (b % 1000000) / 1024; break;
      case 'string': {
        let s = '';
        for (let k = 0; k < 1 + b % 4; ++k) s += pieces[next() % pieces.length];
        out[i] = s;
        break;
      }
      case 'object': out[i] = { k: b % 100 }; break;
      case 'hole': break;
      default: out[i] = [b % 10, null]; break;
    }
  }
  out.length = n;
  return out;
}

const rows = [
  ['int', 'negative', 'int53', 'boolean', 'null'],
  ['int', 'double', 'string', 'boolean'],
  ['int', 'object', 'hole', 'list', 'null', 'string'],
];
for (const kinds of rows) {
  const text = JSON.stringify(wide(6000, kinds));
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; ++i) h = Math.imul(h ^ text.charCodeAt(i), 16777619) >>> 0;
  console.log(`{${text.length}, 0x${h.toString(16)}u},`);
}

#!/usr/bin/env node
// Writes string_fixtures.inc: expected results of String methods and RegExp
// operations, computed by node. Run: node gen_string_fixtures.js > string_fixtures.inc
//
// Where this system's rules differ from the language standard, the rule is
// applied here on top of node's regular-expression engine, and the function
// says why. Patterns are run with the "u" flag: this system matches whole
// code points (the subject is UTF-8), as node does in that mode.
//
// Argument codes: "n<number>", "s<text>", "u" undefined, "z" null,
// "r<flags>/<source>" a new RegExp, "F" the String.prototype.concat function.

'use strict';

// ---- result text, the same as the C++ test's describe() ----
function quote(s) {
  let out = '"';
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c === 0x22) out += '\\"';
    else if (c === 0x5c) out += '\\\\';
    else if (c < 0x20 || c > 0x7e) out += '\\u' + c.toString(16).padStart(4, '0');
    else out += s[i];
  }
  return out + '"';
}
function describe(v) {
  if (v === undefined) return 'undefined';
  if (v === null) return 'null';
  if (typeof v === 'string') return quote(v);
  if (typeof v === 'number' || typeof v === 'boolean') return String(v);
  if (Array.isArray(v)) {
    const body = '[' + Array.from(v, describe).join(',') + ']';
    return ('index' in v ? '@' + v.index : '') + body;
  }
  throw new Error('cannot describe ' + v);
}

// ---- argument codes ----
function decode(code) {
  switch (code[0]) {
    case 'n': return Number(code.slice(1));
    case 's': return code.slice(1);
    case 'u': return undefined;
    case 'z': return null;
    case 'F': return concatFunction;
    case 'r': {
      const slash = code.indexOf('/');
      return makeRegExp(code.slice(slash + 1), code.slice(1, slash));
    }
  }
  throw new Error('bad code ' + code);
}
// Named groups are written (?P<name>) here; node spells them (?<name>).
function makeRegExp(source, flags) {
  const re = new RegExp(source.replace(/\(\?P</g, '(?<'), flags.replace('g', '') + 'gu');
  re.systemGlobal = flags.includes('g');
  re.systemSource = source;
  return re;
}
function isRegExp(v) { return v instanceof RegExp; }
function isHigh(c) { return c >= 0xd800 && c <= 0xdbff; }
function isLow(c) { return c >= 0xdc00 && c <= 0xdfff; }
// "F": String.prototype.concat as a replacement function. Called with an
// undefined receiver it gets the global object (as every function call here
// does), converts it to "[object global]" and appends each argument.
function concatFunction(...args) { return '[object global]' + args.map(String).join(''); }

// ---- this system's pattern operations over node's engine ----
// One match from unit index `start` (no match outside 0..length).
// A start inside a surrogate pair moves past the pair (positions map to
// whole characters of the UTF-8 copy).
function execAt(re, s, start) {
  if (start < 0 || start > s.length) return null;
  if (start > 0 && start < s.length && isHigh(s.charCodeAt(start - 1)) && isLow(s.charCodeAt(start))) start++;
  re.lastIndex = start;
  const m = re.exec(s);
  return m;
}
function exec(re, s) {
  const m = execAt(re, s, re.systemGlobal ? re.systemLastIndex : 0);
  if (re.systemGlobal) re.systemLastIndex = m ? m.index + m[0].length : 0;
  return m ? resultArray(m) : null;
}
function resultArray(m) {
  const a = Array.from(m);
  a.index = m.index;
  return a;
}
// Global match stops at the first empty match where the search began, and
// moves an unchanged lastIndex on by one.
function match(re, s) {
  if (!re.systemGlobal) return exec(re, s);
  const before = re.systemLastIndex;
  re.systemLastIndex = 0;
  const out = [];
  for (;;) {
    const b = re.systemLastIndex;
    const m = execAt(re, s, b);
    re.systemLastIndex = m ? m.index + m[0].length : 0;
    if (!m || re.systemLastIndex === b) break;
    out.push(m[0]);
  }
  if (re.systemLastIndex === before) re.systemLastIndex = before + 1;
  return out;
}
function search(re, s) {
  const m = execAt(re, s, 0);
  return m ? m.index : -1;
}
// Code-point step past position p (one past the end at the end).
function stepPast(s, p) {
  if (p >= s.length) return p + 1;
  const c = s.codePointAt(p);
  return p + (c > 0xffff ? 2 : 1);
}
// Template codes: $$ $& $` $' and one or two digits ($0 and numbers out of
// range stand for themselves); unset groups give nothing.
function expand(t, s, m) {
  let out = '';
  const pairs = m.length;
  for (let i = 0; i < t.length; i++) {
    const ch = t[i];
    if (ch !== '$' || i + 1 >= t.length) { out += ch; continue; }
    const next = t[i + 1];
    if (next === '$') { out += '$'; i++; }
    else if (next === '&') { out += m[0]; i++; }
    else if (next === '`') { out += s.slice(0, m.index); i++; }
    else if (next === "'") { out += s.slice(m.index + m[0].length); i++; }
    else if (next >= '0' && next <= '9') {
      let group = next.charCodeAt(0) - 48, used = 1;
      if (i + 2 < t.length && t[i + 2] >= '0' && t[i + 2] <= '9') {
        const two = group * 10 + (t.charCodeAt(i + 2) - 48);
        if (two < pairs) { group = two; used = 2; }
      }
      if (group === 0 || group >= pairs) { out += '$'; continue; }
      if (m[group] !== undefined) out += m[group];
      i += used;
    } else out += '$';
  }
  return out;
}
function replaceRe(re, s, repl) {
  const fn = typeof repl === 'function';
  const text = fn ? null : String(repl);
  let out = '', pos = 0;
  while (fn ? pos < s.length : pos <= s.length) {
    const m = execAt(re, s, pos);
    if (!m) break;
    out += s.slice(pos, m.index);
    if (fn) {
      const args = Array.from(m, (g) => (g === undefined ? '' : g));
      out += String(repl(...args, m.index, s));
    } else {
      out += expand(text, s, m);
    }
    pos = m.index + m[0].length;
    if (m[0].length === 0 && re.systemGlobal) {
      const next = stepPast(s, pos);
      if (pos < s.length) out += s.slice(pos, next);
      pos = next;
    }
    if (!re.systemGlobal) break;
  }
  if (pos < s.length) out += s.slice(pos);
  return out;
}
// Split by a pattern: an empty match is a one-character step, and ends the
// splitting unless the pattern's source is empty.
function splitRe(re, s, limit) {
  const out = [];
  let pos = 0;
  for (;;) {
    const m = pos <= s.length ? execAt(re, s, pos) : null;
    if (!m) break;
    let first = m.index, end = m.index + m[0].length;
    if (m[0].length === 0) {
      const step = stepPast(s, pos);
      if (re.systemSource.length !== 0) break;
      first = end = step;
    }
    if (end > s.length) { pos = end; break; }
    out.push(s.slice(pos, first));
    if (out.length >= limit) return out;
    for (let g = 1; g < m.length; g++) {
      out.push(m[g]);
      if (out.length >= limit) return out;
    }
    pos = end;
  }
  if (out.length < limit && pos <= s.length) out.push(s.slice(pos));
  return out;
}

// ---- String methods by this system's rules ----
function toInteger(d) { return Number.isNaN(d) ? 0 : Math.trunc(d); }
function fromEnd(d, n) { return d < 0 ? Math.max(0, n + d) : Math.min(d, n); }
function str(v) { return String(v); }
function splitLimit(v) { return v === undefined || v === null ? 0xffffffff : (Number(v) >>> 0); }

const methods = {
  indexOf: (s, a = 'undefined', i = 0) => s.indexOf(str(a), i),
  // A negative position finds nothing (the standard searches from 0).
  lastIndexOf: (s, a = 'undefined', i = 0x7fffffff) => {
    i = Number(i);
    if (i <= -1) return -1;
    return s.lastIndexOf(str(a), Number.isNaN(i) || i >= s.length ? s.length : Math.trunc(i));
  },
  charAt: (s, i = 0) => s.charAt(Number(i)),
  charCodeAt: (s, i = 0) => s.charCodeAt(Number(i)),
  slice: (s, a = 0, b = 0x7fffffff) => s.slice(Number(a), Number(b)),
  substring: (s, a = 0, b = 0x7fffffff) => s.substring(Number(a), Number(b)),
  // A negative length counts from the end (the standard gives "").
  substr: (s, a = 0, len = 0x7fffffff) => {
    const n = s.length;
    const start = fromEnd(toInteger(Number(a)), n);
    len = toInteger(Number(len));
    const end = len === 0x7fffffff ? n : fromEnd(start + len, n);
    return s.substring(start, Math.max(end, start));
  },
  concat: (s, ...args) => s.concat(...args.map(str)),
  startsWith: (s, a) => (a === null || a === undefined ? false : s.startsWith(str(a))),
  endsWith: (s, a) => (a === null || a === undefined ? false : s.endsWith(str(a))),
  toUpperCase: (s) => s.toUpperCase(),
  toLowerCase: (s) => s.toLowerCase(),
  // Raw code-unit differences, not a collation.
  localeCompare: (s, o) => {
    o = str(o);
    const d = Math.min(s.length, o.length);
    for (let i = 0; i < d; i++) if (s.charCodeAt(i) !== o.charCodeAt(i)) return s.charCodeAt(i) - o.charCodeAt(i);
    return s.length === o.length ? 0 : s.length < o.length ? -1 : 1;
  },
  match: (s, p) => match(isRegExp(p) ? p : makeRegExp(str(p), ''), s),
  search: (s, p) => search(isRegExp(p) ? p : makeRegExp(str(p), ''), s),
  // A text pattern replaces its first occurrence, the replacement as it is.
  replace: (s, p, r) => {
    if (isRegExp(p)) return replaceRe(p, s, r);
    p = str(p);
    const i = s.indexOf(p);
    if (i < 0) return s;
    const text = typeof r === 'function' ? String(r(p, i, s)) : str(r);
    return s.slice(0, i) + text + s.slice(i + p.length);
  },
  split: (s, d, limit) => {
    limit = splitLimit(limit);
    if (limit === 0) return [];
    if (s.length === 0) return [s];
    if (isRegExp(d)) return splitRe(d, s, limit);
    return s.split(str(d), limit);
  },
};

// ---- cases ----
const greek = 'αβγ ΑΒΓ';
const mixed = 'aé😀b€c';
const S = [
  // method, subject, arguments (codes)
  ['indexOf', 'banana', ['sna']], ['indexOf', 'banana', ['sna', 'n2']], ['indexOf', 'banana', ['sna', 'n-5']],
  ['indexOf', 'banana', ['sna', 'nNaN']], ['indexOf', 'abc', ['s', 'n99']], ['indexOf', 'abc', []],
  ['indexOf', 'xundefinedx', []], ['indexOf', mixed, ['sb']], ['indexOf', 'abc', ['sc', 'n2.9']],
  ['lastIndexOf', 'banana', ['sa']], ['lastIndexOf', 'banana', ['sa', 'n4']], ['lastIndexOf', 'banana', ['sa', 'n-1']],
  ['lastIndexOf', 'banana', ['sa', 'nNaN']], ['lastIndexOf', 'abc', ['s', 'n-1']], ['lastIndexOf', 'abc', ['s', 'n1']],
  ['lastIndexOf', 'banana', ['sa', 'n0']], ['lastIndexOf', 'banana', ['sb', 'n0']],
  ['charAt', 'abc', []], ['charAt', 'abc', ['n1']], ['charAt', 'abc', ['n-0.5']], ['charAt', 'abc', ['n-1']],
  ['charAt', 'abc', ['n3']], ['charAt', 'abc', ['nNaN']], ['charAt', mixed, ['n1']], ['charAt', mixed, ['n2']],
  ['charAt', mixed, ['n5']],
  ['charCodeAt', 'abc', ['n1']], ['charCodeAt', '', []], ['charCodeAt', 'abc', ['n-1']], ['charCodeAt', 'abc', ['n3']],
  ['charCodeAt', mixed, ['n2']], ['charCodeAt', mixed, ['n3']], ['charCodeAt', 'abc', ['nNaN']],
  ['slice', 'abcdef', ['n1', 'n4']], ['slice', 'abcdef', ['n-2']], ['slice', 'abcdef', ['n-4', 'n-1']],
  ['slice', 'abcdef', ['n4', 'n1']], ['slice', 'abcdef', ['nNaN', 'n2']], ['slice', 'abcdef', ['n2', 'nInfinity']],
  ['slice', mixed, ['n1', 'n4']],
  ['substring', 'abcdef', ['n5', 'n2']], ['substring', 'abcdef', ['n2', 'n5']], ['substring', 'abcdef', ['n-3', 'n2']],
  ['substring', 'abcdef', ['nNaN', 'n3']], ['substring', 'abcdef', ['n1']], ['substring', 'abcdef', ['n2', 'n99']],
  ['substr', 'abcdef', ['n1', 'n-3']], ['substr', 'abcdef', ['n1', 'n2']], ['substr', 'abcdef', ['n-3']],
  ['substr', 'abcdef', ['n-3', 'n2']], ['substr', 'abcdef', ['n2', 'n99']], ['substr', 'abcdef', ['n2', 'nNaN']],
  ['substr', 'abcdef', ['n9', 'n2']], ['substr', 'abcdef', ['n2', 'n-9']],
  ['concat', 'a', ['z', 'n1']], ['concat', 'a', []], ['concat', '', ['sx', 'u']],
  ['startsWith', 'abc', ['sab']], ['startsWith', 'abc', ['sbc']], ['startsWith', 'abc', ['sabcd']],
  ['startsWith', 'abc', ['s']], ['endsWith', 'abc', ['sbc']], ['endsWith', 'abc', ['sab']], ['endsWith', 'abc', ['s']],
  ['toUpperCase', 'abc xyz', []], ['toUpperCase', greek, []], ['toLowerCase', greek, []], ['toUpperCase', 'àéîõü', []],
  ['toLowerCase', 'ÀÉÎÕÜ Жук', []], ['toUpperCase', 'жук', []], ['toUpperCase', mixed, []],
  ['localeCompare', 'b', ['sa']], ['localeCompare', 'z', ['sa']], ['localeCompare', 'ab', ['sabc']],
  ['localeCompare', 'abc', ['sab']], ['localeCompare', 'abc', ['sabc']], ['localeCompare', 'abc', ['sabd']],
  ['localeCompare', '1', ['n1']],
  // text patterns
  ['replace', 'banana', ['sa', 's$&']], ['replace', 'banana', ['sx', 'sy']], ['replace', 'banana', ['sna', 'F']],
  ['replace', mixed, ['s😀', 's:)']], ['replace', 'a.b.c', ['s.', 's-']],
  ['split', 'a,b,', ['s,']], ['split', '', ['s,']], ['split', 'a,b,c', ['s,', 'n2']], ['split', 'a,b,c', ['s,', 'n3000000000']],
  ['split', 'a,b,c', ['s,', 'z']], ['split', 'a,b,c', ['s,', 'n-1']], ['split', 'abc', ['s']], ['split', 'abc', ['s', 'n2']],
  ['split', 'a,b', []], ['split', 'a,b', ['s,', 'n0']], ['split', 'a::b::', ['s::']], ['split', mixed, ['s']],
  ['match', 'abcabc', ['sb']], ['match', 'a.c', ['s.']], ['search', 'abc', ['sc']], ['search', 'abc', ['sx']],
  // pattern operations
  ['match', 'abcabc', ['rg/b']], ['match', 'abcabc', ['r/(b)(c)']], ['match', 'abcabc', ['rg/x*']],
  ['match', 'a1b22c333', ['rg/[0-9]+']], ['match', mixed, ['rg/.']], ['match', 'ABC abc', ['rgi/b']],
  ['match', 'one\ntwo', ['rgm/^\\S+$']], ['match', 'a\nb', ['rs/a.b']], ['match', 'a\nb', ['r/a.b']],
  ['search', mixed, ['r/€']], ['search', mixed, ['r/😀']], ['search', 'abc', ['r/x']], ['search', 'aXbX', ['rg/X']],
  ['replace', 'banana', ['rg/a', 'so']], ['replace', 'banana', ['r/a', 'so']], ['replace', 'abc', ['rg/', 's-']],
  ['replace', mixed, ['rg/', 's|']], ['replace', 'john smith', ['r/(\\S+)\\s(\\S+)', 's$2, $1']],
  ['replace', 'abc', ['r/(b)', 's$1$2']], ['replace', 'abc', ['r/(b)', 's[$0]']], ['replace', 'abc', ['r/(b)', 's$$']],
  ['replace', 'abc', ['r/b', "s<$`|$&|$'>"]], ['replace', 'abcdefghijk', ['r/(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)', 's$10$11$1']],
  ['replace', 'abc', ['r/(a)', 's$10']], ['replace', 'abc', ['r/(x)?b', 's[$1]']], ['replace', 'abc', ['r/b', 's$']],
  ['replace', 'abc', ['r/b', 's$z']], ['replace', mixed, ['rg/[é€]', 'F']], ['replace', 'a1b2', ['rg/([a-z])(\\d)', 'F']],
  ['replace', 'a-b', ['r/(x)?-', 'F']], ['replace', 'aaa', ['rg/a*', 's<$&>']], ['replace', '', ['rg/', 'sX']],
  ['replace', '', ['rg/', 'F']], ['replace', 'x€y', ['rg/(?:)', 's.']],
  ['split', 'a1b2c3', ['r/\\d']], ['split', 'a1b2c3', ['r/(\\d)']], ['split', 'a1b2c3', ['r/(\\d)', 'n3']],
  ['split', 'abc', ['r/']], ['split', mixed, ['r/']], ['split', 'abc', ['r/x*']], ['split', 'a, b ,c', ['r/\\s*,\\s*']],
  ['split', 'a1b', ['r/(x)?1']], ['split', 'abc', ['r/c']], ['split', 'abc', ['r/a']], ['split', 'aXbXc', ['rg/X', 'n2']],
];

// exec: source, flags, subject, lastIndex before
const E = [
  ['b', 'g', 'abcabc', 0], ['b', 'g', 'abcabc', 2], ['b', 'g', 'abcabc', 5], ['b', 'g', 'abcabc', 7],
  ['b', 'g', 'abcabc', -1], ['b', '', 'abcabc', 4], ['(a)|(b)', '', 'b', 0], ['(\\d+)-(\\d+)', '', 'x 12-345 y', 0],
  ['€', 'g', mixed, 0], ['c', 'g', mixed, 2], ['c', 'g', mixed, 3], ['.', 'g', mixed, 2], ['.', 'g', mixed, 3],
  ['x*', 'g', 'abc', 3], ['x*', 'g', 'abc', 4], ['x*', 'g', mixed, 6], ['x*', 'g', mixed, 7], ['x*', 'g', mixed, 8], ['x*', 'g', mixed, 12], ['^b', 'm', 'a\nb', 0],
  ['B', 'i', 'abc', 0], ['(?:)', '', '', 0],
];

const lines = [];
lines.push('// Generated by gen_string_fixtures.js with node ' + process.version + '; do not edit.');
lines.push('// {method, subject, argument codes (nullptr when absent), expected description}');
function cstr(s) {
  // UTF-8 bytes; non-ASCII and specials as three-digit octal escapes.
  const bytes = Buffer.from(s, 'utf8');
  let out = '"';
  for (const b of bytes) {
    if (b === 0x22 || b === 0x5c) out += '\\' + String.fromCharCode(b);
    else if (b < 0x20 || b > 0x7e || b === 0x3f) out += '\\' + b.toString(8).padStart(3, '0');
    else out += String.fromCharCode(b);
  }
  return out + '"';
}
lines.push('static const StringCase kStringCases[] = {');
for (const [method, subject, args] of S) {
  const decoded = args.map(decode);
  const result = methods[method](subject, ...decoded);
  const codes = [0, 1, 2].map((i) => (i < args.length ? cstr(args[i]) : 'nullptr'));
  lines.push(`    {${cstr(method)}, ${cstr(subject)}, ${codes.join(', ')}, ${cstr(describe(result))}},`);
}
lines.push('};');
lines.push('');
lines.push('// {source, flags, subject, lastIndex before, expected description with the lastIndex after}');
lines.push('static const ExecCase kExecCases[] = {');
for (const [source, flags, subject, last] of E) {
  const re = makeRegExp(source, flags);
  re.systemLastIndex = last;
  const result = exec(re, subject);
  const text = describe(result) + ' lastIndex=' + re.systemLastIndex;
  lines.push(`    {${cstr(source)}, ${cstr(flags)}, ${cstr(subject)}, ${last}, ${cstr(text)}},`);
}
lines.push('};');
process.stdout.write(lines.join('\n') + '\n');

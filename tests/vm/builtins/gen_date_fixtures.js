// Writes date_fixtures.inc: expected Date values computed by node under
// fixed process time zones. Run from this directory:
//   node gen_date_fixtures.js > date_fixtures.inc
// The script runs itself once per zone with TZ set, so node's own zone
// support does the calendar and daylight-saving arithmetic.
'use strict';
const { execFileSync } = require('child_process');

const ZONES = ['UTC', 'America/New_York', 'Europe/Berlin', 'Australia/Lord_Howe'];
const MS_DAY = 86400000;
const CYCLE_MS = 146097 * MS_DAY;  // 400 Gregorian years

// Time values whose calendar fields are checked (UTC and local).
const INSTANTS = [
  0, -1, 1, 951782400000, 951868799999, -2208988800000, 4102444800000, 8.64e15, -8.64e15, 1e12, -1e12,
  1234567890123, -62135596800000, 253402300799999, 1700000000000, 1710054000000, 1710055800000, 1711846800000,
  1711848600000, 1730613600000, 1730617200000, 1712419200000, 1696089600000, 2000000000000, 4000000000000,
  -777777777777, 86399999, 86400000, -86400000, -86400001, 1e15, -1e15,
];

// Local calendar fields composed into time values (year, month, date, h, min, s, ms).
const LOCAL_FIELDS = [
  [2000, 0, 1, 0, 0, 0, 0], [1999, 11, 31, 23, 59, 59, 999], [2024, 2, 10, 2, 30, 0, 0], [2024, 2, 10, 3, 30, 0, 0],
  [2024, 10, 3, 1, 30, 0, 0], [2024, 2, 31, 2, 30, 0, 0], [2024, 9, 27, 2, 30, 0, 0], [2024, 3, 7, 1, 45, 0, 0],
  [2024, 9, 6, 2, 15, 0, 0], [2024, 6, 15, 12, 0, 0, 0], [2024, 0, 15, 12, 0, 0, 0], [2000, 13, 1, 0, 0, 0, 0],
  [2000, -1, 1, 0, 0, 0, 0], [2000, 0, 32, 24, 0, 0, 0], [1985, 5, 1, 8, 0, 0, 0], [2030, 3, 1, 10, 11, 12, 13],
  [2100, 1, 28, 0, 0, 0, 0], [99, 0, 1, 0, 0, 0, 0], [2000, 0, 1, 1.9, -1.5, 0, 0],
];

// UTC compositions (Date.UTC arithmetic without the final clip).
const UTC_FIELDS = [
  [2000, 0, 1, 0, 0, 0, 0], [99, 0, 1, 0, 0, 0, 0], [100, 0, 1, 0, 0, 0, 0], [-1, 0, 1, 0, 0, 0, 0],
  [2000, 13, 1, 0, 0, 0, 0], [2000, -1, 1, 0, 0, 0, 0], [300000, 0, 1, 0, 0, 0, 0], [-300000, 5, 9, 1, 2, 3, 4],
  [1970, 0, 1, 0, 0, 0, -1], [2000, 1, 29, 25, 61, 61, 1001], [1900, 1, 29, 0, 0, 0, 0], [2100, 1, 29, 0, 0, 0, 0],
  [2000, 0, 1, 0.9, 0, 0, 0.5], [275760, 8, 13, 0, 0, 0, 0], [-271821, 3, 20, 0, 0, 0, 0],
];

// Texts parsed by this system's parser, with the fields its rules pick out
// (the parser is this system's own and differs from node's: two-digit
// years after two slashes stay in the 1900s, "(PST)", ISO forms and full
// month names fail). node computes the time value of those fields.
//   null: NaN;  {local: fields}  or  {utc: fields, offset: minutes to add}
const PARSE = [
  ['Jan 2 2000', { local: [2000, 0, 2, 0, 0, 0] }],
  ['Jan 2 2000 UTC', { utc: [2000, 0, 2, 0, 0, 0], offset: 0 }],
  ['Jan 2 2000 GMT+0000', { utc: [2000, 0, 2, 0, 0, 0], offset: 0 }],
  ['Jan 2 2000 GMT', { local: [2000, 0, 2, 0, 0, 0] }],
  ['Sun Jan 2 10:20:30 GMT-0800 2000', { utc: [2000, 0, 2, 10, 20, 30], offset: 480 }],
  ['Sun Jan 2 10:20:30 GMT+8 2000', { utc: [2000, 0, 2, 10, 20, 30], offset: -480 }],
  ['1/2/2000', { local: [2000, 0, 2, 0, 0, 0] }],
  ['1/2/99', { local: [1999, 0, 2, 0, 0, 0] }],
  ['12/31/69', { local: [1969, 11, 31, 0, 0, 0] }],
  ['12/31/70', { local: [1970, 11, 31, 0, 0, 0] }],
  ['1/2/03', { local: [1903, 0, 2, 0, 0, 0] }],
  ['Jan 1 2000 12:30 PM', { local: [2000, 0, 1, 12, 30, 0] }],
  ['Jan 1 2000 12:30 AM', { local: [2000, 0, 1, 0, 30, 0] }],
  ['Jan 1 2000 1:05:09 PM', { local: [2000, 0, 1, 13, 5, 9] }],
  ['12:30 PM Jan 1 2000', null],
  ['PM Jan 1 2000 12:30', null],
  ['January 1 2000', null],
  ['2000-01-01', null],
  ['1.5.2000', null],
  ['Jan 1 2000 (PST)', null],
  ['Jan 1 2000 UTC+0100', { utc: [2000, 0, 1, 0, 0, 0], offset: -60 }],
  ['Jan 1 2000 GMT+0100 GMT+0200', null],
  ['', null],
  ['   ', null],
  ['13/1/2000', { local: [2000, 12, 1, 0, 0, 0] }],
  ['Jan 32 2000 24:00', { local: [2000, 0, 32, 24, 0, 0] }],
  ['Tue Mar 10 2024 02:30:00', { local: [2024, 2, 10, 2, 30, 0] }],
  ['Sun Nov 3 2024 01:30:00', { local: [2024, 10, 3, 1, 30, 0] }],
  ['jan 1 2000', null],
  ['Jan 1 2000 Foo', null],
  ['Jan 1 2000 12:30 XM', null],
  ['Jan 1 1960', { local: [1960, 0, 1, 0, 0, 0] }],
  ['Thu Jan 1 00:00:00 1970 UTC', { utc: [1970, 0, 1, 0, 0, 0], offset: 0 }],
  ['Jan 1 2000 10:00 GMT-0530', { utc: [2000, 0, 1, 10, 0, 0], offset: 330 }],
  ['Jan 1 2000 25:00', { local: [2000, 0, 1, 25, 0, 0] }],
  ['Jan 1 2000 13:00 PM', null],
  ['1/2', null],
];

// Date.UTC without the clip: whole 400-year cycles are moved out of node's range.
function utcUnclipped(f, rawYear) {
  let y = f[0];
  if (y < 100 && !rawYear) y += 1900;
  let cycles = 0;
  while (y > 200000) { y -= 400; cycles++; }
  while (y < -200000) { y += 400; cycles--; }
  const shift = Math.trunc((y - 2000) / 400);
  y -= shift * 400;
  cycles += shift;
  const d = new Date(0);
  d.setUTCFullYear(y, f[1], f[2]);
  d.setUTCHours(f[3], f[4], f[5], f[6]);
  return d.getTime() + cycles * CYCLE_MS;
}

function localFields(d) {
  return [d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds(), d.getMilliseconds()];
}

// Local fields to a time value. Where local clocks repeat a reading (the end
// of daylight saving) this system takes the standard-time reading, the
// later instant; node takes the earlier one.
function localUnclipped(f) {
  let y = f[0];
  if (y < 100) y += 1900;
  const d = new Date(2000, 0, 1);
  d.setFullYear(y, f[1], f[2]);
  d.setHours(f[3], f[4], f[5], f[6] || 0);
  let t = d.getTime();
  const want = localFields(d).join();
  for (const step of [1800000, 3600000]) {
    const later = new Date(t + step);
    if (localFields(later).join() === want) t = later.getTime();
  }
  return t;
}

// The zone's offset east of UTC at `t` in ms, to the second (getTimezoneOffset
// rounds local mean time to whole minutes).
function zoneMs(t) {
  const d = new Date(t);
  return utcUnclipped([d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds(),
    d.getMilliseconds()], true) - t;
}

// This system keeps the zone's present standard offset for every date (the
// C library supplies only whether, and by how much, daylight saving is in
// force); before 1982 some of these zones had other standard offsets.
function systemLocal(f) {
  const t = localUnclipped(f);
  const y = new Date(t).getFullYear();
  if (y >= 1982) return t;
  const standardThen = Math.min(zoneMs(Date.UTC(y, 0, 1)), zoneMs(Date.UTC(y, 6, 1)));
  const dst = zoneMs(t) - standardThen;
  const standardNow = Math.min(zoneMs(Date.UTC(2024, 0, 1)), zoneMs(Date.UTC(2024, 6, 1)));
  return utcUnclipped(f) - (standardNow + dst);
}

function zoneRun() {
  const out = { instants: [], local: [], parse: [] };
  for (const t of INSTANTS) {
    const d = new Date(t);
    out.instants.push({
      t,
      utc: [d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), d.getUTCDay(), d.getUTCHours(), d.getUTCMinutes(),
        d.getUTCSeconds(), d.getUTCMilliseconds()],
      loc: [d.getFullYear(), d.getMonth(), d.getDate(), d.getDay(), d.getHours(), d.getMinutes(), d.getSeconds(),
        d.getMilliseconds()],
      tzo: d.getTimezoneOffset(),
      zoneMs: zoneMs(t),
    });
  }
  for (const f of LOCAL_FIELDS) out.local.push({ f, t: systemLocal(f) });
  for (const [text, e] of PARSE) {
    let t = NaN;
    if (e && e.local) t = systemLocal(e.local.concat([0]));
    if (e && e.utc) t = utcUnclipped(e.utc.concat([0])) + e.offset * 60000;
    out.parse.push({ text, t });
  }
  return out;
}

if (process.argv[2] === '--zone') {
  process.stdout.write(JSON.stringify(zoneRun()));
  process.exit(0);
}

const num = (x) => (Number.isNaN(x) ? 'NAN' : Number.isInteger(x) ? `${x}.0` : `${x}`);
const MONTHS = 'JanFebMarAprMayJunJulAugSepOctNovDec';
const DAYS = 'SunMonTueWedThuFriSat';
const two = (n) => String(n).padStart(2, '0');
// The seven text forms as this system prints them (node's forms differ).
function texts(i) {
  if (i.t !== i.t) return Array(7).fill('Invalid Date');
  const [y, mo, da, wd, h, mi, s] = i.loc;
  const [uy, umo, uda, uwd, uh, umi, us] = i.utc;
  const o = -i.tzo;
  const sign = o < 0 ? '-' : '+';
  const ao = Math.abs(o);
  const off = ao <= 1440 ? two(Math.floor(ao / 60)) + two(ao % 60) : '0000';
  const h12 = h % 12 === 0 ? 12 : h % 12;
  const ap = h < 12 ? 'A' : 'P';
  const W = DAYS.substr(wd * 3, 3), M = MONTHS.substr(mo * 3, 3);
  return [
    `${W} ${M} ${da} ${two(h)}:${two(mi)}:${two(s)} GMT${sign}${off} ${y}`,
    `${W} ${M} ${da} ${y}`,
    `${two(h)}:${two(mi)}:${two(s)} GMT${sign}${off}`,
    `${W} ${M} ${da} ${y} ${two(h12)}:${two(mi)}:${two(s)} ${ap}M`,
    `${W} ${M} ${da} ${y}`,
    `${two(h12)}:${two(mi)}:${two(s)} ${ap}M`,
    `${DAYS.substr(uwd * 3, 3)} ${MONTHS.substr(umo * 3, 3)} ${uda} ${two(uh)}:${two(umi)}:${two(us)} ${uy} UTC`,
  ];
}

const lines = [];
const w = (s) => lines.push(s);
w('// Generated by gen_date_fixtures.js (node ' + process.version + '); do not edit.');
w('// clang-format off');
w('struct UtcComposeCase { double f[7]; double t; };');
w('static const UtcComposeCase kUtcCompose[] = {');
for (const f of UTC_FIELDS) w(`  {{${f.map(num).join(', ')}}, ${num(utcUnclipped(f))}},`);
w('};');
// Local fields are compared from 1982 on only: before that some of these
// zones had other standard offsets (or local mean time), while this system
// keeps the zone's present standard offset for every date, as the language
// standard of its time did. The zone database's own offsets (zoneMs) are
// compared for every instant.
w('struct InstantCase { double t; int32_t utc[8]; bool hasLocal; int32_t loc[8]; double tzo; double zoneMs;');
w('  const char* text[7]; };');
w('struct LocalComposeCase { double f[7]; double t; };');
w('struct ParseCase { const char* text; double t; };');
w('struct ZoneFixture { const char* zone; const InstantCase* instants; size_t instantCount;');
w('  const LocalComposeCase* local; size_t localCount; const ParseCase* parse; size_t parseCount; };');
ZONES.forEach((zone, z) => {
  const r = JSON.parse(execFileSync(process.execPath, [__filename, '--zone'], { env: { ...process.env, TZ: zone } }));
  w(`static const InstantCase kInstants${z}[] = {  // ${zone}`);
  for (const i of r.instants) {
    const tx = texts(i).map((s) => JSON.stringify(s)).join(', ');
    const hasLocal = i.t >= 378691200000;
    const zoneMs = i.zoneMs;
    w(`  {${num(i.t)}, {${i.utc.join(', ')}}, ${hasLocal}, {${i.loc.join(', ')}}, ${num(i.tzo)}, ${num(zoneMs)},`);
    w(`   {${tx}}},`);
  }
  w('};');
  w(`static const LocalComposeCase kLocal${z}[] = {`);
  for (const c of r.local) w(`  {{${c.f.map(num).join(', ')}}, ${num(c.t)}},`);
  w('};');
  w(`static const ParseCase kParse${z}[] = {`);
  for (const c of r.parse) w(`  {${JSON.stringify(c.text)}, ${num(c.t === null ? NaN : c.t)}},`);
  w('};');
});
w('static const ZoneFixture kZones[] = {');
ZONES.forEach((zone, z) => {
  w(`  {"${zone}", kInstants${z}, std::size(kInstants${z}), kLocal${z}, std::size(kLocal${z}), kParse${z}, std::size(kParse${z})},`);
});
w('};');
w('// clang-format on');
process.stdout.write(lines.join('\n') + '\n');

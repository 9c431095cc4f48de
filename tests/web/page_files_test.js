#!/usr/bin/env node
// The page's storage layer (src/host/web/page_files.js) under Node: names, a place for every
// file that never takes a different one's, a link's file checked as the program's loader checks
// it (held against grvtool info over a table of damaged files), links both ways.
//
//   node page_files_test.js GRVTOOL SCRATCH_DIR
'use strict';

const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const test = require('node:test');
const files = require('../../src/host/web/page_files.js');

const grvtool = process.argv[2];
const scratch = fs.mkdtempSync(path.join(process.argv[3] || '/tmp', 'page-files-'));

// A folder in memory, as the page's is to these functions.
function folder(initial = {}) {
  const m = new Map(Object.entries(initial).map(([k, v]) => [k, Uint8Array.from(v)]));
  return {
    map: m,
    list: () => Array.from(m.keys()),
    read: (n) => m.get(n),
    write: (n, b) => m.set(n, Uint8Array.from(b)),
  };
}

function builtin(name) {
  const out = path.join(scratch, name + '.grv');
  execFileSync(grvtool, ['builtin', name, out]);
  return new Uint8Array(fs.readFileSync(out));
}

// grvtool info's verdict on `bytes`: null when it loads, else the loader's reason.
function loaderFault(bytes) {
  const f = path.join(scratch, 'probe.grv');
  fs.writeFileSync(f, bytes);
  try {
    execFileSync(grvtool, ['info', f], { stdio: ['ignore', 'ignore', 'pipe'] });
    return null;
  } catch (e) {
    const m = /not loaded: (.*)/.exec(String(e.stderr));
    return m ? m[1].trim() : String(e.stderr).trim();
  }
}

test('DOS names: letters and digits, at most 8, of drum and kit files only', () => {
  const table = [
    ['My Beat (2).grv', 'MYBEAT2.GRV'], ['rock.GRV', 'ROCK.GRV'], ['a-b_c.grv', 'A-B_C.GRV'],
    ['verylongname.grv', 'VERYLONG.GRV'], ['../../etc/passwd.grv', 'PASSWD.GRV'],
    ['C:\\DOS\\x.grv', 'X.GRV'], ['my kit.kit', 'MYKIT.KIT'], ['notes.txt', null],
    ['(( )).grv', null], ['grv', null], ['.grv', null],
  ];
  for (const [given, want] of table) assert.strictEqual(files.dosName(given), want, given);
  assert.strictEqual(files.dosStem('../../AUTOEXEC'), 'AUTOEXEC');
  assert.strictEqual(files.dosStem('a/b\\c:d'), 'D');
});

test('a different file under a taken name is kept beside it, never over it', () => {
  const f = folder({ 'MYBEAT.GRV': [1, 2, 3] });
  const p = files.putIn(f, 'MYBEAT.GRV', Uint8Array.from([9, 9]));
  assert.deepStrictEqual([p.action, p.name], ['renamed', 'MYBEAT1.GRV']);
  assert.deepStrictEqual(Array.from(f.read('MYBEAT.GRV')), [1, 2, 3]);
  assert.deepStrictEqual(Array.from(f.read('MYBEAT1.GRV')), [9, 9]);
  assert.match(files.said(p), /MYBEAT1\.GRV.*both are kept/);
  // The same bytes again, under either name: nothing to do, nothing written.
  const again = files.putIn(f, 'MYBEAT.GRV', Uint8Array.from([9, 9]));
  assert.deepStrictEqual([again.action, again.name], ['same', 'MYBEAT1.GRV']);
  assert.strictEqual(files.putIn(f, 'MYBEAT.GRV', Uint8Array.from([1, 2, 3])).action, 'same');
  assert.strictEqual(f.map.size, 2);
});

test('a batch mapping to one name keeps every file, numbered in order', () => {
  const f = folder();
  const got = [];
  for (let i = 0; i < 12; i++) got.push(files.putIn(f, 'ABCDEFGH.GRV', Uint8Array.of(i)).name);
  assert.deepStrictEqual(got, [
    'ABCDEFGH.GRV', 'ABCDEFG1.GRV', 'ABCDEFG2.GRV', 'ABCDEFG3.GRV', 'ABCDEFG4.GRV',
    'ABCDEFG5.GRV', 'ABCDEFG6.GRV', 'ABCDEFG7.GRV', 'ABCDEFG8.GRV', 'ABCDEFG9.GRV',
    'ABCDEF10.GRV', 'ABCDEF11.GRV',
  ]);
  for (let i = 0; i < 12; i++) assert.deepStrictEqual(Array.from(f.read(got[i])), [i]);
  // Names differing only in case are the same name to DOS.
  const g = folder({ 'rock.grv': [1] });
  assert.strictEqual(files.putIn(g, 'ROCK.GRV', Uint8Array.of(2)).name, 'ROCK1.GRV');
  assert.deepStrictEqual(Array.from(g.read('rock.grv')), [1]);
});

test('a link\'s file is checked as the program\'s loader checks it', () => {
  const good = builtin('default');
  const intro = builtin('intro');
  const set16 = (b, at, v) => {
    b[at] = v & 0xff;
    b[at + 1] = (v >> 8) & 0xff;
  };
  const firstHit = 94 + 50;
  const damaged = {
    'the default program': (b) => b,
    'the intro': () => intro.slice(),
    'short header': (b) => b.slice(0, 60),
    'signature': (b) => { b[0] = 0x41; return b; },
    'version 2': (b) => { set16(b, 6, 2); return b; },
    '41 patterns': (b) => { set16(b, 48, 41); return b; },
    '176 song lines': (b) => { set16(b, 50, 176); return b; },
    'negative song lines': (b) => { set16(b, 50, -1); return b; },
    'ends in pattern 3': (b) => b.slice(0, 94 + 3 * 56 + 20),
    'size above 440': (b) => { set16(b, 94, 441); return b; },
    'size below 56': (b) => { set16(b, 94, 40); return b; },
    'size against hit count': (b) => { set16(b, 94 + 28, 2); return b; },
    'resolution': (b) => { set16(b, 94 + 24, 5); return b; },
    'no end marker': (b) => { b[firstHit] = 3; return b; },
    'tempo far out (mended)': (b) => { set16(b, 52, 999); return b; },
    'trailing bytes': (b) => Uint8Array.from([...b, 1, 2, 3]),
    'empty': () => new Uint8Array(0),
  };
  // Patterns with hits in the intro: an early end, a hit out of the pattern, out of order.
  const introPattern = (() => {
    let at = 94;
    for (let p = 0; p < 40; p++) {
      const size = intro[at] | (intro[at + 1] << 8);
      const hits = intro[at + 28];
      if (hits >= 4) return at;
      at += size;
    }
    throw new Error('no pattern with hits in the intro');
  })();
  const hit = (i) => introPattern + 50 + 6 * i;
  damaged['hit list ends early'] = () => { const b = intro.slice(); b[hit(1)] = 127; return b; };
  damaged['hit outside'] = () => { const b = intro.slice(); b[hit(1)] = 40; return b; };
  damaged['hits out of order'] = () => {
    const b = intro.slice();
    b.copyWithin(hit(0), hit(2), hit(2) + 6);
    return b;
  };
  damaged['song plays pattern 45'] = (b) => {
    const s = builtin('intro');
    // The song follows the patterns: find it by walking them.
    let at = 94;
    for (let p = 0; p < 40; p++) at += s[at] | (s[at + 1] << 8);
    s[at] = 0;
    s[at + 1] = 45;
    return s;
  };
  for (const [what, make] of Object.entries(damaged)) {
    const bytes = make(good.slice());
    const want = loaderFault(bytes);
    const got = files.drumFileFault(bytes);
    if (want === null) assert.strictEqual(got, null, what);
    else assert.ok(got !== null && got.includes(want.replace(/^not a drum file.*/, 'not a drum')),
                   what + ': the loader says "' + want + '", the page "' + got + '"');
  }
});

test('a link holds the file and gives it back; a damaged one is refused with why', async () => {
  const good = builtin('default');
  const fragment = await files.linkFragment('MYBEAT.GRV', good);
  assert.match(fragment, /^name=MYBEAT&grv=[A-Za-z0-9_-]+$/);
  const back = await files.readFragment('#' + fragment);
  assert.strictEqual(back.name, 'MYBEAT.GRV');
  assert.deepStrictEqual(Buffer.from(back.bytes), Buffer.from(good));
  // The name is only ever a DOS name in the folder.
  const data = fragment.slice(fragment.indexOf('grv='));
  assert.strictEqual((await files.readFragment('name=..%2F..%2Fevil%20one&' + data)).name,
                     'EVILONE.GRV');
  assert.strictEqual((await files.readFragment('name=%2F%2F&' + data)).name, 'SHARED.GRV');
  assert.strictEqual(await files.readFragment('name=X'), null);
  const refused = {
    'grv=***': /not base64url/,
    'grv=': /not base64url/,
    'grv=AAAAAAAA': /does not unpack|no sound drum file/,
    ['grv=' + data.slice(4, 40)]: /does not unpack/,
  };
  const text = await files.linkFragment('T', new TextEncoder().encode('hello, not a drum file'));
  refused[text] = /no sound drum file: not a drum file/;
  const huge = await files.linkFragment('H', new Uint8Array(200000));
  refused[huge] = /more than any drum file/;
  for (const [frag, why] of Object.entries(refused)) {
    const r = await files.readFragment(frag);
    assert.ok(r && r.why, frag);
    assert.match(r.why, why, frag);
  }
});

test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

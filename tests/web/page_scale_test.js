#!/usr/bin/env node
// The page's scaler (src/host/web/page_scale.js) under Node: the picture's size for a box, and
// every screen column and row the same share of the view, so no character is drawn uneven.
'use strict';

const assert = require('assert');
const test = require('node:test');
const scale = require('../../src/host/web/page_scale.js');

const W = 640, H = 350;

test('whole-number scales near 4:3 when they fit, else the largest 4:3', () => {
  const table = [
    // box, then the picture: w, h, kx, ky
    [[790, 613], [790, 593, 0, 0]],      // 1024 x 640 with the controls beside it
    [[1966, 1473], [1920, 1400, 3, 4]],  // three across, four down
    [[1300, 1060], [1280, 1050, 2, 3]],
    [[1400, 1060], [1280, 1050, 2, 3]],  // 4:3 would be 1400 wide: whole blocks still win
    [[1900, 1040], [1387, 1040, 0, 0]],  // no whole blocks near 4:3 fit
    [[608, 360], [480, 360, 0, 0]],      // a phone held sideways
    [[0, 0], [1, 1, 0, 0]],
  ];
  for (const [[bw, bh], want] of table) {
    const p = scale.plan(bw, bh);
    assert.deepStrictEqual([p.w, p.h, p.kx, p.ky], want, bw + ' x ' + bh);
    assert.ok(p.w <= Math.max(bw, 1) && p.h <= Math.max(bh, 1));
  }
});

test('every screen column and row covers the same share of the view, none more, none less', () => {
  for (const [n, sizes] of [[W, [480, 640, 700, 790, 1046, 1280, 1413, 1920]],
                            [H, [360, 593, 700, 785, 1050, 1400]]]) {
    for (const m of sizes) {
      const t = scale.taps(n, m);
      const share = new Float64Array(n);
      for (let j = 0; j < m; j++) {
        let sum = 0;
        for (let k = t.first[j]; k < t.first[j] + t.count[j]; k++) {
          share[t.index[k]] += t.weight[k] / scale.ONE;
          sum += t.weight[k];
        }
        assert.strictEqual(sum, scale.ONE, 'view pixel ' + j + ' of ' + m);
      }
      // Nearest neighbour would give some columns floor(m / n) and others one more.
      for (let i = 0; i < n; i++) {
        assert.ok(Math.abs(share[i] - m / n) < 0.02,
                  n + ' -> ' + m + ': pixel ' + i + ' covers ' + share[i] + ', not ' + m / n);
      }
    }
  }
});

test('each view pixel\'s shares are its overlaps, rounded down, the rest to the first largest', () => {
  // [screen pixel, share] for the first view pixels. 3 -> 5 by hand: view pixel 1 is two thirds
  // screen pixel 0 and one third pixel 1, 170 + 85, one short, given to the 170.
  const table = [
    [3, 5, [[[0, 256]], [[0, 171], [1, 85]], [[1, 256]], [[1, 85], [2, 171]]]],
    [5, 3, [[[0, 154], [1, 102]], [[1, 51], [2, 154], [3, 51]], [[3, 102], [4, 154]]]],
    [640, 1046, [[[0, 256]], [[0, 163], [1, 93]], [[1, 256]], [[1, 68], [2, 188]]]],
  ];
  for (const [n, m, want] of table) {
    const t = scale.taps(n, m);
    const got = want.map((_, j) => {
      const e = [];
      for (let k = t.first[j]; k < t.first[j] + t.count[j]; k++) e.push([t.index[k], t.weight[k]]);
      return e;
    });
    assert.deepStrictEqual(got, want, n + ' -> ' + m);
  }
});

// A screen of 8 x 8 cells, each a pattern of on and off pixels like a character's.
function glyphs() {
  const src = new Uint8Array(W * H * 4);
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const on = ((x * 7 + y * 3) ^ (x >> 3) * 5 ^ (y >> 3)) % 3 === 0;
      const at = (y * W + x) * 4;
      src[at] = src[at + 1] = src[at + 2] = on ? 255 : 0;
      src[at + 3] = 255;
    }
  }
  return src;
}

test('at whole-number scales each screen pixel is a block of its own colour, exactly', () => {
  const src = glyphs();
  const s = scale.scaler(3 * W, 4 * H);
  const dst = new Uint8Array(s.w * s.h * 4);
  s.draw(src, dst, 0, 0, W, H);
  for (let y = 0; y < s.h; y++) {
    for (let x = 0; x < s.w; x++) {
      const a = (Math.floor(y / 4) * W + Math.floor(x / 3)) * 4;
      assert.strictEqual(dst[(y * s.w + x) * 4], src[a], x + ', ' + y);
    }
  }
});

test('at other scales every column of a character keeps its weight across the view', () => {
  const src = glyphs();
  for (const [w, h] of [[790, 593], [1046, 785], [480, 360]]) {
    const s = scale.scaler(w, h);
    const dst = new Uint8Array(w * h * 4);
    s.draw(src, dst, 0, 0, W, H);
    // The light of the whole picture, column by column, is the screen's scaled by the same
    // factor everywhere: summed over each 8-pixel cell column, within a pixel's rounding.
    const k = (w / W) * (h / H);
    for (let cell = 0; cell < W / 8; cell++) {
      let want = 0, got = 0;
      for (let y = 0; y < H; y++) {
        for (let x = 8 * cell; x < 8 * cell + 8; x++) want += src[(y * W + x) * 4];
      }
      const x0 = Math.round((8 * cell * w) / W), x1 = Math.round((8 * (cell + 1) * w) / W);
      for (let y = 0; y < h; y++) for (let x = x0; x < x1; x++) got += dst[(y * w + x) * 4];
      assert.ok(Math.abs(got - want * k) <= 255 * h * 0.6,
                w + ' x ' + h + ', cell ' + cell + ': ' + got + ' against ' + want * k);
    }
  }
});

test('redrawing only the rows that changed gives the whole picture drawn again', () => {
  const a = glyphs(), b = a.slice();
  for (let x = 100; x < 300; x++) for (let y = 120; y < 131; y++) b[(y * W + x) * 4 + 1] = 77;
  for (let x = 600; x < 603; x++) b[(300 * W + x) * 4] = 9;
  assert.deepStrictEqual(scale.changed(a, b),
                         [{ x0: 100, y0: 120, x1: 300, y1: 131 },
                          { x0: 600, y0: 300, x1: 603, y1: 301 }]);
  assert.deepStrictEqual(scale.changed(a, a.slice()), []);
  const s = scale.scaler(790, 593);
  const part = new Uint8Array(790 * 593 * 4), whole = new Uint8Array(790 * 593 * 4);
  s.draw(a, part, 0, 0, W, H);
  for (const r of scale.changed(a, b)) s.draw(b, part, r.x0, r.y0, r.x1, r.y1);
  s.draw(b, whole, 0, 0, W, H);
  assert.ok(Buffer.from(part).equals(Buffer.from(whole)));
});

// The view as the weights define it, pixel by pixel: each screen row's taps across, then the
// view row's taps down, rounded once at the end.
function byTheWeights(src, w, h) {
  const tx = scale.taps(W, w), ty = scale.taps(H, h), ONE = scale.ONE;
  const dst = new Uint8Array(w * h * 4);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      for (let c = 0; c < 3; c++) {
        let sum = (ONE * ONE) / 2;
        for (let l = ty.first[y]; l < ty.first[y] + ty.count[y]; l++) {
          let row = 0;
          for (let k = tx.first[x]; k < tx.first[x] + tx.count[x]; k++) {
            row += src[(ty.index[l] * W + tx.index[k]) * 4 + c] * tx.weight[k];
          }
          sum += row * ty.weight[l];
        }
        dst[(y * w + x) * 4 + c] = sum >>> 16;
      }
      dst[(y * w + x) * 4 + 3] = 255;
    }
  }
  return dst;
}

// A screen of random colours (from a fixed seed), on whole words or one byte off them.
function noise(seed, offset) {
  const src = new Uint8Array(new ArrayBuffer(W * H * 4 + 4), offset, W * H * 4);
  let s = seed;
  for (let i = 0; i < src.length; i++) {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    src[i] = i % 4 === 3 ? 255 : s >>> 24;
  }
  return src;
}

test('the view is the weights\' sum exactly, whole pixels at a time or byte by byte', () => {
  // Views larger than the screen (two screen pixels at most to a view pixel), a whole scale,
  // and views smaller than it.
  for (const [w, h] of [[1046, 785], [790, 593], [700, 360], [1280, 1050], [480, 360],
                        [300, 200]]) {
    const want = byTheWeights(noise(w * h, 0), w, h);
    for (const [srcOff, dstOff] of [[0, 0], [1, 0], [0, 1]]) {
      const s = scale.scaler(w, h);
      const dst = new Uint8Array(new ArrayBuffer(w * h * 4 + 4), dstOff, w * h * 4);
      s.draw(noise(w * h, srcOff), dst, 0, 0, W, H);
      assert.ok(Buffer.from(dst).equals(Buffer.from(want)),
                w + ' x ' + h + ' from offset ' + srcOff + ' to offset ' + dstOff);
    }
  }
});

test('a part redrawn after a whole drawing of the other kind is still the whole picture', () => {
  const w = 1046, h = 785;
  const a = noise(1, 0), b = a.slice();
  for (let x = 200; x < 260; x++) for (let y = 40; y < 47; y++) b[(y * W + x) * 4 + 2] ^= 0x5a;
  const want = byTheWeights(b, w, h);
  for (const [first, then] of [[0, 1], [1, 0]]) {
    // The whole picture one way, then the part that changed the other way.
    const s = scale.scaler(w, h);
    const dst = new Uint8Array(w * h * 4);
    const at = (pic, off) => {
      const c = new Uint8Array(new ArrayBuffer(pic.length + 4), off, pic.length);
      c.set(pic);
      return c;
    };
    s.draw(at(a, first), dst, 0, 0, W, H);
    for (const r of scale.changed(a, b)) s.draw(at(b, then), dst, r.x0, r.y0, r.x1, r.y1);
    assert.ok(Buffer.from(dst).equals(Buffer.from(want)), first + ' then ' + then);
  }
});

test('rows the same as the row above, copied, give the weights\' sum too, whole and in parts', () => {
  // Bands of equal rows (blank, a repeated line of noise, a line of glyphs), as a screen of boxes
  // and text has them; then parts changed inside a band, across a band's edge and row by row.
  const src = glyphs(), noisy = noise(7, 0);
  const band = (y0, y1, from) => {
    for (let y = y0; y < y1; y++) src.copyWithin(y * W * 4, from * W * 4, (from + 1) * W * 4);
  };
  band(0, 40, 0);
  src.set(noisy.subarray(100 * W * 4, 101 * W * 4), 100 * W * 4);
  band(101, 180, 100);
  band(200, 350, 199);
  const changes = [
    (b) => { for (let x = 30; x < 90; x++) b[(150 * W + x) * 4] ^= 0xff; },           // inside
    (b) => { for (let y = 178; y < 183; y++) b[(y * W + 5) * 4 + 1] = 9; },           // an edge
    (b) => { for (let x = 0; x < W; x++) b[(300 * W + x) * 4 + 2] = (x * 3) & 255; },  // a row
  ];
  for (const [w, h] of [[1046, 785], [790, 593], [1280, 1050]]) {
    const s = scale.scaler(w, h);
    const dst = new Uint8Array(w * h * 4);
    let now = src.slice();
    s.draw(now, dst, 0, 0, W, H);
    assert.ok(Buffer.from(dst).equals(Buffer.from(byTheWeights(now, w, h))), w + ' x ' + h);
    for (const [k, change] of changes.entries()) {
      const next = now.slice();
      change(next);
      for (const r of scale.changed(now, next)) s.draw(next, dst, r.x0, r.y0, r.x1, r.y1);
      now = next;
      assert.ok(Buffer.from(dst).equals(Buffer.from(byTheWeights(now, w, h))),
                w + ' x ' + h + ', change ' + k);
    }
  }
});

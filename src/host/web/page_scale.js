// The picture's size on the page and the scaler that draws it there. Whole-number scales across
// and down (each screen pixel a block of kx x ky) when one fits near 4:3; else the largest 4:3,
// where every screen pixel covers the same share of the view (area weighted): no column or row
// is doubled or dropped, so every 8 x 8 character keeps its shape, its edges at most one view
// pixel soft. Plain functions, so they run under Node as in the page.
'use strict';

(function (root, make) {
  if (typeof module === 'object' && module.exports) module.exports = make();
  else root.GrovikScale = make();
})(typeof self !== 'undefined' ? self : this, function () {
  const W = 640, H = 350;
  const ASPECT = 4 / 3, ASPECT_SLACK = 0.1;  // whole-number scales within 10 % of 4:3
  const WHOLE_AT_LEAST = 0.8;  // of the 4:3 width, or the picture would be needlessly small
  const ONE = 256;             // the weights' fixed point

  // The picture's size in device pixels for a box of bw x bh: {w, h, kx, ky} (kx, ky 0 when
  // the scale is not whole).
  function plan(bw, bh) {
    bw = Math.max(1, Math.floor(bw));
    bh = Math.max(1, Math.floor(bh));
    let w = bw, h = Math.round((bw * 3) / 4);
    if (h > bh) {
      h = bh;
      w = Math.round((bh * 4) / 3);
    }
    let best = null;
    for (let kx = 1; kx * W <= bw; kx++) {
      for (let ky = 1; ky * H <= bh; ky++) {
        const a = (kx * W) / (ky * H);
        if (Math.abs(a / ASPECT - 1) > ASPECT_SLACK) continue;
        if (!best || kx * ky > best.kx * best.ky) best = { kx: kx, ky: ky };
      }
    }
    if (best && best.kx * W >= WHOLE_AT_LEAST * w) {
      return { w: best.kx * W, h: best.ky * H, kx: best.kx, ky: best.ky };
    }
    return { w: Math.max(w, 1), h: Math.max(h, 1), kx: 0, ky: 0 };
  }

  // For each of m view pixels along an axis of n screen pixels: the screen pixels it covers and
  // the share of each (weights summing to ONE), by the overlap of the two.
  function taps(n, m) {
    const first = new Int32Array(m), count = new Int32Array(m);
    const list = [];
    for (let j = 0; j < m; j++) {
      // View pixel j covers [j, j + 1) * n / m of the screen, in whole numbers over m.
      const a = j * n, b = (j + 1) * n;
      const i0 = Math.floor(a / m), i1 = Math.ceil(b / m);
      first[j] = list.length;
      let given = 0;
      const here = [];
      for (let i = i0; i < i1; i++) {
        const overlap = Math.min(b, (i + 1) * m) - Math.max(a, i * m);
        here.push([i, overlap]);
      }
      // Shares rounded so that they sum to ONE exactly, the rest to the largest.
      let largest = 0;
      for (let k = 0; k < here.length; k++) {
        here[k][1] = Math.floor((here[k][1] * ONE) / n);
        given += here[k][1];
        if (here[k][1] > here[largest][1]) largest = k;
      }
      here[largest][1] += ONE - given;
      for (const t of here) list.push(t);
      count[j] = here.length;
    }
    const index = new Int32Array(list.length), weight = new Int32Array(list.length);
    list.forEach((t, k) => {
      index[k] = t[0];
      weight[k] = t[1];
    });
    return { first: first, count: count, index: index, weight: weight };
  }

  // The view pixels each screen pixel reaches along an axis: [from[i], to[i]).
  function reach(t, n, m) {
    const from = new Int32Array(n).fill(m), to = new Int32Array(n).fill(0);
    for (let j = 0; j < m; j++) {
      for (let k = t.first[j]; k < t.first[j] + t.count[j]; k++) {
        const i = t.index[k];
        from[i] = Math.min(from[i], j);
        to[i] = Math.max(to[i], j + 1);
      }
    }
    return { from: from, to: to };
  }

  // A scaler from the 640 x 350 screen (RGBA bytes) to a w x h view (RGBA bytes). `draw` redoes
  // only what the screen's rectangle [x0, x1) x [y0, y1) reaches, and returns the view's
  // rectangle it redid ({x, y, w, h}).
  function scaler(w, h) {
    const tx = taps(W, w), ty = taps(H, h);
    const rx = reach(tx, W, w), ry = reach(ty, H, h);
    const across = new Uint16Array(H * w * 3);  // each screen row scaled across, x ONE
    function draw(src, dst, x0, y0, x1, y1) {
      x0 = Math.max(0, x0 | 0);
      y0 = Math.max(0, y0 | 0);
      x1 = Math.min(W, x1 | 0);
      y1 = Math.min(H, y1 | 0);
      if (x0 >= x1 || y0 >= y1) return { x: 0, y: 0, w: 0, h: 0 };
      const vx0 = rx.from[x0], vx1 = rx.to[x1 - 1];
      const vy0 = ry.from[y0], vy1 = ry.to[y1 - 1];
      // The view columns redone take screen columns beyond the rectangle too: those rows of
      // the screen are scaled across over every column the view columns reach.
      for (let r = y0; r < y1; r++) {
        const s = r * W * 4, o = r * w * 3;
        for (let x = vx0; x < vx1; x++) {
          let red = 0, green = 0, blue = 0;
          const end = tx.first[x] + tx.count[x];
          for (let k = tx.first[x]; k < end; k++) {
            const p = s + tx.index[k] * 4, g = tx.weight[k];
            red += src[p] * g;
            green += src[p + 1] * g;
            blue += src[p + 2] * g;
          }
          across[o + 3 * x] = red;
          across[o + 3 * x + 1] = green;
          across[o + 3 * x + 2] = blue;
        }
      }
      const half = (ONE * ONE) / 2;
      for (let y = vy0; y < vy1; y++) {
        const end = ty.first[y] + ty.count[y], o = y * w * 4;
        for (let x = vx0; x < vx1; x++) {
          let red = half, green = half, blue = half;
          for (let k = ty.first[y]; k < end; k++) {
            const p = ty.index[k] * w * 3 + 3 * x, g = ty.weight[k];
            red += across[p] * g;
            green += across[p + 1] * g;
            blue += across[p + 2] * g;
          }
          dst[o + 4 * x] = red >>> 16;
          dst[o + 4 * x + 1] = green >>> 16;
          dst[o + 4 * x + 2] = blue >>> 16;
          dst[o + 4 * x + 3] = 255;
        }
      }
      return { x: vx0, y: vy0, w: vx1 - vx0, h: vy1 - vy0 };
    }
    return { w: w, h: h, draw: draw, across: tx, down: ty };
  }

  // Where two pictures (RGBA bytes) differ, as rectangles [x0, x1) x [y0, y1) of the screen:
  // one for each run of changed rows, as wide as the changes in it. All of it when `a` is none.
  function changed(a, b) {
    if (!a || a.length !== b.length) return [{ x0: 0, y0: 0, x1: W, y1: H }];
    const a32 = new Uint32Array(a.buffer, a.byteOffset, a.length >> 2);
    const b32 = new Uint32Array(b.buffer, b.byteOffset, b.length >> 2);
    const rects = [];
    let run = null;
    for (let r = 0; r < H; r++) {
      const s = r * W;
      let first = -1, last = -1;
      for (let x = 0; x < W; x++) {
        if (a32[s + x] !== b32[s + x]) {
          first = x;
          break;
        }
      }
      if (first >= 0) {
        for (let x = W - 1; x >= first; x--) {
          if (a32[s + x] !== b32[s + x]) {
            last = x;
            break;
          }
        }
      }
      if (first < 0) {
        run = null;
        continue;
      }
      if (!run) {
        run = { x0: first, y0: r, x1: last + 1, y1: r + 1 };
        rects.push(run);
      } else {
        run.x0 = Math.min(run.x0, first);
        run.x1 = Math.max(run.x1, last + 1);
        run.y1 = r + 1;
      }
    }
    return rects;
  }

  // The screen rows in which two pictures differ: [from, to), empty when none.
  function changedRows(a, b) {
    const rects = changed(a, b);
    if (!rects.length) return { from: 0, to: 0 };
    return { from: rects[0].y0, to: rects[rects.length - 1].y1 };
  }

  return { W, H, ONE, plan, taps, scaler, changed, changedRows };
});

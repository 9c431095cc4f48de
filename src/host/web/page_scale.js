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
    const most = m * (Math.ceil(n / m) + 1);
    const index = new Int32Array(most), weight = new Int32Array(most);
    let at = 0;
    for (let j = 0; j < m; j++) {
      // View pixel j covers [j, j + 1) * n / m of the screen, in whole numbers over m.
      const a = j * n, b = (j + 1) * n;
      const i0 = Math.floor(a / m), i1 = Math.ceil(b / m);
      first[j] = at;
      // Shares rounded so that they sum to ONE exactly, the rest to the (first) largest.
      let given = 0, largest = at;
      for (let i = i0; i < i1; i++, at++) {
        const overlap = Math.min(b, (i + 1) * m) - Math.max(a, i * m);
        index[at] = i;
        weight[at] = Math.floor((overlap * ONE) / n);
        given += weight[at];
        if (weight[at] > weight[largest]) largest = at;
      }
      weight[largest] += ONE - given;
      count[j] = at - first[j];
    }
    return { first: first, count: count, index: index.slice(0, at), weight: weight.slice(0, at) };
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

  // An axis's taps as pairs, when no view pixel covers more than two screen pixels (a view at
  // least as large as the screen): each view pixel's first screen pixel and the two shares,
  // the second 0 for a view pixel inside one screen pixel. Null when some view pixel covers
  // more.
  function pairs(t, m) {
    const first = new Int32Array(m), a = new Int32Array(m), b = new Int32Array(m);
    for (let j = 0; j < m; j++) {
      const k = t.first[j];
      if (t.count[j] > 2) return null;
      first[j] = t.index[k];
      a[j] = t.weight[k];
      b[j] = t.count[j] === 2 ? t.weight[k + 1] : 0;
    }
    return { first: first, a: a, b: b };
  }

  const LITTLE = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
  // RGBA bytes as whole pixels, when they lie on whole words: R | G << 8 | B << 16 | A << 24.
  function words(bytes) {
    if (!LITTLE || bytes.byteOffset % 4 !== 0 || bytes.length % 4 !== 0) return null;
    return new Uint32Array(bytes.buffer, bytes.byteOffset, bytes.length >> 2);
  }

  // A scaler from the 640 x 350 screen (RGBA bytes) to a w x h view (RGBA bytes). `draw` redoes
  // only what the screen's rectangle [x0, x1) x [y0, y1) reaches, and returns the view's
  // rectangle it redid ({x, y, w, h}).
  function scaler(w, h) {
    const tx = taps(W, w), ty = taps(H, h);
    const rx = reach(tx, W, w), ry = reach(ty, H, h);
    const px = pairs(tx, w), py = pairs(ty, h);
    const half = (ONE * ONE) / 2;
    // Each screen row scaled across, x ONE: red and blue in the low and high halves of one
    // word (each at most 255 x ONE, so neither reaches into the other), green beside them.
    const redBlue = new Uint32Array(H * w), greens = new Uint16Array(H * w);
    let across = null;  // the same, three numbers to a pixel, for any scale
    let byWords = null;  // whether the last drawing kept the rows as words or as numbers

    // Up to two screen pixels for each view pixel, a whole pixel at a time. A row to a call: the
    // browser compiles a small function called often sooner than one long loop, and the first
    // picture is drawn by code just loaded.
    function acrossRow(src, s, o, vx0, vx1, first, wa, wb) {
      for (let x = vx0; x < vx1; x++) {
        const a = src[s + first[x]], ga = wa[x], gb = wb[x];
        if (gb === 0) {
          redBlue[o + x] = (a & 0xff00ff) << 8;
          greens[o + x] = a & 0xff00;
        } else {
          const b = src[s + first[x] + 1];
          redBlue[o + x] = Math.imul(a & 0xff00ff, ga) + Math.imul(b & 0xff00ff, gb);
          greens[o + x] = ((a >>> 8) & 0xff) * ga + ((b >>> 8) & 0xff) * gb;
        }
      }
    }
    // Screen rows are often the same as the row above (blank bands, the insides of boxes): such
    // a row is not scaled again but copied, and the view rows it makes alone are copies too.
    // like[r]: the first row of the run of equal rows r is in, for rows drawn this time.
    const like = new Int32Array(H);
    let likeFrom = 0, likeTo = 0;  // the rows like[] holds for
    function sameRow(src, s, t, c0, c1) {
      for (let c = c0; c < c1; c++) if (src[s + c] !== src[t + c]) return false;
      return true;
    }
    function pairsAcross(src, y0, y1, vx0, vx1) {
      // The screen columns the view columns take.
      const c0 = px.first[vx0], c1 = px.first[vx1 - 1] + (px.b[vx1 - 1] ? 2 : 1);
      for (let r = y0; r < y1; r++) {
        if (r > y0 && sameRow(src, r * W, (r - 1) * W, c0, c1)) {
          like[r] = like[r - 1];
          redBlue.copyWithin(r * w + vx0, (r - 1) * w + vx0, (r - 1) * w + vx1);
          greens.copyWithin(r * w + vx0, (r - 1) * w + vx0, (r - 1) * w + vx1);
          continue;
        }
        like[r] = r;
        acrossRow(src, r * W, r * w, vx0, vx1, px.first, px.a, px.b);
      }
      likeFrom = y0;
      likeTo = y1;
    }
    // A view row inside one screen row, and one across two.
    function oneRow(dst, o, pa, vx0, vx1) {
      for (let x = vx0; x < vx1; x++) {
        const rb = redBlue[pa + x];
        dst[o + x] = (((rb & 0xffff) + 128) >>> 8) | (((greens[pa + x] + 128) >>> 8) << 8) |
                     (((rb >>> 16) + 128) >>> 8) << 16 | 0xff000000;
      }
    }
    function twoRows(dst, o, pa, pb, ga, gb, vx0, vx1) {
      for (let x = vx0; x < vx1; x++) {
        const a = redBlue[pa + x], b = redBlue[pb + x];
        const red = (half + (a & 0xffff) * ga + (b & 0xffff) * gb) >>> 16;
        const gr = (half + greens[pa + x] * ga + greens[pb + x] * gb) >>> 16;
        const blue = (half + (a >>> 16) * ga + (b >>> 16) * gb) >>> 16;
        dst[o + x] = red | (gr << 8) | (blue << 16) | 0xff000000;
      }
    }
    function pairsDown(dst, vy0, vy1, vx0, vx1) {
      // The run of equal screen rows the view row above came from alone, and that view row.
      let lastRun = -1, last = -1;
      const drawn = (i) => i >= likeFrom && i < likeTo;
      for (let y = vy0; y < vy1; y++) {
        const o = y * w, r = py.first[y], ga = py.a[y], gb = py.b[y];
        // A view row across two equal screen rows is the one row's alone.
        const run = drawn(r) && (gb === 0 || (drawn(r + 1) && like[r + 1] === like[r])) ? like[r]
                                                                                          : -1;
        if (run >= 0 && run === lastRun) {
          // From the same screen rows as the view row above: the same pixels.
          dst.copyWithin(o + vx0, last * w + vx0, last * w + vx1);
          continue;
        }
        const pa = r * w;
        if (gb === 0 || run >= 0) {
          oneRow(dst, o, pa, vx0, vx1);
        } else {
          twoRows(dst, o, pa, pa + w, ga, gb, vx0, vx1);
        }
        lastRun = run;
        last = y;
      }
    }

    // Any number of screen pixels for each view pixel (a view smaller than the screen), or
    // pictures not on whole words: a byte at a time.
    function anyAcross(src, y0, y1, vx0, vx1) {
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
    }
    function anyDown(dst, vy0, vy1, vx0, vx1) {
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
    }

    function draw(src, dst, x0, y0, x1, y1) {
      const s32 = px && py ? words(src) : null, d32 = s32 ? words(dst) : null;
      if (byWords !== null && byWords !== !!d32) {
        // The rows kept from the last drawing are of the other kind: the whole screen again.
        x0 = y0 = 0;
        x1 = W;
        y1 = H;
      }
      byWords = !!d32;
      x0 = Math.max(0, x0 | 0);
      y0 = Math.max(0, y0 | 0);
      x1 = Math.min(W, x1 | 0);
      y1 = Math.min(H, y1 | 0);
      if (x0 >= x1 || y0 >= y1) return { x: 0, y: 0, w: 0, h: 0 };
      const vx0 = rx.from[x0], vx1 = rx.to[x1 - 1];
      const vy0 = ry.from[y0], vy1 = ry.to[y1 - 1];
      // The view columns redone take screen columns beyond the rectangle too: those rows of
      // the screen are scaled across over every column the view columns reach.
      if (d32) {
        pairsAcross(s32, y0, y1, vx0, vx1);
        pairsDown(d32, vy0, vy1, vx0, vx1);
      } else {
        if (!across) across = new Uint16Array(H * w * 3);
        anyAcross(src, y0, y1, vx0, vx1);
        anyDown(dst, vy0, vy1, vx0, vx1);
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

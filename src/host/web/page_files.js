// The page's side of C:\GROVIK: DOS names for files brought in from outside, a place for each
// that never takes a different file's, the drum file's own rules for a file that came by a link,
// and the link itself (the file compressed, in base64url). Plain functions on a folder of
// {list(), read(name), write(name, bytes)}, so they run under Node as in the page.
'use strict';

(function (root, make) {
  if (typeof module === 'object' && module.exports) module.exports = make();
  else root.GrovikFiles = make();
})(typeof self !== 'undefined' ? self : this, function () {
  const LARGEST_DRUM_FILE = 65536;  // more than any drum file holds
  const LARGEST_KIT_FILE = 4 << 20;  // a kit's instruments with room to spare
  const KINDS = { GRV: LARGEST_DRUM_FILE, KIT: LARGEST_KIT_FILE };

  // The stem of a DOS name: up to 8 capital letters, digits, _ or -, from whatever was given
  // (no folder, no drive, nothing the program's list could not show).
  function dosStem(text) {
    const base = String(text).split(/[\\/:]/).pop();
    return base.toUpperCase().replace(/[^A-Z0-9_-]/g, '').slice(0, 8);
  }

  // NAME.GRV or NAME.KIT for a file from the computer; null for another kind or no letters.
  function dosName(fileName) {
    const base = String(fileName).split(/[\\/]/).pop();
    const dot = base.lastIndexOf('.');
    if (dot < 0) return null;
    const ext = base.slice(dot + 1).toUpperCase();
    if (!KINDS[ext]) return null;
    const stem = dosStem(base.slice(0, dot));
    return stem ? stem + '.' + ext : null;
  }

  function largest(name) {
    return KINDS[name.slice(name.lastIndexOf('.') + 1)] || LARGEST_DRUM_FILE;
  }

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }

  // Where `bytes` go under `name` (a DOS name) in `folder`: the name itself when free; nowhere
  // when a file of that name already holds the same bytes; else the first free name with a
  // number (MYBEAT1.GRV, MYBEAT2.GRV, ... the stem cut so that the name stays 8.3). The folder's
  // names are compared without regard to case, as DOS does.
  function placeFor(folder, name, bytes) {
    const dot = name.lastIndexOf('.');
    const stem = name.slice(0, dot), ext = name.slice(dot);
    const taken = new Map();
    for (const n of folder.list()) taken.set(n.toUpperCase(), n);
    const held = taken.get(name.toUpperCase());
    if (held === undefined) return { name: name, action: 'new' };
    if (sameBytes(folder.read(held), bytes)) return { name: held, action: 'same' };
    for (let i = 1; i < 100000000; i++) {
      const digits = String(i);
      if (digits.length >= 8) break;
      const candidate = stem.slice(0, 8 - digits.length) + digits + ext;
      const there = taken.get(candidate);
      if (there === undefined) return { name: candidate, action: 'renamed', wanted: name };
      if (sameBytes(folder.read(there), bytes)) return { name: there, action: 'same' };
    }
    return { name: null, action: 'full', wanted: name };
  }

  // Puts `bytes` in under `name` or the place found for it; what happened, for the page's line.
  function putIn(folder, name, bytes) {
    const place = placeFor(folder, name, bytes);
    if (place.action === 'new' || place.action === 'renamed') folder.write(place.name, bytes);
    return place;
  }

  function said(place) {
    switch (place.action) {
      case 'new':
        return place.name + ' is in C:\\GROVIK';
      case 'same':
        return place.name + ' is already in C:\\GROVIK as it is: nothing to do';
      case 'renamed':
        return 'C:\\GROVIK already has a different ' + place.wanted + ', so this one is in as ' +
            place.name + ' and both are kept';
      default:
        return 'no free name for ' + place.wanted + ': not put in';
    }
  }

  // Why `bytes` are not a drum file the program would load, or null when they are: the checks
  // of the program's loader, record by record.
  function drumFileFault(bytes) {
    const HEAD = 94, PATTERN_HEAD = 50, HIT = 6, END = 127;
    const b = bytes;
    const u16 = (at) => b[at] | (b[at + 1] << 8);
    const s16 = (at) => (u16(at) << 16) >> 16;
    if (b.length < HEAD) return 'not a drum file (too short)';
    const sig = [0x47, 0x52, 0x56, 0x4b, 0x54, 0];  // "GRVKT" and its NUL
    for (let i = 0; i < 6; i++) if (b[i] !== sig[i]) return 'not a drum file';
    if (s16(6) !== 1) return 'not a drum file (version ' + s16(6) + ')';
    const patterns = s16(48), songLines = s16(50);
    if (patterns < 0 || patterns > 40) return 'not a drum file (' + patterns + ' patterns)';
    if (songLines < 0 || songLines > 175) return 'not a drum file (' + songLines + ' song lines)';
    let at = HEAD;
    for (let p = 0; p < patterns; p++) {
      if (at + 2 > b.length) return 'ends before pattern ' + p;
      const size = u16(at);
      if (size > 440) return 'pattern ' + p + ': stored size ' + size + ' beyond 440';
      if (size < PATTERN_HEAD + HIT) return 'pattern ' + p + ': too short for a pattern';
      if (at + size > b.length) return 'ends inside pattern ' + p;
      const hits = s16(at + 28), perBeat = s16(at + 24), dslice = s16(at + 26);
      if (hits < 1 || hits > 64) return 'pattern ' + p + ': hit count out of range';
      if (size !== PATTERN_HEAD + HIT * hits) {
        return 'pattern ' + p + ': size disagrees with its hit count';
      }
      if (perBeat < 2 || perBeat > 4 || dslice !== 4 * perBeat) {
        return 'pattern ' + p + ': resolution is not 8, 12 or 16 slices';
      }
      const hit = (i) => at + PATTERN_HEAD + HIT * i;
      if (b[hit(hits - 1)] !== END || b[hit(hits - 1) + 1] !== END) {
        return 'pattern ' + p + ': hit list has no end';
      }
      let sameFrom = 0;
      for (let i = 0; i < hits - 1; i++) {
        const h = hit(i), n = b[h], d = b[h + 1];
        if (n === END) return 'pattern ' + p + ': hit list ends early';
        if ((d !== 8 && d !== 12 && d !== 16) || n >= d) {
          return 'pattern ' + p + ': hit outside the pattern';
        }
        if (i === 0) continue;
        const q = hit(i - 1);
        const order = n * b[q + 1] - b[q] * d;
        if (order < 0) return 'pattern ' + p + ': hits out of order';
        if (order > 0) {
          sameFrom = i;
          continue;
        }
        for (let j = sameFrom; j < i; j++) {
          if (b[hit(j) + 2] === b[h + 2]) return 'pattern ' + p + ': one key twice at one place';
        }
      }
      at += size;
    }
    if (songLines > 0) {
      if (at + 2 * songLines > b.length) return 'ends inside the song';
      for (let i = 0; i < songLines; i++) {
        if (b[at + 2 * i] === 0 && b[at + 2 * i + 1] >= 40) {
          return 'song line ' + i + ' plays pattern ' + b[at + 2 * i + 1] +
              ', which does not exist';
        }
      }
    }
    return null;
  }

  // base64url without padding, both ways; null for text that is not it.
  function toBase64url(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }
  function fromBase64url(text) {
    if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) return null;
    const std = text.replace(/-/g, '+').replace(/_/g, '/');
    let s;
    try {
      s = atob(std + '='.repeat((4 - (std.length % 4)) % 4));
    } catch (e) {
      return null;
    }
    const out = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return out;
  }

  async function pipe(bytes, stream, most) {
    const writer = stream.writable.getWriter();
    writer.write(bytes).catch(() => {});
    writer.close().catch(() => {});
    const reader = stream.readable.getReader();
    const parts = [];
    let total = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.length;
      if (total > most) {
        reader.cancel().catch(() => {});
        throw new RangeError('more than ' + most + ' bytes');
      }
      parts.push(value);
    }
    const all = new Uint8Array(total);
    let at = 0;
    for (const p of parts) {
      all.set(p, at);
      at += p.length;
    }
    return all;
  }

  // The fragment of a link that holds a drum file: name=NAME&grv=DATA.
  async function linkFragment(name, bytes) {
    const packed = await pipe(bytes, new CompressionStream('deflate-raw'), Infinity);
    const stem = name.replace(/\.GRV$/i, '');
    return 'name=' + encodeURIComponent(stem) + '&grv=' + toBase64url(packed);
  }

  // What a link's fragment holds: {name, bytes} or {why} when it is damaged; null when it holds
  // no drum file at all.
  async function readFragment(fragment) {
    const text = String(fragment).replace(/^#/, '');
    if (!/(^|&)grv=/.test(text)) return null;
    const params = new URLSearchParams(text);
    const data = params.get('grv');
    let raw = params.get('name') || '';
    raw = raw.replace(/\.GRV$/i, '');
    const stem = dosStem(raw) || 'SHARED';
    const name = stem + '.GRV';
    const packed = fromBase64url(data);
    if (!packed || packed.length === 0) {
      return { name: name, why: 'the link is damaged: its data is not base64url' };
    }
    let bytes;
    try {
      bytes = await pipe(packed, new DecompressionStream('deflate-raw'), LARGEST_DRUM_FILE);
    } catch (e) {
      return {
        name: name,
        why: e instanceof RangeError ? 'the link holds more than any drum file'
                                     : 'the link is damaged: its data does not unpack',
      };
    }
    const fault = drumFileFault(bytes);
    if (fault) return { name: name, why: 'the link holds no sound drum file: ' + fault };
    return { name: name, bytes: bytes };
  }

  return {
    LARGEST_DRUM_FILE, LARGEST_KIT_FILE, dosStem, dosName, largest, placeFor, putIn, said,
    drumFileFault, toBase64url, fromBase64url, linkFragment, readFragment,
  };
});

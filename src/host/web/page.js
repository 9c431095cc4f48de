// GROVIK in a web page: the canvas the visual page is drawn on, the speakers (the Web Audio graph),
// the keyboard and pointer, and the folder of drum files kept in the browser's storage. The
// program's host calls the page object below (grovik_page.js); the page never calls into the
// program, it queues what the program will ask for.
//
// Opened as index.html?script=FILE the page runs the script (the scripted host's language) on the
// scripted host's clock instead of real time, and keeps what it drew and handed to the speakers
// for whoever looks (window.grovik).
'use strict';

(function () {
  const W = 640, H = 350;
  const RATE = 10000;           // frames a second from the card
  const FOLDER = '/GROVIK';     // C:\GROVIK, the program's current directory
  // How far behind the speakers' clock the frames are played: a chunk's 30 ms and a lead of 40.
  const LATENCY_S = 0.07;
  const HORIZON_S = 2;          // frames further ahead than this are not put in the graph
  const params = new URLSearchParams(location.search);
  const scripted = params.has('script');
  const el = (id) => document.getElementById(id);

  const canvas = el('screen');
  const ctx2d = canvas.getContext('2d');
  const image = ctx2d.createImageData(W, H);
  const consoleText = el('console');
  const soundLine = el('sound-line');
  const filesLine = el('files-line');
  const folderList = el('folder-list');

  // What the page shows to whoever drives it: its state, the shots and the frames handed over.
  const grovik = {
    state: 'loading',   // then 'running', 'ended'
    status: null,       // the program's exit status
    shots: [],          // {name, png} in the order the script took them
    console: '',
    // When the first pictures were shown, each with a hash of its pixels (FNV-1a of the RGBA
    // bytes, worked out when the page is idle: null until then), so a reader can tell which was
    // the first complete intro; and when what they do not need was started (settledMs: the
    // speakers' graph, the offline copy).
    timing: { firstPictureMs: null, pictures: 0, shown: [], turns: 0, settledMs: null },
    audio: { running: false, channels: 0, chunks: 0, buffers: 0, frames: 0, late: 0, ahead: 0,
             gaps: 0 },
    folder: { ready: false, error: null, syncs: 0, synced: true, files: [], putIn: 0 },
    refusals: [],       // uploads the page would not put in the folder
    touch: { taps: 0, longPresses: 0 },
  };
  window.grovik = grovik;

  // A file handed to the browser as a download; the address is kept a while for slow browsers.
  grovik.download = (bytes, name, type) => {
    const url = URL.createObjectURL(new Blob([bytes], { type: type }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  };

  // The picture: the program's canvas (640 x 350, read back by shots) lies, unseen, over the view
  // the person looks at, which the scaler draws at the size the space beside the controls has
  // (page_scale.js); the pointer and the keys go to the canvas on top.
  const view = el('view');
  const viewCtx = view.getContext('2d');
  const picture = el('picture');
  const scaled = { plan: null, scaler: null, image: null, last: null };
  grovik.view = { w: 0, h: 0, kx: 0, ky: 0, cssW: 0, cssH: 0 };
  function fit() {
    const box = el('screen-box');
    const dpr = window.devicePixelRatio || 1;
    const p = GrovikScale.plan(box.clientWidth * dpr, box.clientHeight * dpr);
    const cssW = p.w / dpr, cssH = p.h / dpr;
    // On whole device pixels of the window, so the view is shown one to one, never resampled.
    const at = box.getBoundingClientRect();
    const place = (start, room, size) => {
      const want = start + Math.max(0, (room - size) / 2);
      return Math.round(want * dpr) / dpr - start;
    };
    picture.style.left = place(at.left, box.clientWidth, cssW) + 'px';
    picture.style.top = place(at.top, box.clientHeight, cssH) + 'px';
    for (const c of [view, canvas]) {
      c.style.width = cssW + 'px';
      c.style.height = cssH + 'px';
    }
    grovik.view = { w: p.w, h: p.h, kx: p.kx, ky: p.ky, cssW: cssW, cssH: cssH };
    if (scaled.plan && scaled.plan.w === p.w && scaled.plan.h === p.h) return;
    scaled.plan = p;
    view.width = p.w;
    view.height = p.h;
    scaled.scaler = GrovikScale.scaler(p.w, p.h);
    scaled.image = viewCtx.createImageData(p.w, p.h);
    const whole = { x0: 0, y0: 0, x1: GrovikScale.W, y1: GrovikScale.H };
    if (scaled.last) drawView(scaled.last, [whole]);
  }
  function drawView(rgba, rects) {
    if (!scaled.scaler) return;
    for (const c of rects) {
      const r = scaled.scaler.draw(rgba, scaled.image.data, c.x0, c.y0, c.x1, c.y1);
      if (r.w > 0 && r.h > 0) viewCtx.putImageData(scaled.image, 0, 0, r.x, r.y, r.w, r.h);
    }
  }
  window.addEventListener('resize', fit);
  fit();
  // Until the program's first drawing the screen is blank, as a PC's is when it starts (the
  // host hands over no blank picture): black, the view by its background.
  ctx2d.fillStyle = '#000';
  ctx2d.fillRect(0, 0, W, H);

  // The console: what the program prints before and after graphics.
  function print(text) {
    grovik.console += text + '\n';
    consoleText.textContent = grovik.console;
  }

  // The speakers. Sound cannot start before the person at the page has done something, so until
  // then the speakers keep the page's clock and the frames go nowhere, as with no audio device.
  // Once the graph plays, the speakers keep its clock: the page's clock, fine-grained, pulled
  // gently towards the graph's (which moves in steps of its own buffers) so it never jumps.
  const audio = {
    ctx: null,
    mode: 'page',       // whose clock the speakers keep: the 'page' or the 'graph'
    offsetMs: 0,        // speakers' clock = performance.now() + this
    anchorMs: 0,        // the speakers' clock when the graph's output clock was anchorS
    anchorS: 0,
    pulledAt: 0,
    scriptAnchor: null, // a scripted run's first frame handed while sound runs, and when it played
    made: false,        // whether the graph has been made (or found missing)
    record: scripted || params.get('record') === '1' ? [] : null,
  };
  // Whether the speakers have played a frame yet, and the gaps counted until then.
  const heard = { started: false, before: 0 };
  const PULL_EVERY_MS = 100, PULL_MOST_MS = 0.5, PULL_JUMP_MS = 200;

  // The graph's clock as it leaves the speakers, and the page's clock at that moment.
  function outputStamp() {
    const ctx = audio.ctx;
    if (ctx.getOutputTimestamp) {
      const t = ctx.getOutputTimestamp();
      if (t && t.contextTime !== undefined && t.performanceTime > 0) return t;
    }
    return { contextTime: ctx.currentTime, performanceTime: performance.now() };
  }

  function speakersMs() {
    const now = performance.now();
    if (audio.mode === 'graph' && now - audio.pulledAt >= PULL_EVERY_MS) {
      audio.pulledAt = now;
      const t = outputStamp();
      const want = audio.anchorMs + (t.contextTime - audio.anchorS) * 1000 - t.performanceTime;
      const d = want - audio.offsetMs;
      audio.offsetMs += Math.abs(d) > PULL_JUMP_MS ? d : Math.max(-PULL_MOST_MS,
                                                                  Math.min(PULL_MOST_MS, d));
    }
    return now + audio.offsetMs;
  }

  function soundChanged() {
    const running = !!audio.ctx && audio.ctx.state === 'running';
    if (running && audio.mode === 'page') {
      const t = outputStamp();
      audio.mode = 'graph';
      audio.anchorS = t.contextTime;
      audio.anchorMs = t.performanceTime + audio.offsetMs;
      audio.pulledAt = performance.now();
    } else if (!running && audio.mode === 'graph') {
      audio.mode = 'page';
    }
    grovik.audio.running = running;
    if (running) grovik.audio.channels = audio.ctx.destination.maxChannelCount >= 2 ? 2 : 1;
    showSound();
  }

  function showSound() {
    if (!audio.ctx && audio.made) {
      soundLine.textContent = 'This browser has no Web Audio: the drum machine plays in silence.';
      return;
    }
    if (!grovik.audio.running) {
      soundLine.textContent = 'Sound starts with your first click or key.';
      soundLine.classList.remove('on');
      return;
    }
    const g = grovik.audio.gaps;
    soundLine.textContent = 'Sound on, ' + (grovik.audio.channels === 2 ? 'stereo' : 'mono') +
        ' output; ' + g + ' audio gap' + (g === 1 ? '' : 's') + '.';
    soundLine.classList.add('on');
  }

  // The graph is made once the intro is up (or at the first click or key, if that comes
  // first): making it can hold the page up for a tenth of a second while the browser starts its
  // audio, and nothing is heard before the first click or key anyway.
  function makeSound() {
    if (audio.made) return;
    audio.made = true;
    try {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (Context) {
        audio.ctx = new Context({ latencyHint: 'interactive' });
        audio.ctx.addEventListener('statechange', soundChanged);
      }
    } catch (e) {
      audio.ctx = null;
    }
    soundChanged();
  }
  showSound();

  function startSound() {
    makeSound();
    if (audio.ctx && audio.ctx.state !== 'running') audio.ctx.resume().then(soundChanged, () => {});
  }

  // Frames from the speakers' clock at `atMs` on, put in the graph at their moment.
  function hand(pairs, atMs) {
    const n = pairs.length / 2;
    if (audio.record) audio.record.push({ atMs: atMs, bytes: pairs.slice() });
    const ctx = audio.ctx;
    if (!ctx || ctx.state !== 'running' || n === 0) return;
    // Silence is what the speakers play with nothing in the graph: no buffer needed for it.
    if (silent(pairs)) {
      grovik.audio.chunks++;
      grovik.audio.frames += n;
      return;
    }
    let when;
    if (scripted) {
      // The script's clock is not the graph's: its frames play from when the first of them came.
      if (!audio.scriptAnchor) audio.scriptAnchor = { ms: atMs, s: ctx.currentTime + LATENCY_S };
      when = audio.scriptAnchor.s + (atMs - audio.scriptAnchor.ms) / 1000;
    } else {
      if (audio.mode !== 'graph') return;
      // The output clock runs behind the graph's by the graph's own latency.
      when = audio.anchorS + (atMs - audio.anchorMs) / 1000 + LATENCY_S +
          (ctx.baseLatency || 0) + (ctx.outputLatency || 0);
    }
    const now = ctx.currentTime, length = n / RATE;
    if (when + length <= now) {
      grovik.audio.late++;
      return;
    }
    if (when > now + HORIZON_S) {
      grovik.audio.ahead++;
      return;
    }
    const stereo = ctx.destination.maxChannelCount >= 2;
    const buffer = ctx.createBuffer(stereo ? 2 : 1, n, RATE);
    if (stereo) {
      const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
      for (let i = 0; i < n; i++) {
        left[i] = (pairs[2 * i] - 128) / 128;
        right[i] = (pairs[2 * i + 1] - 128) / 128;
      }
    } else {
      const both = buffer.getChannelData(0);
      for (let i = 0; i < n; i++) both[i] = (pairs[2 * i] + pairs[2 * i + 1] - 256) / 256;
    }
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(ctx.destination);
    if (when < now) {
      grovik.audio.late++;
      source.start(now, now - when);
    } else {
      source.start(when);
    }
    grovik.audio.chunks++;
    grovik.audio.buffers++;
    grovik.audio.frames += n;
    heard.started = true;
  }

  function silent(pairs) {
    for (let i = 0; i < pairs.length; i++) if (pairs[i] !== 128) return false;
    return true;
  }

  // Every frame handed over, in order, as stereo pairs (base64): what the speakers were given.
  // Frames the speakers passed over without being handed any (a page held up for longer than
  // the FIFO holds) are silence here, so each frame stays at its moment.
  grovik.handedAudio = function () {
    const r = audio.record || [];
    const parts = [];
    let frames = 0, nextMs = r.length ? r[0].atMs : 0;
    for (const c of r) {
      const skipped = Math.round((c.atMs - nextMs) * RATE / 1000);
      if (skipped > 0) {
        parts.push(new Uint8Array(2 * skipped).fill(128));
        frames += skipped;
      }
      parts.push(c.bytes);
      frames += c.bytes.length / 2;
      nextMs = c.atMs + (c.bytes.length / 2) * 1000 / RATE;
    }
    const all = new Uint8Array(2 * frames);
    let at = 0;
    for (const p of parts) {
      all.set(p, at);
      at += p.length;
    }
    let s = '';
    for (let i = 0; i < all.length; i += 0x8000) {
      s += String.fromCharCode.apply(null, all.subarray(i, i + 0x8000));
    }
    return { frames: frames, firstMs: r.length ? r[0].atMs : 0, base64: btoa(s) };
  };

  // The keyboard and pointer, queued for the program in the order they came; a program asleep
  // waiting for input is woken by it.
  const events = [];
  function queue(e) {
    events.push(e);
    wakeSleeper();
  }
  function shownSize() {
    const r = canvas.getBoundingClientRect();
    return { r: r, w: r.width, h: r.height };
  }
  function pointer(kind, e, detail) {
    const s = shownSize();
    queue({ kind: kind, x: e.clientX - s.r.left, y: e.clientY - s.r.top, w: s.w, h: s.h,
            detail: detail, key: '', code: '' });
  }
  // Where keys are the control's own: typing in a field, moving in a list.
  function typingInto(t) {
    return t && ((t.tagName === 'INPUT' && t.type !== 'file' && t.type !== 'button') ||
                 t.tagName === 'SELECT' || t.tagName === 'TEXTAREA');
  }
  // Keys the browser would take for itself that the drum machine uses.
  const KEPT = new Set(['Enter', 'Escape', 'Backspace', 'Tab', 'ArrowUp', 'ArrowDown', 'ArrowLeft',
                        'ArrowRight', 'Insert', 'Delete', 'Home', 'End', 'PageUp', 'PageDown',
                        'F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10', ' ']);
  window.addEventListener('keydown', (e) => {
    startSound();
    if (typingInto(e.target) || e.metaKey || grovik.state !== 'running') return;
    const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);
    queue({ kind: 1, x: 0, y: 0, w: 0, h: 0, detail: mods, key: e.key, code: e.code });
    // Ctrl-Q and Ctrl-X quit, Ctrl-Z and Ctrl-Y undo and redo: the browser's own meanings wait.
    const ctrl = e.ctrlKey && ['KeyQ', 'KeyX', 'KeyZ', 'KeyY'].includes(e.code);
    if (KEPT.has(e.key) || ctrl || (e.key.length === 1 && !e.ctrlKey && !e.altKey)) {
      e.preventDefault();
    }
    // A key on a button of the side is the program's, never the button's.
    if (e.target && e.target.tagName === 'BUTTON') e.preventDefault();
  });
  window.addEventListener('pointerdown', startSound);
  canvas.addEventListener('mousemove', (e) => pointer(2, e, 0));
  canvas.addEventListener('mousedown', (e) => {
    canvas.focus();
    pointer(3, e, e.button);
    e.preventDefault();
  });
  // A button let go outside the picture is let go all the same.
  window.addEventListener('mouseup', (e) => pointer(4, e, e.button));
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());
  touch();

  // Touch: a tap is a left click where it lifts, a long press a right click held until the
  // finger lifts; a finger that moves moves the pointer. The browser's own mouse events for a
  // touch are turned away, so nothing comes twice.
  function touch() {
    const LONG_PRESS_MS = 500;
    let finger = null;
    const LEFT = 0, RIGHT = 2;
    canvas.addEventListener('pointerdown', (e) => {
      if (e.pointerType !== 'touch' || finger) return;
      e.preventDefault();
      canvas.focus();
      pointer(2, e, 0);
      const f = { id: e.pointerId, long: false, timer: 0, last: e };
      f.timer = setTimeout(() => {
        f.long = true;
        pointer(3, f.last, RIGHT);
        grovik.touch.longPresses++;
      }, LONG_PRESS_MS);
      finger = f;
    });
    canvas.addEventListener('pointermove', (e) => {
      if (!finger || e.pointerId !== finger.id) return;
      finger.last = e;
      pointer(2, e, 0);
    });
    const lift = (e, cancelled) => {
      if (!finger || e.pointerId !== finger.id) return;
      clearTimeout(finger.timer);
      if (finger.long) {
        pointer(4, e, RIGHT);
      } else if (!cancelled) {
        pointer(3, e, LEFT);
        pointer(4, e, LEFT);
        grovik.touch.taps++;
      }
      finger = null;
    };
    canvas.addEventListener('pointerup', (e) => lift(e, false));
    canvas.addEventListener('pointercancel', (e) => lift(e, true));
  }

  // The program's wait for what comes next: a timer, cut short by input.
  let sleeper = null;
  function wakeSleeper() {
    const s = sleeper;
    if (!s) return;
    sleeper = null;
    clearTimeout(s.timer);
    s.wake();
  }
  function sleep(ms, wake) {
    grovik.timing.turns++;
    if (events.length) {
      waiting.push(wake);
      turns.port2.postMessage(0);
      return;
    }
    // A timer's delay is whole milliseconds, cut down: rounded up instead, so the program never
    // wakes just before what it waits for, to find it not yet due and wait again.
    sleeper = { wake: wake, timer: setTimeout(wakeSleeper, Math.max(0, Math.ceil(ms))) };
  }

  // A turn for the browser without the delay of a timer.
  const turns = new MessageChannel();
  const waiting = [];
  turns.port1.onmessage = () => {
    const wake = waiting.shift();
    if (wake) wake();
  };

  const KEPT_TIMES = 20;
  function fnv(bytes) {
    let h = 0x811c9dc5;
    for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 0x01000193);
    return h >>> 0;
  }
  // The picture, with the rectangles (flat x0, y0, x1, y1) where it differs from what the host
  // last showed; a shot's picture comes whole, and the host does not count it as shown.
  let hostsPicture = false;  // whether the canvas shows what the host last showed
  function show(rgba, changes, shot) {
    let rects = [];
    if (!changes || !hostsPicture || !scaled.last) {
      rects = GrovikScale.changed(scaled.last, rgba);
      hostsPicture = !shot;
    } else {
      for (let i = 0; i + 3 < changes.length; i += 4) {
        rects.push({ x0: changes[i], y0: changes[i + 1], x1: changes[i + 2], y1: changes[i + 3] });
      }
    }
    if (!scaled.last) scaled.last = new Uint8Array(rgba.length);
    // Only the rows that changed are copied, only the rectangles drawn and scaled again.
    for (const c of rects) {
      const from = c.y0 * W * 4, to = c.y1 * W * 4;
      image.data.set(rgba.subarray(from, to), from);
      scaled.last.set(rgba.subarray(from, to), from);
      ctx2d.putImageData(image, 0, 0, c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0);
    }
    drawView(scaled.last, rects);
    const t = grovik.timing;
    t.pictures++;
    settleSoon();
    if (t.firstPictureMs === null) t.firstPictureMs = performance.now();
    if (t.shown.length < KEPT_TIMES) {
      // The hash is worked out when the page has nothing else to do, so that taking it never
      // holds up the pictures after this one; until then it is null.
      const seen = { ms: performance.now(), hash: null };
      t.shown.push(seen);
      const copy = rgba.slice();
      whenIdle(() => {
        seen.hash = fnv(copy);
      });
    }
  }
  function whenIdle(f) {
    if (window.requestIdleCallback) window.requestIdleCallback(f, { timeout: 1000 });
    else setTimeout(f, 0);
  }

  // What the first pictures do not need waits until they are up and the screen has been still
  // a moment (or the program has ended, or it never comes to rest): the speakers' graph and
  // the page's offline copy.
  const SETTLE_MS = 100, SETTLE_AT_MOST_MS = 5000;
  let settled = false, settleTimer = 0;
  function settle() {
    if (settled) return;
    settled = true;
    grovik.timing.settledMs = performance.now();
    clearTimeout(settleTimer);
    makeSound();
    keepForOffline();
  }
  function settleSoon() {
    if (settled) return;
    clearTimeout(settleTimer);
    settleTimer = setTimeout(settle, SETTLE_MS);
  }
  setTimeout(settle, SETTLE_AT_MOST_MS);

  // The folder: written back to the browser's storage whenever what is in it changes.
  function fs() {
    return window.Module && window.Module.FS;
  }
  function folderFiles() {
    const FS = fs();
    const files = [];
    if (!FS) return files;
    for (const name of FS.readdir(FOLDER)) {
      if (name === '.' || name === '..') continue;
      const st = FS.stat(FOLDER + '/' + name);
      if (FS.isFile(st.mode)) files.push({ name: name, size: st.size, mtime: +st.mtime });
    }
    files.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    return files;
  }
  let signature = '', syncing = false, syncAgain = false;
  function sync(done) {
    const FS = fs();
    if (!FS || !grovik.folder.ready) return;
    if (syncing) {
      syncAgain = true;
      return;
    }
    syncing = true;
    grovik.folder.synced = false;
    FS.syncfs(false, (err) => {
      syncing = false;
      grovik.folder.syncs++;
      if (err) grovik.folder.error = String(err);
      if (syncAgain) {
        syncAgain = false;
        sync(done);
        return;
      }
      grovik.folder.synced = true;
      if (done) done();
    });
  }
  // `stored`: what is in the folder is what the storage holds (just read back), so nothing is
  // written.
  function watchFolder(force, stored) {
    if (!grovik.folder.ready) return;
    const files = folderFiles();
    const sig = JSON.stringify(files);
    if (sig === signature && !force) return;
    signature = sig;
    grovik.folder.files = files.map((f) => f.name);
    listFiles(files);
    if (!stored) sync();
  }
  setInterval(watchFolder, 1000);
  // Leaving the page: what changed since the last look is written back now, if it still can be.
  window.addEventListener('pagehide', () => watchFolder());
  document.addEventListener('visibilitychange', () => watchFolder());

  function listFiles(files) {
    const chosen = folderList.value;
    folderList.textContent = '';
    for (const f of files) {
      if (!/\.grv$/i.test(f.name)) continue;
      const o = document.createElement('option');
      o.value = f.name;
      o.textContent = f.name + '  ' + f.size + ' bytes';
      folderList.appendChild(o);
    }
    if (chosen) folderList.value = chosen;
    el('take-out').disabled = el('share').disabled = folderList.options.length === 0;
    listKits(files);
  }

  // The folder as page_files.js sees it.
  const folder = {
    list: () => folderFiles().map((f) => f.name),
    read: (name) => fs().readFile(FOLDER + '/' + name),
    write: (name, bytes) => fs().writeFile(FOLDER + '/' + name, bytes),
  };

  // The line beside the files; every line said is kept for whoever looks (grovik.lines).
  function say(text) {
    filesLine.textContent = text;
    grovik.lines.push(text);
  }
  grovik.lines = [];
  grovik.folder.placed = [];  // {name, action, wanted} for each file put in

  function refuse(name, why) {
    grovik.refusals.push({ name: name, why: why });
    say(name + ': ' + why);
  }

  // A file from outside into the folder, beside any different file of its name.
  function place(bytes, name) {
    const p = GrovikFiles.putIn(folder, name, bytes);
    grovik.folder.placed.push(p);
    watchFolder(true);
    return p;
  }

  // After a control beside the picture has been used, the keys are the program's again.
  function backToPicture() {
    if (document.activeElement !== canvas) canvas.focus({ preventScroll: true });
  }
  el('files').addEventListener('click', (e) => {
    // A list shown whole is done with once clicked; a drop-down is done with once changed.
    if (e.target.closest('button, select[size]')) setTimeout(backToPicture, 0);
  });
  el('files').addEventListener('change', () => setTimeout(backToPicture, 0));

  el('put-in').addEventListener('change', (e) => {
    const input = e.target;
    const chosen = Array.from(input.files);
    input.value = '';
    putInAll(chosen);
  });

  // A batch goes in one file after another, so that files of one name are numbered in order.
  async function putInAll(chosen) {
    const said = [];
    for (const file of chosen) {
      const name = GrovikFiles.dosName(file.name);
      if (!name) {
        refuse(file.name, 'only drum files (.GRV) and kits (.KIT) with a name of letters or ' +
               'digits go in.');
        continue;
      }
      const kit = /\.KIT$/.test(name);
      if (file.size > GrovikFiles.largest(name)) {
        refuse(file.name, 'larger than any ' + (kit ? 'kit' : 'drum file') + ', not put in.');
        continue;
      }
      let bytes;
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
      } catch (e) {
        refuse(file.name, 'the browser could not read it (' + e.message + ').');
        continue;
      }
      if (!fs() || !grovik.folder.ready) {
        refuse(file.name, 'the folder is not ready yet.');
        continue;
      }
      const p = place(bytes, name);
      grovik.folder.putIn++;
      const where = kit ? ': Kit chooses it.' : ': Load lists it.';
      said.push(GrovikFiles.said(p) + (p.action === 'same' ? '.' : where));
    }
    if (said.length) say(said.join('\n'));
  }

  function chosenFile() {
    return folderList.value || (folderList.options[0] && folderList.options[0].value);
  }

  el('take-out').addEventListener('click', () => {
    const FS = fs();
    const name = chosenFile();
    if (!FS || !name) return;
    const bytes = FS.readFile(FOLDER + '/' + name);
    grovik.download(bytes, name, 'application/octet-stream');
    say(name + ' taken out (' + bytes.length + ' bytes).');
  });

  // Share: a link that holds the chosen drum file itself, copied and shown.
  grovik.share = { name: null, link: null, copied: null };
  el('share').addEventListener('click', () => share(chosenFile()));
  async function share(name) {
    const FS = fs();
    if (!FS || !name) return;
    const bytes = FS.readFile(FOLDER + '/' + name);
    const base = new URL('index.html', location.href).href;
    const link = base + '#' + (await GrovikFiles.linkFragment(name, bytes));
    const shown = el('share-link');
    shown.value = link;
    shown.hidden = false;
    grovik.share = { name: name, link: link, copied: null };
    let copied = false;
    try {
      await navigator.clipboard.writeText(link);
      copied = true;
    } catch (e) {
      copied = false;
    }
    grovik.share.copied = copied;
    say('A link holding ' + name + (copied ? ' is copied, and shown below.'
                                          : ' is below: copy it from there.'));
  }

  // A link that holds a drum file: checked as the program checks a drum file, then put in the
  // folder before the program lists it.
  async function arrived(fragment) {
    let got;
    try {
      got = await GrovikFiles.readFragment(fragment);
    } catch (e) {
      got = { name: 'the link', why: 'the link could not be read (' + e.message + ')' };
    }
    if (!got) return;
    // Read once: a reload does not bring it in again.
    history.replaceState(null, '', location.pathname + location.search);
    if (got.why) {
      grovik.link = { name: got.name, refused: got.why };
      refuse(got.name, got.why + '; nothing was put in.');
      return;
    }
    if (!fs() || !grovik.folder.ready) {
      refuse(got.name, 'the folder is not ready; nothing was put in.');
      return;
    }
    const p = place(got.bytes, got.name);
    grovik.link = { name: p.name, action: p.action };
    const listed = grovik.state === 'running' ? ' (Load lists it again)' : '';
    say(GrovikFiles.said(p).replace(/^(\S+) is in/, 'A shared drum file arrived: $1 is in') +
        (p.action === 'same' ? '.' : '. Click ' + p.name + ' in the program\'s file list' +
                                        listed + ' to load it.'));
  }
  window.addEventListener('hashchange', () => arrived(location.hash));

  // Kits: the built-in one or a stored .KIT file, the choice kept between visits; the program
  // starts again with the kit chosen.
  const KIT_KEY = 'grovik.kit';
  const kitList = el('kit');
  function keptKit() {
    try {
      return localStorage.getItem(KIT_KEY) || '';
    } catch (e) {
      return '';
    }
  }
  grovik.kit = { chosen: '', kits: [] };
  function listKits(files) {
    const kits = files.map((f) => f.name).filter((n) => /\.KIT$/i.test(n));
    grovik.kit.kits = kits;
    kitList.textContent = '';
    const builtIn = document.createElement('option');
    builtIn.value = '';
    builtIn.textContent = 'Built-in kit';
    kitList.appendChild(builtIn);
    for (const k of kits) {
      const o = document.createElement('option');
      o.value = k;
      o.textContent = k;
      kitList.appendChild(o);
    }
    kitList.value = grovik.kit.chosen;
  }
  kitList.addEventListener('change', () => {
    const kit = kitList.value;
    if (kit === grovik.kit.chosen) return;
    try {
      if (kit) localStorage.setItem(KIT_KEY, kit);
      else localStorage.removeItem(KIT_KEY);
    } catch (e) {
      say('This browser keeps no choice for the page: the kit lasts until the page is closed.');
    }
    say('The drum machine starts again with ' + (kit || 'the built-in kit') + '.');
    restart();
  });
  // The choice as the program is to start with it: a kit gone from the folder is no choice.
  function startingKit() {
    const kit = keptKit();
    if (kit && !folder.list().includes(kit)) {
      say(kit + ' is no longer in C:\\GROVIK: the built-in kit plays.');
      return '';
    }
    return kit;
  }
  // Starting again is opening the page again, once the folder is written back.
  function restart() {
    grovik.restarting = true;
    watchFolder(true);
    const again = () => (grovik.folder.synced && !syncing ? location.reload()
                                                          : setTimeout(again, 50));
    setTimeout(again, 0);
  }

  // What the program's host asks of the page.
  const page = {
    script: undefined,
    yieldTurn(wake) {
      grovik.timing.turns++;
      waiting.push(wake);
      turns.port2.postMessage(0);
    },
    speakersMs: speakersMs,
    hand: hand,
    show(rgba, rects) {
      show(rgba, rects, false);
    },
    shot(name, rgba) {
      show(rgba, null, true);
      let png;
      try {
        png = canvas.toDataURL('image/png');
      } catch (e) {
        return false;
      }
      grovik.shots.push({ name: name, png: png });
      return true;
    },
    display(open) {
      picture.classList.toggle('shown', open);
      consoleText.style.display = open ? 'none' : '';
      if (open) {
        fit();
        canvas.focus();
      }
    },
    nextEvent() {
      return events.shift() || null;
    },
    // The gaps the FIFO has counted: those before the first sound was heard are not the
    // speakers' (the page was still loading, or sound had not been let start).
    sound(gaps) {
      if (!heard.started) heard.before = gaps;
      grovik.audio.gaps = Math.max(0, gaps - heard.before);
      grovik.audio.counted = gaps;
      showSound();
    },
    ended(status) {
      grovik.status = status;
      grovik.state = 'ended';
      consoleText.style.display = '';
      print('The drum machine has ended' + (status ? ' (status ' + status + ')' : '') +
            '. Reload the page to start it again.');
      watchFolder(true);
      settle();
    },
    // The folder has been read back; the program starts once what a link holds is in it.
    folderReady(err) {
      grovik.folder.ready = true;
      if (err) {
        grovik.folder.error = String(err);
        say('This browser keeps no files for the page: drum files last only until it is closed.');
      }
      watchFolder(true, true);
      grovik.kit.chosen = startingKit();
      kitList.value = grovik.kit.chosen;
      return arrived(location.hash);
    },
    // The kit the program is to start with: a path in C:\GROVIK, or '' for the built-in kit.
    kit() {
      return grovik.kit.chosen ? 'C:\\GROVIK\\' + grovik.kit.chosen : '';
    },
    sleep: sleep,
  };

  window.Module = {
    page: page,
    canvas: canvas,
    print: print,
    printErr: (text) => {
      print(text);
      console.warn(text);
    },
    onRuntimeInitialized: () => {
      grovik.state = 'running';
    },
  };
  // The module compiled and the folder's storage opened while the page loaded (index.html).
  const early = window.grovikEarly;
  if (early && early.module) {
    window.Module.instantiateWasm = (imports, receive) => {
      early.module.then((m) => WebAssembly.instantiate(m, imports).then((i) => receive(i, m)))
          .catch((e) => {
            grovik.state = 'ended';
            window.Module.printErr('grovik: the program could not be loaded (' + e + ')');
          });
      return {};
    };
  }
  if (early && early.folder) window.Module.folderStorage = early.folder;

  // The page's files kept for visits without the server (sw.js), registered once the first
  // pictures are up (settle) so that keeping them never delays them.
  grovik.offline = { registered: false, controlled: false, build: null, error: null };
  function keepForOffline() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) {
      grovik.offline.error = 'this browser keeps no page for offline visits here';
      return;
    }
    const sw = navigator.serviceWorker;
    grovik.offline.controlled = !!sw.controller;
    sw.addEventListener('controllerchange', () => {
      grovik.offline.controlled = !!sw.controller;
      if (sw.controller) sw.controller.postMessage('build');
    });
    sw.addEventListener('message', (e) => {
      if (e.data && e.data.build) grovik.offline.build = e.data.build;
    });
    sw.register('sw.js').then((reg) => {
      grovik.offline.registered = true;
      return sw.ready;
    }).then((reg) => {
      if (reg.active) reg.active.postMessage('build');
    }).catch((e) => {
      grovik.offline.error = String(e);
    });
  }

  function start() {
    const s = document.createElement('script');
    s.src = 'grovik.js';
    document.body.appendChild(s);
  }

  if (scripted) {
    fetch(params.get('script'))
      .then((r) => (r.ok ? r.text() : Promise.reject(new Error(r.status + ' ' + r.statusText))))
      .then((text) => {
        page.script = text;
        start();
      }, (e) => {
        grovik.state = 'ended';
        print('grovik: cannot read the script ' + params.get('script') + ' (' + e.message + ')');
      });
  } else {
    start();
  }
})();

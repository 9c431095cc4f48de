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
  const LATENCY_S = 0.06;       // how far behind the speakers' clock the frames are played
  const HORIZON_S = 2;          // frames further ahead than this are not put in the graph
  const LARGEST_UPLOAD = 65536; // more than any drum file holds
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
    // bytes), so a reader can tell which was the first complete intro.
    timing: { firstPictureMs: null, pictures: 0, shown: [] },
    audio: { running: false, channels: 0, chunks: 0, late: 0, ahead: 0, gaps: 0 },
    folder: { ready: false, error: null, syncs: 0, synced: true, files: [], putIn: 0 },
    refusals: [],       // uploads the page would not put in the folder
  };
  window.grovik = grovik;

  // The picture, at the largest 4:3 size the space beside the file controls has.
  function fit() {
    const box = el('screen-box');
    const bw = box.clientWidth, bh = box.clientHeight;
    let w = bw, h = Math.floor((bw * 3) / 4);
    if (h > bh) {
      h = bh;
      w = Math.floor((bh * 4) / 3);
    }
    canvas.style.width = Math.max(w, 1) + 'px';
    canvas.style.height = Math.max(h, 1) + 'px';
  }
  window.addEventListener('resize', fit);
  fit();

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
    record: scripted || params.get('record') === '1' ? [] : null,
  };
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
    if (!audio.ctx) {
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

  try {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (Context) {
      audio.ctx = new Context({ latencyHint: 'interactive' });
      audio.ctx.addEventListener('statechange', soundChanged);
    }
  } catch (e) {
    audio.ctx = null;
  }
  showSound();

  function startSound() {
    if (audio.ctx && audio.ctx.state !== 'running') audio.ctx.resume().then(soundChanged, () => {});
  }

  // Frames from the speakers' clock at `atMs` on, put in the graph at their moment.
  function hand(pairs, atMs) {
    const n = pairs.length / 2;
    if (audio.record) audio.record.push({ atMs: atMs, bytes: pairs.slice() });
    const ctx = audio.ctx;
    if (!ctx || ctx.state !== 'running' || n === 0) return;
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

  // The keyboard and pointer, queued for the program in the order they came.
  const events = [];
  function shownSize() {
    const r = canvas.getBoundingClientRect();
    return { r: r, w: r.width, h: r.height };
  }
  function pointer(kind, e, detail) {
    const s = shownSize();
    events.push({ kind: kind, x: e.clientX - s.r.left, y: e.clientY - s.r.top, w: s.w, h: s.h,
                  detail: detail, key: '', code: '' });
  }
  function formControl(t) {
    return t && (t.tagName === 'INPUT' || t.tagName === 'SELECT' || t.tagName === 'BUTTON' ||
                 t.tagName === 'LABEL');
  }
  // Keys the browser would take for itself that the drum machine uses.
  const KEPT = new Set(['Enter', 'Escape', 'Backspace', 'Tab', 'ArrowUp', 'ArrowDown', 'ArrowLeft',
                        'ArrowRight', 'Insert', 'Delete', 'Home', 'End', 'PageUp', 'PageDown',
                        'F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10', ' ']);
  window.addEventListener('keydown', (e) => {
    startSound();
    if (formControl(e.target) || e.metaKey || grovik.state !== 'running') return;
    const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);
    events.push({ kind: 1, x: 0, y: 0, w: 0, h: 0, detail: mods, key: e.key, code: e.code });
    // Ctrl-Q and Ctrl-X quit, Ctrl-Z and Ctrl-Y undo and redo: the browser's own meanings wait.
    const ctrl = e.ctrlKey && ['KeyQ', 'KeyX', 'KeyZ', 'KeyY'].includes(e.code);
    if (KEPT.has(e.key) || ctrl || (e.key.length === 1 && !e.ctrlKey && !e.altKey)) {
      e.preventDefault();
    }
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
  function show(rgba) {
    image.data.set(rgba);
    ctx2d.putImageData(image, 0, 0);
    const t = grovik.timing;
    t.pictures++;
    if (t.firstPictureMs === null) t.firstPictureMs = performance.now();
    if (t.shown.length < KEPT_TIMES) t.shown.push({ ms: performance.now(), hash: fnv(rgba) });
  }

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
  function watchFolder(force) {
    if (!grovik.folder.ready) return;
    const files = folderFiles();
    const sig = JSON.stringify(files);
    if (sig === signature && !force) return;
    signature = sig;
    grovik.folder.files = files.map((f) => f.name);
    listFiles(files);
    sync();
  }
  setInterval(watchFolder, 250);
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
    el('take-out').disabled = folderList.options.length === 0;
  }

  // A name the program can list: a DOS name of up to 8 letters and digits, and .GRV.
  function dosName(name) {
    const dot = name.lastIndexOf('.');
    if (dot < 0 || name.slice(dot + 1).toUpperCase() !== 'GRV') return null;
    const stem = name.slice(0, dot).toUpperCase().replace(/[^A-Z0-9_-]/g, '').slice(0, 8);
    return stem ? stem + '.GRV' : null;
  }

  function refuse(name, why) {
    grovik.refusals.push({ name: name, why: why });
    filesLine.textContent = name + ': ' + why;
  }

  el('put-in').addEventListener('change', (e) => {
    const input = e.target;
    for (const file of Array.from(input.files)) {
      const name = dosName(file.name);
      if (!name) {
        refuse(file.name, 'only drum files (.GRV) with a name of letters or digits go in.');
        continue;
      }
      if (file.size > LARGEST_UPLOAD) {
        refuse(file.name, 'larger than any drum file, not put in.');
        continue;
      }
      file.arrayBuffer().then((data) => {
        const FS = fs();
        if (!FS || !grovik.folder.ready) {
          refuse(file.name, 'the folder is not ready yet.');
          return;
        }
        FS.writeFile(FOLDER + '/' + name, new Uint8Array(data));
        grovik.folder.putIn++;
        filesLine.textContent = name + ' is in C:\\GROVIK: Load lists it.';
        watchFolder(true);
      });
    }
    input.value = '';
  });

  el('take-out').addEventListener('click', () => {
    const FS = fs();
    const name = folderList.value || (folderList.options[0] && folderList.options[0].value);
    if (!FS || !name) return;
    const bytes = FS.readFile(FOLDER + '/' + name);
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
    filesLine.textContent = name + ' taken out (' + bytes.length + ' bytes).';
  });

  // What the program's host asks of the page.
  const page = {
    script: undefined,
    yieldTurn(wake) {
      waiting.push(wake);
      turns.port2.postMessage(0);
    },
    speakersMs: speakersMs,
    hand: hand,
    show(rgba) {
      show(rgba);
    },
    shot(name, rgba) {
      show(rgba);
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
      canvas.classList.toggle('shown', open);
      consoleText.style.display = open ? 'none' : '';
      if (open) {
        fit();
        canvas.focus();
      }
    },
    nextEvent() {
      return events.shift() || null;
    },
    sound(gaps) {
      grovik.audio.gaps = gaps;
      showSound();
    },
    ended(status) {
      grovik.status = status;
      grovik.state = 'ended';
      consoleText.style.display = '';
      print('The drum machine has ended' + (status ? ' (status ' + status + ')' : '') +
            '. Reload the page to start it again.');
      watchFolder(true);
    },
    folderReady(err) {
      grovik.folder.ready = true;
      if (err) {
        grovik.folder.error = String(err);
        filesLine.textContent = 'This browser keeps no files for the page: drum files last only ' +
            'until it is closed.';
      }
      watchFolder(true);
    },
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

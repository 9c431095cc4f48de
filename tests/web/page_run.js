#!/usr/bin/env node
// Drives the drum machine's page in the system's headless Chromium and writes down what it saw:
// the steps of a plan (JSON) run in one browser with a profile of its own, so a reload finds
// what the last visit kept.
//
//   node page_run.js --chromium EXE --page DIR --out DIR --plan FILE
//
// The page is served from DIR on 127.0.0.1, and the out folder at /run/ (scripts, uploads). Each
// step is an object with one of these keys:
//   open: QUERY           the page with ?QUERY (script=/run/NAME runs that script)
//   reload: true          the page again, as it was opened
//   ended: MS             until the program has ended and the folder is written back
//   until: EXPR, ms: MS   until EXPR is true in the page
//   collect: PREFIX       PREFIX-NAME for each shot, PREFIX-audio.raw (the frames handed to the
//                         speakers, left and right), PREFIX-page.json (what the page says),
//                         PREFIX-files/ (the drum folder)
//   canvas: FILE          the canvas read back now, as RGBA bytes (640 x 350 x 4)
//   screenshot: FILE      the tab as a PNG, with the canvas's place on it in the result
//   key: NAME             a key pressed and let go (a KeyboardEvent key value)
//   move: [X, Y]          the pointer to screen pixel (X, Y) of the picture
//   click: [X, Y]         a left click there
//   wait: MS
//   copy: [FROM, TO]      a file of the out folder copied (a script changed before a reload)
//   upload: [FILES]       files of the out folder through the page's "put in" control
//   download: NAME        NAME taken out through the page's control into out/downloads/
//   export: NAME, kind: K NAME made into a K ('wav' or 'midi') file by the page's button; the
//                         page's record of it, its file in out/downloads/ when it made one
//   measure: MS, name: N  CPU while MS pass: the page's main thread and every Chromium process,
//                         and the program's wakes, audio buffers and pictures a second
//   profile: MS, name: N  the main thread sampled while MS pass: out/N.cpuprofile, and the
//                         functions that took the most time themselves
//   trace: MS, name: N    the browser traced while MS pass: out/N.trace.json, and the page's
//                         main thread's tasks a second, busy time, and what kinds of task took it
//   url: PATH             the page at PATH (index.html#name=...&grv=... a shared link)
//   reload: "kept"        the page again as a person reloads it: the service worker answers
//   server: "stop"        the server gone (every connection closed); "start" it again
//   eval: EXPR            EXPR's value in the page
//   press: SELECTOR       a left click on the middle of the page's element SELECTOR
//   tap: [X, Y]           a finger's tap on screen pixel (X, Y); longPress: [X, Y] held 800 ms
//   viewport: [W, H]      the tab's size in CSS pixels
//   png: FILE             the canvas read back now as a PNG
//   view: FILE            the picture as the page shows it (the view), RGBA, its size in the result
//   manifest: true        the page's web app manifest as the browser reads it
// The result, out/result.json, has each step's answer; the status is 0 when every step did.
'use strict';

const fs = require('fs');
const path = require('path');
const { Browser } = require('./cdp.js');
const { serve } = require('../../tools/web/serve.js');

function args() {
  const a = {};
  const v = process.argv.slice(2);
  for (let i = 0; i + 1 < v.length; i += 2) a[v[i].replace(/^--/, '')] = v[i + 1];
  for (const k of ['chromium', 'page', 'out', 'plan']) {
    if (!a[k]) throw new Error('page_run: --' + k + ' is needed');
  }
  return a;
}

// CPU time (seconds) of a process and everything it started.
function treeCpu(pid) {
  const tick = 100;  // USER_HZ on Linux
  let total = 0;
  const children = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync('/proc/' + d + '/stat', 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ppid = Number(f[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push({ pid: Number(d), cpu: (Number(f[11]) + Number(f[12])) / tick });
    } catch (e) {
      // gone already
    }
  }
  const walk = (p) => {
    for (const c of children.get(p) || []) {
      total += c.cpu;
      walk(c.pid);
    }
  };
  walk(pid);
  return total;
}

async function main() {
  const a = args();
  const out = path.resolve(a.out);
  const plan = JSON.parse(fs.readFileSync(a.plan, 'utf8'));
  const serving = { page: path.resolve(a.page), mounts: { '/run/': out } };
  let server = await serve(serving.page, { mounts: serving.mounts });
  const port = server.address().port;
  const base = 'http://127.0.0.1:' + port + '/';
  // The server stopped and started again on its port, for the offline steps.
  const servers = {
    stop: () => new Promise((resolve) => {
      if (!server) return resolve();
      server.close(() => resolve());
      server.closeAllConnections();
      server = null;
    }),
    start: async () => {
      if (!server) server = await serve(serving.page, { mounts: serving.mounts, port: port });
    },
  };
  const profile = fs.mkdtempSync(path.join(out, 'profile-'));
  const browser = Browser.launch(a.chromium, profile);
  const results = [];
  let failed = null;
  let page = null;
  try {
    page = await browser.newPage();
    await page.send('Runtime.enable');
    await page.send('Page.enable');
    const downloads = path.join(out, 'downloads');
    fs.mkdirSync(downloads, { recursive: true });
    await browser.send('Browser.setDownloadBehavior',
                       { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
    for (const step of plan) {
      const r = await run(page, browser, step, base, out, servers);
      results.push({ step, result: r });
    }
  } catch (e) {
    failed = e.message;
  }
  // What the page printed and threw, for whoever reads a failure.
  const messages = [];
  if (page) {
    for (const e of page.events) {
      if (e.method === 'Runtime.exceptionThrown') {
        messages.push('exception: ' + JSON.stringify(e.params.exceptionDetails).slice(0, 2000));
      } else if (e.method === 'Runtime.consoleAPICalled') {
        messages.push(e.params.type + ': ' + e.params.args.map((x) => x.value).join(' '));
      }
    }
  }
  await browser.close();
  await servers.stop();
  fs.writeFileSync(path.join(out, 'result.json'),
                   JSON.stringify({ failed, results, messages }, null, 1));
  fs.writeFileSync(path.join(out, 'result.txt'),
                   flat({ failed: failed || '', steps: Object.assign({}, results.map((r) => r.result)) }));
  try {
    fs.rmSync(profile, { recursive: true, force: true });
  } catch (e) {
    // left to look at
  }
  if (failed) {
    console.error('page_run: ' + failed);
    for (const m of messages) console.error('page_run: ' + m);
    process.exit(1);
  }
}

// An answer as lines of `name value` (nested names joined by dots, lists by |), for readers
// without a JSON parser.
function flat(v, name = '', lines = []) {
  if (v !== null && typeof v === 'object' && !Array.isArray(v)) {
    for (const [k, x] of Object.entries(v)) flat(x, name ? name + '.' + k : k, lines);
  } else if (typeof v !== 'function') {
    const text = Array.isArray(v) ? v.map((x) => (typeof x === 'object' ? JSON.stringify(x) : x))
                                      .join('|')
                                  : String(v);
    lines.push(name + ' ' + text.replace(/\\/g, '\\\\').replace(/\n/g, '\\n'));
  }
  return lines.join('\n') + '\n';
}

// Where screen pixel (x, y) of the picture is on the tab, in CSS pixels: its middle.
async function onCanvas(page, x, y) {
  return page.eval('(() => { const r = document.getElementById("screen").getBoundingClientRect();' +
                   ' return { x: r.left + (' + x + ' + 0.5) * r.width / 640,' +
                   ' y: r.top + (' + y + ' + 0.5) * r.height / 350 }; })()');
}

function must(ok, what) {
  if (!ok) throw new Error(what);
}

async function run(page, browser, step, base, out, servers) {
  if (step.open !== undefined) {
    await page.navigate(base + (step.open ? '?' + step.open : ''));
    return true;
  }
  if (step.url !== undefined) {
    // From elsewhere, so that a link differing only in its fragment still opens the page anew.
    await page.navigate('about:blank');
    await page.navigate(base + step.url);
    return true;
  }
  if (step.reload) {
    await page.reload(step.reload !== 'kept');
    return true;
  }
  if (step.server !== undefined) {
    await (step.server === 'stop' ? servers.stop() : servers.start());
    return true;
  }
  if (step.eval !== undefined) {
    return page.eval(step.eval);
  }
  if (step.press !== undefined) {
    const p = await page.eval('(() => { const r = document.querySelector(' +
                              JSON.stringify(step.press) + ').getBoundingClientRect();' +
                              ' return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()');
    const b = { x: p.x, y: p.y, button: 'left', clickCount: 1 };
    await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: p.x, y: p.y });
    await page.send('Input.dispatchMouseEvent', Object.assign({ type: 'mousePressed' }, b));
    await page.send('Input.dispatchMouseEvent', Object.assign({ type: 'mouseReleased' }, b));
    return page.eval('document.activeElement ? document.activeElement.id : null');
  }
  if (step.tap !== undefined || step.longPress !== undefined) {
    const [x, y] = step.tap || step.longPress;
    const p = await onCanvas(page, x, y);
    const points = [{ x: p.x, y: p.y, id: 1 }];
    await page.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
    await page.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: points });
    await new Promise((r) => setTimeout(r, step.tap ? 60 : 800));
    await page.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    return p;
  }
  if (step.viewport !== undefined) {
    const [width, height] = step.viewport;
    await page.send('Emulation.setDeviceMetricsOverride',
                    { width, height, deviceScaleFactor: 1, mobile: false });
    await new Promise((r) => setTimeout(r, 300));
    return page.eval('grovik.view');
  }
  if (step.png !== undefined) {
    const url = await page.eval('document.getElementById("screen").toDataURL("image/png")');
    fs.writeFileSync(path.join(out, step.png), Buffer.from(url.slice(url.indexOf(',') + 1),
                                                           'base64'));
    return true;
  }
  if (step.view !== undefined) {
    const v = await page.eval('(() => { const c = document.getElementById("view");' +
        ' const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;' +
        ' let s = ""; for (let i = 0; i < d.length; i += 0x8000)' +
        ' s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));' +
        ' return { w: c.width, h: c.height, b64: btoa(s) }; })()');
    fs.writeFileSync(path.join(out, step.view), Buffer.from(v.b64, 'base64'));
    return { w: v.w, h: v.h };
  }
  if (step.manifest) {
    const m = await page.send('Page.getAppManifest', {});
    return { url: m.url, errors: m.errors.map((e) => e.message), data: m.data };
  }
  if (step.ended !== undefined) {
    must(await page.until('window.grovik && grovik.state === "ended" && grovik.folder.synced',
                          step.ended),
         'the program did not end within ' + step.ended + ' ms: ' +
             JSON.stringify(await page.eval('window.grovik && { state: grovik.state, ' +
                                            'console: grovik.console }')));
    return page.eval('grovik.status');
  }
  if (step.until !== undefined) {
    must(await page.until(step.until, step.ms || 10000), 'not within ' + step.ms + ' ms: ' +
         step.until);
    return true;
  }
  if (step.collect !== undefined) {
    const p = step.collect;
    const shots = await page.eval('grovik.shots');
    for (const s of shots) {
      const name = path.basename(s.name);
      fs.writeFileSync(path.join(out, p + '-' + name),
                       Buffer.from(s.png.slice(s.png.indexOf(',') + 1), 'base64'));
    }
    const audio = await page.eval('grovik.handedAudio()');
    fs.writeFileSync(path.join(out, p + '-audio.raw'), Buffer.from(audio.base64, 'base64'));
    const files = await page.eval('(() => { const FS = Module.FS, r = {};' +
        ' for (const n of FS.readdir("/GROVIK")) { if (n === "." || n === "..") continue;' +
        ' const b = FS.readFile("/GROVIK/" + n); let s = "";' +
        ' for (let i = 0; i < b.length; i++) s += String.fromCharCode(b[i]);' +
        ' r[n] = btoa(s); } return r; })()');
    const dir = path.join(out, p + '-files');
    fs.mkdirSync(dir, { recursive: true });
    for (const [n, b64] of Object.entries(files)) {
      fs.writeFileSync(path.join(dir, n), Buffer.from(b64, 'base64'));
    }
    const said = await page.eval('(() => { const g = Object.assign({}, grovik);' +
        ' delete g.shots; g.soundLine = document.getElementById("sound-line").textContent;' +
        ' g.filesLine = document.getElementById("files-line").textContent;' +
        ' g.cursor = getComputedStyle(document.getElementById("screen")).cursor;' +
        ' g.listed = Array.from(document.getElementById("folder-list").options)' +
        '   .map(o => o.value); return g; })()');
    said.handedFrames = audio.frames;
    said.handedFromMs = audio.firstMs;
    fs.writeFileSync(path.join(out, p + '-page.json'), JSON.stringify(said, null, 1));
    fs.writeFileSync(path.join(out, p + '-page.txt'), flat(said));
    return { shots: shots.map((s) => s.name), frames: audio.frames };
  }
  if (step.canvas !== undefined) {
    const b64 = await page.eval('(() => { const c = document.getElementById("screen");' +
        ' const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;' +
        ' let s = ""; for (let i = 0; i < d.length; i += 0x8000)' +
        ' s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000)); return btoa(s); })()');
    fs.writeFileSync(path.join(out, step.canvas), Buffer.from(b64, 'base64'));
    return true;
  }
  if (step.screenshot !== undefined) {
    const shot = await page.send('Page.captureScreenshot', { format: 'png' });
    fs.writeFileSync(path.join(out, step.screenshot), Buffer.from(shot.data, 'base64'));
    return page.eval('(() => { const r = document.getElementById("screen")' +
                     '.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width,' +
                     ' h: r.height, dpr: window.devicePixelRatio }; })()');
  }
  if (step.key !== undefined) {
    const key = step.key;
    const named = { Enter: 13, Escape: 27, Backspace: 8, Tab: 9 };
    const code = key.length === 1 ? (/[a-z]/i.test(key) ? 'Key' + key.toUpperCase() : '')
                                  : key;
    const common = { key, code, windowsVirtualKeyCode: named[key] ||
                     (key.length === 1 ? key.toUpperCase().charCodeAt(0) : 0) };
    await page.send('Input.dispatchKeyEvent',
                    Object.assign({ type: key.length === 1 ? 'keyDown' : 'rawKeyDown' }, common,
                                  key.length === 1 ? { text: key } : {}));
    await page.send('Input.dispatchKeyEvent', Object.assign({ type: 'keyUp' }, common));
    return true;
  }
  if (step.move !== undefined || step.click !== undefined) {
    const [x, y] = step.move || step.click;
    const p = await onCanvas(page, x, y);
    await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: p.x, y: p.y });
    if (step.click) {
      const b = { x: p.x, y: p.y, button: 'left', clickCount: 1 };
      await page.send('Input.dispatchMouseEvent', Object.assign({ type: 'mousePressed' }, b));
      await new Promise((r) => setTimeout(r, 60));
      await page.send('Input.dispatchMouseEvent', Object.assign({ type: 'mouseReleased' }, b));
    }
    return p;
  }
  if (step.copy !== undefined) {
    fs.copyFileSync(path.join(out, step.copy[0]), path.join(out, step.copy[1]));
    return true;
  }
  if (step.wait !== undefined) {
    await new Promise((r) => setTimeout(r, step.wait));
    return true;
  }
  if (step.upload !== undefined) {
    const doc = await page.send('DOM.getDocument', {});
    const { nodeId } = await page.send('DOM.querySelector',
                                       { nodeId: doc.root.nodeId, selector: '#put-in' });
    const seen = 'grovik.refusals.length + grovik.folder.putIn';
    const before = await page.eval(seen);
    await page.send('DOM.setFileInputFiles',
                    { nodeId, files: step.upload.map((f) => path.join(out, f)) });
    // Each file is put in or refused; then the folder is written back.
    must(await page.until(seen + ' >= ' + (before + step.upload.length), 10000),
         'not every file was put in or refused');
    await new Promise((r) => setTimeout(r, 500));
    must(await page.until('grovik.folder.synced', 10000), 'the folder was not written back');
    return page.eval('({ files: grovik.folder.files, refusals: grovik.refusals })');
  }
  if (step.download !== undefined) {
    const name = step.download;
    const done = new Promise((resolve, reject) => {
      const end = Date.now() + 10000;
      const look = () => {
        const f = path.join(out, 'downloads', name);
        if (fs.existsSync(f) && !fs.existsSync(f + '.crdownload')) return resolve(f);
        if (Date.now() > end) return reject(new Error('no download of ' + name));
        setTimeout(look, 50);
      };
      look();
    });
    await page.eval('(() => { document.getElementById("folder-list").value = ' +
                    JSON.stringify(name) + '; document.getElementById("take-out").click();' +
                    ' return true; })()');
    await done;
    await new Promise((r) => setTimeout(r, 200));
    return true;
  }
  if (step.profile !== undefined) {
    // The main thread sampled for `profile` ms: each function's own time, the most first.
    await page.send('Profiler.enable', {});
    await page.send('Profiler.setSamplingInterval', { interval: 100 });
    await page.send('Profiler.start', {});
    await new Promise((r) => setTimeout(r, step.profile));
    const { profile } = await page.send('Profiler.stop', {});
    fs.writeFileSync(path.join(out, (step.name || 'profile') + '.cpuprofile'),
                     JSON.stringify(profile));
    const dt = profile.timeDeltas, own = new Map(), byId = new Map();
    for (const n of profile.nodes) byId.set(n.id, n);
    for (let i = 0; i < profile.samples.length; i++) {
      const f = byId.get(profile.samples[i]).callFrame;
      const k = (f.functionName || '(anonymous)') + ' ' + f.url.split('/').pop() + ':' +
                f.lineNumber;
      own.set(k, (own.get(k) || 0) + (dt[i] || 0) / 1000);
    }
    return [...own].sort((a, b) => b[1] - a[1]).slice(0, 40)
        .map(([k, ms]) => ms.toFixed(1) + ' ' + k);
  }
  if (step.trace !== undefined) {
    return trace(page, browser, step, out);
  }
  if (step.export !== undefined) {
    const name = step.export, kind = step.kind;
    const before = await page.eval('grovikExports.done.length');
    await page.eval('(() => { document.getElementById("folder-list").value = ' +
                    JSON.stringify(name) + '; document.getElementById("export-' + kind +
                    '").click(); return true; })()');
    must(await page.until('grovikExports.done.length > ' + before, step.ms || 120000),
         'the page made no ' + kind + ' file of ' + name + ' within ' + (step.ms || 120000) +
             ' ms: ' + await page.eval('document.getElementById("export-line").textContent'));
    const r = await page.eval('(() => {' +
        ' const d = grovikExports.done[grovikExports.done.length - 1];' +
        ' return Object.assign({ progress: grovikExports.progress.length,' +
        ' stallMs: grovikExports.longestStallMs,' +
        ' line: document.getElementById("export-line").textContent }, d); })()');
    if (r.ok) {
      const f = path.join(out, 'downloads', r.download);
      const end = Date.now() + 20000;
      while (!(fs.existsSync(f) && !fs.existsSync(f + '.crdownload') &&
               fs.statSync(f).size === r.size)) {
        must(Date.now() < end, 'no download of ' + r.download);
        await new Promise((res) => setTimeout(res, 50));
      }
    }
    return r;
  }
  if (step.measure !== undefined) {
    const ms = step.measure;
    await page.send('Performance.enable', {});
    const metric = async (n) => {
      const m = await page.send('Performance.getMetrics', {});
      const e = m.metrics.find((x) => x.name === n);
      return e ? e.value : 0;
    };
    const t0 = Date.now(), task0 = await metric('TaskDuration'), cpu0 = treeCpu(browser.child.pid);
    const g0 = await page.eval('({ late: grovik.audio.late, gaps: grovik.audio.gaps,' +
                               ' turns: grovik.timing.turns, chunks: grovik.audio.chunks,' +
                               ' pictures: grovik.timing.pictures,' +
                               ' buffers: grovik.audio.buffers })');
    await new Promise((r) => setTimeout(r, ms));
    const t1 = Date.now(), task1 = await metric('TaskDuration'), cpu1 = treeCpu(browser.child.pid);
    const g1 = await page.eval('({ late: grovik.audio.late, gaps: grovik.audio.gaps,' +
                               ' chunks: grovik.audio.chunks, frames: grovik.audio.frames,' +
                               ' turns: grovik.timing.turns,' +
                               ' pictures: grovik.timing.pictures,' +
                               ' buffers: grovik.audio.buffers })');
    const wall = (t1 - t0) / 1000;
    return {
      name: step.name, seconds: wall,
      mainThreadPercent: (100 * (task1 - task0)) / wall,
      browserPercent: (100 * (cpu1 - cpu0)) / wall,
      lateChunks: g1.late - g0.late, gaps: g1.gaps - g0.gaps, chunks: g1.chunks, frames: g1.frames,
      turnsPerSecond: (g1.turns - g0.turns) / wall, chunksPerSecond: (g1.chunks - g0.chunks) / wall,
      picturesPerSecond: (g1.pictures - g0.pictures) / wall,
      buffersPerSecond: (g1.buffers - g0.buffers) / wall,
    };
  }
  throw new Error('page_run: a step of no known kind: ' + JSON.stringify(step));
}

// The browser traced for `trace` ms: out/N.trace.json, and the page's main thread task by task:
// tasks and busy time a second, and the time of each kind of work the tasks began with (a
// timer, an event, a picture painted...), the most first.
async function trace(page, browser, step, out) {
  const events = [];
  let complete = null;
  const done = new Promise((resolve) => {
    complete = resolve;
  });
  browser.on((msg) => {
    if (msg.method === 'Tracing.dataCollected') events.push(...msg.params.value);
    if (msg.method === 'Tracing.tracingComplete') complete();
  });
  await browser.send('Tracing.start', {
    traceConfig: { includedCategories: ['toplevel', 'devtools.timeline',
                                        'disabled-by-default-devtools.timeline', 'v8',
                                        '__metadata'] },
    transferMode: 'ReportEvents',
  });
  await new Promise((r) => setTimeout(r, step.trace));
  await browser.send('Tracing.end');
  await done;
  fs.writeFileSync(path.join(out, (step.name || 'trace') + '.trace.json'), JSON.stringify(events));
  // The renderer main threads; the page's is the busiest.
  const mains = new Set();
  for (const e of events) {
    if (e.ph === 'M' && e.name === 'thread_name' && e.args.name === 'CrRendererMain') {
      mains.add(e.pid + ':' + e.tid);
    }
  }
  const byThread = new Map();
  for (const e of events) {
    const k = e.pid + ':' + e.tid;
    if (!mains.has(k) || e.ph !== 'X') continue;
    if (!byThread.has(k)) byThread.set(k, []);
    byThread.get(k).push(e);
  }
  let main = [], busiest = -1;
  for (const list of byThread.values()) {
    const busy = list.filter((e) => e.name === 'ThreadControllerImpl::RunTask')
        .reduce((a, e) => a + (e.dur || 0), 0);
    if (busy > busiest) {
      busiest = busy;
      main = list;
    }
  }
  main.sort((a, b) => a.ts - b.ts || (b.dur || 0) - (a.dur || 0));
  const seconds = step.trace / 1000;
  const kinds = new Map();
  let tasks = 0, busy = 0;
  for (let i = 0; i < main.length; i++) {
    const t = main[i];
    if (t.name !== 'ThreadControllerImpl::RunTask') continue;
    tasks++;
    busy += t.dur || 0;
    const end = t.ts + (t.dur || 0);
    const inside = [];
    for (let j = i + 1; j < main.length && main[j].ts < end; j++) {
      const c = main[j];
      if (c.cat.includes('devtools.timeline') && c.name !== 'ThreadControllerImpl::RunTask') {
        inside.push(c.name + (c.args && c.args.data && c.args.data.type ? ' ' +
                              c.args.data.type : ''));
        if (inside.length >= 2) break;
      }
    }
    const kind = inside.join(' > ') || '(none traced)';
    const k = kinds.get(kind) || { n: 0, us: 0 };
    k.n++;
    k.us += t.dur || 0;
    kinds.set(kind, k);
  }
  return {
    name: step.name, tasksPerSecond: tasks / seconds, busyMsPerSecond: busy / 1000 / seconds,
    kinds: [...kinds].sort((a, b) => b[1].us - a[1].us).slice(0, 25)
        .map(([k, v]) => (v.us / 1000 / seconds).toFixed(3) + ' ms/s ' +
             (v.n / seconds).toFixed(1) + '/s ' + k),
  };
}

main().catch((e) => {
  console.error('page_run: ' + (e.stack || e.message));
  process.exit(1);
});

// The chosen stored drum file taken out as a WAV or a MIDI file: made in a worker
// (exports_worker.js) by the same exports grvtool uses, as `grvtool render FILE OUT.wav --rate
// 48000 --format s16 --tail` and `grvtool midi FILE OUT.mid` write them, and handed over as a
// download. The page goes on meanwhile; a line says how far a render has come.
//
// What happened is kept for whoever looks (window.grovikExports).
'use strict';

(function () {
  const FOLDER = '/GROVIK';
  const el = (id) => document.getElementById(id);
  const line = el('export-line');
  const buttons = { wav: el('export-wav'), midi: el('export-midi') };
  const exportsState = {
    busy: false,
    progress: [],  // each fraction the line showed, for the request under way or the last
    done: [],      // {kind, name, ok, message, size, download, ms}
    longestStallMs: 0,  // the page's longest wait for a turn while a file was being made
    // The largest WAV file's sound the page makes, in megabytes: what it holds in memory at
    // once (the file, then the download) stays well inside a tab's.
    mostWavMB: 256,
  };
  window.grovikExports = exportsState;

  let worker = null;
  let nextId = 1;
  // A worker that says nothing for this long (not even how far it has come) is given up.
  const SILENT_MS = 60000;
  let silence = null;
  function listen() {
    clearTimeout(silence);
    silence = pending ? setTimeout(() => failed(new Error('the exports did not answer')),
                                   SILENT_MS) : null;
  }
  let pending = null;  // {id, kind, name, out, resolve}

  // While a file is made the page keeps its turns: the longest wait for one, from the start to
  // the answer, is kept. The timer runs only then, so an idle page is not woken for it.
  const TURN_MS = 50;
  let turnAt = 0;
  let turns = null;
  function turn() {
    const now = performance.now();
    if (exportsState.busy) {
      exportsState.longestStallMs = Math.max(exportsState.longestStallMs, now - turnAt - TURN_MS);
    }
    turnAt = now;
  }
  function watchTurns(on) {
    clearInterval(turns);
    turns = on ? setInterval(turn, TURN_MS) : null;
  }

  function say(text) {
    line.textContent = text;
  }

  function enable() {
    const list = el('folder-list');
    const any = list.options.length > 0;
    for (const b of Object.values(buttons)) b.disabled = exportsState.busy || !any;
  }
  // The folder list is the page's: the buttons follow it as it changes.
  new MutationObserver(enable).observe(el('folder-list'), { childList: true });
  enable();

  function chosen() {
    const list = el('folder-list');
    return list.value || (list.options[0] && list.options[0].value) || null;
  }

  function answered(m) {
    if (!pending || m.id !== pending.id) return;
    listen();
    if (!m.done) {
      const pct = Math.floor(m.progress * 100);
      exportsState.progress.push(m.progress);
      say('Making ' + pending.out + ': ' + pct + ' %');
      return;
    }
    const p = pending;
    pending = null;
    listen();
    turn();
    exportsState.busy = false;
    watchTurns(false);
    enable();
    const record = { kind: p.kind, name: p.name, ok: m.ok, message: m.message || '',
                     size: m.bytes ? m.bytes.length : 0, download: m.ok ? p.out : '',
                     ms: performance.now() - p.startMs };
    exportsState.done.push(record);
    if (m.broken) {
      worker.terminate();
      worker = null;
    }
    if (!m.ok) {
      // The exports' own words, as grvtool prints them.
      say(p.name + ': no ' + p.kind.toUpperCase() + ' file: ' +
          (m.message || 'the exports stopped').replace(/^grvtool: /gm, ''));
      return;
    }
    window.grovik.download(m.bytes, p.out, p.kind === 'wav' ? 'audio/wav' : 'audio/midi');
    say(p.out + ' taken out (' + m.bytes.length + ' bytes).');
  }

  function failed(e) {
    if (!pending) return;
    const p = pending;
    pending = null;
    listen();
    exportsState.busy = false;
    watchTurns(false);
    exportsState.done.push({ kind: p.kind, name: p.name, ok: false,
                             message: String(e.message || e), size: 0, download: '',
                             ms: performance.now() - p.startMs });
    if (worker) worker.terminate();
    worker = null;
    enable();
    say(p.name + ': no ' + p.kind.toUpperCase() + ' file: ' + (e.message || 'no worker') + '.');
  }

  function start(kind) {
    const FS = window.Module && window.Module.FS;
    const name = chosen();
    if (!FS || !name || exportsState.busy) return;
    let bytes;
    try {
      bytes = FS.readFile(FOLDER + '/' + name);
    } catch (e) {
      say(name + ': cannot be read from the folder.');
      return;
    }
    // The kit the program plays, so the files sound as the drum machine does.
    const kitPath = window.Module.page && window.Module.page.kit ? window.Module.page.kit() : '';
    const kitName = kitPath ? kitPath.replace(/^.*\\/, '') : '';
    let kitBytes = null;
    if (kitName) {
      try {
        kitBytes = FS.readFile(FOLDER + '/' + kitName);
      } catch (e) {
        say(kitName + ': cannot be read from the folder.');
        return;
      }
    }
    if (!worker) {
      try {
        worker = new Worker('exports_worker.js');
      } catch (e) {
        say('This browser runs no workers: the page cannot make WAV or MIDI files.');
        return;
      }
      worker.onmessage = (e) => answered(e.data);
      worker.onerror = (e) => {
        e.preventDefault();
        failed(e);
      };
    }
    const stem = name.replace(/\.[^.]*$/, '');
    pending = { id: nextId++, kind: kind, name: name,
                out: stem + (kind === 'wav' ? '.wav' : '.mid'), startMs: performance.now() };
    exportsState.busy = true;
    exportsState.progress = [];
    exportsState.longestStallMs = 0;
    turnAt = performance.now();
    watchTurns(true);
    enable();
    say('Making ' + pending.out + ' from ' + name + '...');
    worker.postMessage({ id: pending.id, kind: kind, name: name, out: pending.out, bytes: bytes,
                         mostMB: exportsState.mostWavMB, kitName: kitName, kitBytes: kitBytes });
    listen();
  }

  for (const [kind, b] of Object.entries(buttons)) {
    b.addEventListener('click', () => {
      start(kind);
      // The keys go back to the program.
      const canvas = el('screen');
      if (canvas) canvas.focus();
    });
  }
})();

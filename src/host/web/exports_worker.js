// The page's exports, in a worker of their own: grovik_exports.js (the exports library, with a
// kernel of its own, apart from the program's) makes the WAV or MIDI file of a drum file while
// the page goes on. One request at a time:
//   in:  { id, kind: 'wav'|'midi', name: 'MYBEAT.GRV', out: 'MYBEAT.wav', bytes: Uint8Array,
//          mostMB: the largest WAV file's sound, in megabytes }
//   out: { id, progress: 0..1 } while a render goes on, then
//        { id, done: true, ok, bytes (when ok), message (what the exports said) }
'use strict';

// The exports' script shares this scope's globals (it has a run() of its own): ours are kept
// inside.
(function () {
  let current = 0;       // the request under way
  let said = [];         // what the exports printed for it
  let lastProgress = -1;  // the per cent last passed on

  self.Module = {
    print: (text) => said.push(text),
    printErr: (text) => said.push(text),
    // Called by the exports (web_exports.cpp) as a render goes on: passed on at each whole
    // per cent.
    progress: (fraction) => {
      const pct = Math.floor(fraction * 100);
      if (pct === lastProgress) return;
      lastProgress = pct;
      self.postMessage({ id: current, progress: fraction });
    },
  };

  // The exports could not start (no WebAssembly, a file missing): every request is answered so.
  let broken = null;
  const ready = new Promise((resolve) => {
    self.Module.onRuntimeInitialized = resolve;
    const stopped = (what) => {
      broken = broken || 'the exports stopped (' + what + ')';
      resolve();
    };
    self.Module.onAbort = stopped;
    // A fetch of the exports' WebAssembly that failed on the way (no server, no kept copy).
    self.addEventListener('unhandledrejection', (e) => stopped((e.reason && e.reason.message) ||
                                                               e.reason));
  });
  try {
    importScripts('grovik_exports.js');
  } catch (e) {
    broken = 'the exports could not be loaded (' + ((e && e.message) || e) + ')';
  }

  const queue = [];
  let working = false;

  function run(request) {
    const FS = self.Module.FS;
    current = request.id;
    said = [];
    lastProgress = -1;
    // The current directory (exports_pre.js): the names as the page shows them.
    const dir = '/export';
    for (const n of FS.readdir(dir)) {
      if (n !== '.' && n !== '..') FS.unlink(dir + '/' + n);
    }
    FS.writeFile(dir + '/' + request.name, request.bytes);
    // The kit the program plays, beside the drum file; '' is the built-in kit.
    const kit = request.kitBytes ? request.kitName : '';
    if (kit) FS.writeFile(dir + '/' + kit, request.kitBytes);
    const status = request.kind === 'wav'
        ? self.Module.ccall('grovik_export_wav', 'number',
                            ['string', 'string', 'number', 'string'],
                            [request.name, request.out, request.mostMB, kit])
        : self.Module.ccall('grovik_export_midi', 'number', ['string', 'string', 'string'],
                            [request.name, request.out, kit]);
    if (kit) FS.unlink(dir + '/' + kit);
    let bytes = null;
    if (status === 0) {
      bytes = FS.readFile(dir + '/' + request.out);
      FS.unlink(dir + '/' + request.out);
    }
    FS.unlink(dir + '/' + request.name);
    const answer = { id: request.id, done: true, ok: status === 0, message: said.join('\n') };
    if (bytes) {
      answer.bytes = bytes;
      self.postMessage(answer, [bytes.buffer]);
    } else {
      self.postMessage(answer);
    }
  }

  async function work() {
    if (working) return;
    working = true;
    if (!broken) await ready;
    while (queue.length) {
      const r = queue.shift();
      if (broken) {
        self.postMessage({ id: r.id, done: true, ok: false, broken: true, message: broken });
        continue;
      }
      try {
        run(r);
      } catch (e) {
        // The exports stopped short (out of memory, say): this worker is of no more use.
        self.postMessage({ id: r.id, done: true, ok: false, broken: true,
                           message: String((e && e.message) || e) });
      }
    }
    working = false;
  }

  self.onmessage = (e) => {
    queue.push(e.data);
    work();
  };
})();

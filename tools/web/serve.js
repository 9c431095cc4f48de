#!/usr/bin/env node
// Serves the drum machine's page on 127.0.0.1: static files of one folder, each with its type
// (WebAssembly must come as application/wasm). Nothing but Node's own modules.
//
//   node tools/web/serve.js [DIR] [PORT]      DIR defaults to web/, PORT to 8000 (0: any free one)
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.txt': 'text/plain; charset=utf-8',
  '.grv': 'application/octet-stream',
  '.webmanifest': 'application/manifest+json',
  '.json': 'application/json',
};

// Files under `root`, and under each mount's folder at its URL prefix ({'/run/': '/tmp/x'}).
function serve(root, options = {}) {
  const mounts = Object.entries(options.mounts || {});
  const server = http.createServer((req, res) => {
    let url;
    try {
      url = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    } catch (e) {
      res.writeHead(400).end();
      return;
    }
    let base = root, rest = url;
    for (const [prefix, dir] of mounts) {
      if (url.startsWith(prefix)) {
        base = dir;
        rest = url.slice(prefix.length - 1);
        break;
      }
    }
    if (rest.endsWith('/')) rest += 'index.html';
    const file = path.join(base, path.normalize(rest));
    // Nothing outside the folder served, whatever the path says.
    if (path.relative(base, file).startsWith('..')) {
      res.writeHead(403).end();
      return;
    }
    fs.readFile(file, (err, data) => {
      if (err) {
        res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
        return;
      }
      res.writeHead(200, {
        'Content-Type': TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream',
        'Cache-Control': 'no-store',
      });
      res.end(data);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port || 0, '127.0.0.1', () => resolve(server));
  });
}

module.exports = { serve };

if (require.main === module) {
  const dir = path.resolve(process.argv[2] || 'web');
  const port = process.argv[3] === undefined ? 8000 : Number(process.argv[3]);
  if (!fs.existsSync(path.join(dir, 'grovik.js'))) {
    console.error('serve: no page in ' + dir + ' (make web builds it)');
    process.exit(2);
  }
  serve(dir, { port }).then((server) => {
    const at = 'http://127.0.0.1:' + server.address().port + '/';
    console.log('GROVIK 2.0 Drum Machine at ' + at + ' (serving ' + dir + '; Ctrl-C stops)');
  }, (e) => {
    console.error('serve: ' + e.message);
    process.exit(1);
  });
}

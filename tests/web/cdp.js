// A small client of Chromium's remote debugging protocol over its pipe (--remote-debugging-pipe:
// JSON messages ended by a NUL, written to the browser's fd 3, read from its fd 4). Only Node's
// own modules; the browser is the system's Chromium.
'use strict';

const { spawn } = require('child_process');

class Browser {
  // `chromium` the executable, `profile` a user data folder of the run's own.
  static launch(chromium, profile, extra = []) {
    const args = [
      '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile,
      '--remote-debugging-pipe', '--autoplay-policy=document-user-activation-required',
      '--window-size=1280,1024', ...extra,
    ];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    args.push('about:blank');
    const child = spawn(chromium, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    return new Browser(child);
  }

  constructor(child) {
    this.child = child;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.stderr = '';
    this.exited = false;
    let buffer = Buffer.alloc(0);
    child.stdio[4].on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      let end;
      while ((end = buffer.indexOf(0)) >= 0) {
        const msg = JSON.parse(buffer.subarray(0, end).toString('utf8'));
        buffer = buffer.subarray(end + 1);
        this.receive(msg);
      }
    });
    child.stderr.on('data', (d) => {
      this.stderr = (this.stderr + d).slice(-20000);
    });
    child.on('exit', () => {
      this.exited = true;
      for (const [, p] of this.pending) p.reject(new Error('the browser ended'));
      this.pending.clear();
    });
  }

  receive(msg) {
    if (msg.id !== undefined && this.pending.has(msg.id)) {
      const p = this.pending.get(msg.id);
      this.pending.delete(msg.id);
      if (msg.error) p.reject(new Error(p.method + ': ' + msg.error.message));
      else p.resolve(msg.result);
      return;
    }
    for (const l of this.listeners) l(msg);
  }

  send(method, params = {}, sessionId) {
    if (this.exited) return Promise.reject(new Error('the browser ended'));
    const id = this.nextId++;
    const msg = { id, method, params };
    if (sessionId) msg.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.child.stdio[3].write(JSON.stringify(msg) + '\0');
    });
  }

  on(listener) {
    this.listeners.push(listener);
  }

  // A page of its own: a target attached in flat mode.
  async newPage() {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    return new Page(this, sessionId, targetId);
  }

  async close() {
    if (this.exited) return;
    const gone = new Promise((r) => this.child.once('exit', r));
    this.send('Browser.close').catch(() => {});
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
    await gone;
    clearTimeout(timer);
  }
}

class Page {
  constructor(browser, sessionId, targetId) {
    this.browser = browser;
    this.sessionId = sessionId;
    this.targetId = targetId;
    this.events = [];
    browser.on((msg) => {
      if (msg.sessionId === sessionId) this.events.push(msg);
    });
  }

  send(method, params) {
    return this.browser.send(method, params, this.sessionId);
  }

  // The value of an expression in the page (awaited when it is a promise).
  async eval(expression) {
    const r = await this.send('Runtime.evaluate',
                              { expression, returnByValue: true, awaitPromise: true });
    if (r.exceptionDetails) {
      const d = r.exceptionDetails;
      throw new Error('in the page: ' + (d.exception ? d.exception.description : d.text));
    }
    return r.result.value;
  }

  // Waits until the expression is true, looking every `everyMs`; false after `timeoutMs`.
  async until(expression, timeoutMs, everyMs = 50) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      if (await this.eval('!!(' + expression + ')')) return true;
      if (Date.now() > end) return false;
      await new Promise((r) => setTimeout(r, everyMs));
    }
  }

  async navigate(url) {
    await this.send('Page.enable');
    const loaded = this.waitEvent('Page.loadEventFired', 30000);
    await this.send('Page.navigate', { url });
    await loaded;
  }

  // `ignoreCache`: past every cache, the service worker's too, as a forced reload goes.
  async reload(ignoreCache = true) {
    const loaded = this.waitEvent('Page.loadEventFired', 30000);
    await this.send('Page.reload', { ignoreCache });
    await loaded;
  }

  waitEvent(method, timeoutMs) {
    const start = this.events.length;
    return new Promise((resolve, reject) => {
      const end = Date.now() + timeoutMs;
      const look = () => {
        for (let i = start; i < this.events.length; i++) {
          if (this.events[i].method === method) return resolve(this.events[i].params);
        }
        if (Date.now() > end) return reject(new Error('no ' + method));
        setTimeout(look, 20);
      };
      look();
    });
  }
}

module.exports = { Browser, Page };

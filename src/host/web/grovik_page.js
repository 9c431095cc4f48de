// The page's side of page_calls.h, linked into grovik.js: each call goes to the page object
// (page.js, Module.page). Nothing here calls into the program.
mergeInto(LibraryManager.library, {
  grovik_page_yield: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      Module.page.yieldTurn(wakeUp);
    });
  },
  grovik_page_sleep: function(ms) {
    return Asyncify.handleSleep(function(wakeUp) {
      Module.page.sleep(ms, wakeUp);
    });
  },
  grovik_page_kit__deps: ['malloc'],
  grovik_page_kit: function() {
    var s = Module.page.kit();
    if (!s) return 0;
    var n = lengthBytesUTF8(s) + 1;
    var p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
  },
  grovik_page_speakers_ms: function() {
    return Module.page.speakersMs();
  },
  grovik_page_hand: function(pairs, frames, atMs) {
    Module.page.hand(HEAPU8.subarray(pairs, pairs + 2 * frames), atMs);
  },
  grovik_page_show: function(rgba, w, h, rects, count) {
    Module.page.show(HEAPU8.subarray(rgba, rgba + 4 * w * h),
                     HEAP32.subarray(rects >> 2, (rects >> 2) + 4 * count));
  },
  grovik_page_shot: function(name, rgba, w, h) {
    return Module.page.shot(UTF8ToString(name), HEAPU8.subarray(rgba, rgba + 4 * w * h), w, h)
        ? 1 : 0;
  },
  grovik_page_display: function(open) {
    Module.page.display(open !== 0);
  },
  grovik_page_event: function(v, text, size) {
    var e = Module.page.nextEvent();
    if (!e) return 0;
    var at = v >> 3;
    HEAPF64[at] = e.x;
    HEAPF64[at + 1] = e.y;
    HEAPF64[at + 2] = e.w;
    HEAPF64[at + 3] = e.h;
    HEAPF64[at + 4] = e.detail;
    HEAPU8[text] = 0;
    if (e.kind === 1) {
      // The key's name, then its code, each ended; a name too long for the room is no key.
      var key = lengthBytesUTF8(e.key) + 1 + lengthBytesUTF8(e.code) + 1 <= size ? e.key : '';
      stringToUTF8(key, text, size);
      var n = lengthBytesUTF8(key) + 1;
      stringToUTF8(key ? e.code : '', text + n, size - n);
    }
    return e.kind;
  },
  grovik_page_script__deps: ['malloc'],
  grovik_page_script: function() {
    var s = Module.page.script;
    if (typeof s !== 'string') return 0;
    var n = lengthBytesUTF8(s) + 1;
    var p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
  },
  grovik_page_sound: function(gaps) {
    Module.page.sound(gaps);
  },
  grovik_page_ended: function(status) {
    Module.page.ended(status);
  },
});

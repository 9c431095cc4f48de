// As the module starts, while its code may still be compiling: the folder kept in the
// browser's storage becomes C:\GROVIK, read back from the storage, and the current directory;
// what a link holds is put in it then, so the program's first listing shows it. The program
// starts once both are done. The storage may have been opened already, as the module's own
// storage opens it (Module.folderStorage, the page's).
Module['preInit'] = Module['preInit'] || [];
Module['preInit'].push(function() {
  FS.mkdir('/GROVIK');
  FS.mount(IDBFS, {}, '/GROVIK');
  addRunDependency('grovik-folder');
  var ready = function(err) {
    var start = function() {
      FS.chdir('/GROVIK');
      removeRunDependency('grovik-folder');
    };
    var placed = Module.page ? Module.page.folderReady(err) : null;
    if (placed && placed.then) placed.then(start, start);
    else start();
  };
  // The module's own reading: a request for each record's path, then each record again.
  var read = function() {
    FS.syncfs(true, ready);
  };
  // The same records read at once, every path and every record in two requests, then put in
  // place in the order of their paths (each folder before what it holds), as the module's own
  // reading puts them. Anything amiss, and the module's own reading is used instead.
  var readAtOnce = function(db) {
    try {
      var tx = db.transaction([IDBFS.DB_STORE_NAME], 'readonly');
      var index = tx.objectStore(IDBFS.DB_STORE_NAME).index('timestamp');
      var paths = index.getAllKeys(), records = index.getAll();
      // A request that fails ends the transaction unfinished.
      tx.onabort = read;
      tx.oncomplete = function() {
        var p, r, err = null;
        try {
          p = paths.result;
          r = records.result;
        } catch (e) {
          return read();
        }
        var order = p.map(function(_, i) { return i; });
        order.sort(function(a, b) { return p[a] < p[b] ? -1 : p[a] > p[b] ? 1 : 0; });
        order.forEach(function(i) {
          if (!err) IDBFS.storeLocalEntry(p[i], r[i], function(e) { err = e; });
        });
        ready(err);
      };
    } catch (e) {
      read();
    }
  };
  var opened = Module['folderStorage'];
  if (!opened || !opened.then) return read();
  opened.then(function(db) {
    if (db && db.version === IDBFS.DB_VERSION && db.objectStoreNames.contains(IDBFS.DB_STORE_NAME)) {
      IDBFS.dbs['/GROVIK'] = db;
      return readAtOnce(db);
    }
    if (db) db.close();
    read();
  }, read);
});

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
  var read = function() {
    FS.syncfs(true, function(err) {
      var start = function() {
        FS.chdir('/GROVIK');
        removeRunDependency('grovik-folder');
      };
      var ready = Module.page ? Module.page.folderReady(err) : null;
      if (ready && ready.then) ready.then(start, start);
      else start();
    });
  };
  var opened = Module['folderStorage'];
  if (!opened || !opened.then) return read();
  opened.then(function(db) {
    if (db && db.version === IDBFS.DB_VERSION && db.objectStoreNames.contains(IDBFS.DB_STORE_NAME)) {
      IDBFS.dbs['/GROVIK'] = db;
    } else if (db) {
      db.close();
    }
    read();
  }, read);
});

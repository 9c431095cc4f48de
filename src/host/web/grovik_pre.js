// Before the program starts: the folder kept in the browser's storage becomes C:\GROVIK, read
// back from the storage first, and the current directory; what a link holds is put in it then,
// so the program's first listing shows it.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function() {
  FS.mkdir('/GROVIK');
  FS.mount(IDBFS, {}, '/GROVIK');
  addRunDependency('grovik-folder');
  FS.syncfs(true, function(err) {
    var start = function() {
      FS.chdir('/GROVIK');
      removeRunDependency('grovik-folder');
    };
    var ready = Module.page ? Module.page.folderReady(err) : null;
    if (ready && ready.then) ready.then(start, start);
    else start();
  });
});

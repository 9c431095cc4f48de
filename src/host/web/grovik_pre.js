// Before the program starts: the folder kept in the browser's storage becomes C:\GROVIK, read
// back from the storage first, and the current directory.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function() {
  FS.mkdir('/GROVIK');
  FS.mount(IDBFS, {}, '/GROVIK');
  addRunDependency('grovik-folder');
  FS.syncfs(true, function(err) {
    if (Module.page) Module.page.folderReady(err);
    FS.chdir('/GROVIK');
    removeRunDependency('grovik-folder');
  });
});

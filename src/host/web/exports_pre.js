// Before the exports start: the folder the worker puts a request's files in is the current
// directory, so grvtool's messages name a file as the page does.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function() {
  FS.mkdir('/export');
  FS.chdir('/export');
});

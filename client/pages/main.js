'use strict';
// The top of the page set: the hidden data pool frame and the layout frame
// (full or small), which is loaded once the pool is ready.
window.KelvoPool = function () { return document.getElementById('pool').contentWindow; };
window.PoolReady = function () {
  var layout = document.getElementById('layout');
  if (!layout.getAttribute('src')) layout.setAttribute('src', 'full_frame.html');
};

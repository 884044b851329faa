'use strict';
// The full layout: shows a function bar and a workspace page.
function ShowPage(bar, page) {
  var b = document.getElementById('bar'), w = document.getElementById('workspace');
  if (b.getAttribute('src') !== bar) b.setAttribute('src', bar);
  if (w.getAttribute('src') !== page) w.setAttribute('src', page);
}
window.addEventListener('load', function () {
  var pool = top.KelvoPool();
  ShowPage(pool.D.catalog + '_bar.html', pool.D.func + '.html');
});

'use strict';
// A function bar: its links carry data-f; unavailable functions are hidden.
function init() {
  document.querySelectorAll('[data-f]').forEach(function (a) {
    a.addEventListener('click', function () {
      var f = a.getAttribute('data-f');
      if (!pool.check_page_available(f)) return;
      pool.restore_display_page(f);
      pool.Update2Local('<kelvo><preference><page>' + f + '</page></preference></kelvo>');
    });
  });
}
function refresh() {
  document.querySelectorAll('[data-f]').forEach(function (a) {
    var f = a.getAttribute('data-f');
    a.classList.toggle('on', D.func === f);
    a.classList.toggle('off', !pool.check_page_available(f));
  });
}

'use strict';
var FIRST = {monitor: 'current_status', configure: 'configure', help: 'about'};
function init() {
  Object.keys(FIRST).forEach(function (c) {
    $(c).addEventListener('click', function () {
      pool.restore_display_page(FIRST[c]);
      pool.Update2Local('<kelvo><preference><page>' + FIRST[c] + '</page></preference></kelvo>');
    });
  });
}
function refresh() { Object.keys(FIRST).forEach(function (c) { $(c).classList.toggle('on', D.catalog === c); }); }

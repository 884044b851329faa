'use strict';
function init() {
  $('level').addEventListener('change', function () {
    var code = parseInt($('level').value, 10);
    D.voltage.sensitivity = code;
    pool.Update2Server('<voltage_sensitivity>' + ['low', 'medium', 'high'][code] + '</voltage_sensitivity>');
    setTimeout(function () { pool.RefreshFromServer('<voltage_sensitivity/>'); }, 1000);
  });
}
function refresh() {
  $('level').value = String(Math.min(2, D.voltage.sensitivity));
  SetInputsEnabled(pool.IsServiceUsable());
}

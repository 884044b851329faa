'use strict';
function FillChoices(select, choices, value) {
  while (select.firstChild) select.removeChild(select.firstChild);
  var list = choices.slice();
  if (list.indexOf(value) < 0) list.unshift(value);
  list.forEach(function (v) { var o = document.createElement('option'); o.value = v; o.textContent = v + ' V'; select.appendChild(o); });
  select.value = String(value);
}
function Send() {
  var adjustable = D.spec.available.transfer_voltage_adjust;
  var body = adjustable ? '<lowest>' + parseInt($('lowest').value, 10) + '</lowest><highest>' +
                          parseInt($('highest').value, 10) + '</highest>' : '';
  pool.Update2Server('<voltage_adjust>' + body + '</voltage_adjust>');
  setTimeout(function () { pool.RefreshFromServer('<voltage_adjust/>'); }, 1000);
}
function init() {
  $('lowest').addEventListener('change', Send);
  $('highest').addEventListener('change', Send);
}
function refresh() {
  var unknown = D.service_missing || D.status.comm_lost;
  SetText('rated', unknown || !D.spec.rating_volt ? '---' : D.spec.rating_volt + ' V');
  SetText('input', unknown ? '---' : D.status.input_voltage + ' V');
  FillChoices($('lowest'), D.spec.lo_choices, D.voltage.lowest);
  FillChoices($('highest'), D.spec.hi_choices, D.voltage.highest);
  SetInputsEnabled(pool.IsServiceUsable() && D.spec.available.transfer_voltage_adjust);
}

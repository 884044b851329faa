'use strict';
var ROWS = [['Power Failure', ['power_lost', 'input_freq_fail']], ['Under Voltage', ['under_voltage']],
            ['Over Voltage', ['over_voltage']], ['Voltage Boost', ['boost_voltage']], ['Voltage Buck', ['buck_voltage']]];
var LAST = {1: 'AC utility power lost, use battery power at xxxx.', 6: 'AC utility frequency failure, use battery power at xxxx.',
            2: 'AC utility power is too low, use battery power at xxxx.', 3: 'AC utility power is too high, use battery power at xxxx.'};
function init() {
  $('period').addEventListener('change', function () {
    D.stats.period = parseInt($('period').value, 10);
    pool.Update2Local('<kelvo><preference><history_period>' + D.stats.period + '</history_period></preference></kelvo>');
    refresh();
  });
}
function refresh() {
  var missing = D.service_missing, st = D.stats, record = st.records[st.period];
  $('period').value = String(st.period);
  var last = LAST[st.last_event_id];
  SetText('last_event', missing ? '---' : last ? Sentence(last, DateText(st.last_event_date)) : T('No power problem has been recorded.'));
  var table = $('table');
  while (table.rows.length > 1) table.deleteRow(1);
  var most = 0;
  ROWS.forEach(function (row) { row[1].forEach(function (n) { most = Math.max(most, missing ? 0 : record[n].times); }); });
  ROWS.forEach(function (row) {
    var times = 0, during = 0;
    row[1].forEach(function (n) { times += record[n].times; during += record[n].during; });
    var tr = table.insertRow();
    tr.insertCell().textContent = T(row[0]);
    tr.insertCell().textContent = missing ? '---' : CountText(times);
    tr.insertCell().textContent = missing ? '---' : DurationText(during);
    DrawSpark(tr.insertCell(), missing ? 0 : times, Math.max(most, times));
  });
  var w = D.status.watt_hour;
  Show('energy_block', !!D.spec.sense.load);
  var energy = [['This hour', w ? w.hour : 0], ['Today', w ? w.day : 0], ['This week', w ? w.week : 0],
                ['This month', w ? w.month : 0], ['This year', w ? w.year : 0]];
  // One figure per period, side by side: label above, watt-hours below.
  var box = $('energy');
  while (box.children.length > 1) box.removeChild(box.lastChild);
  energy.forEach(function (e) {
    var cell = document.createElement('div');
    var label = document.createElement('div');
    label.className = 'label';
    label.textContent = T(e[0]);
    var value = document.createElement('div');
    value.className = 'figure';
    value.textContent = missing || !w ? '---' : (e[1] >= 10000 ? NumberText(e[1] / 1000, 1) + ' kWh' : NumberText(e[1]) + ' Wh');
    cell.appendChild(label);
    cell.appendChild(value);
    box.appendChild(cell);
  });
}

// One bar of the chart in its table row: the count against the largest.
function DrawSpark(cell, value, most) {
  var svg = Svg('svg', {width: 36, height: 10, viewBox: '0 0 36 10', role: 'img'}, cell);
  Svg('rect', {x: 0, y: 1, width: 36, height: 8, rx: 3, fill: '#eef3f7'}, svg);
  if (value > 0 && most > 0) Svg('rect', {x: 0, y: 1, width: Math.max(4, 36 * value / most), height: 8, rx: 3, fill: '#2fa4e7'}, svg);
}

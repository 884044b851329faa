'use strict';
var ITEMS = [['schedule', 'Schedule', 'Switch the computer and the UPS off and on by a weekly plan.'],
             ['notification', 'Notification', 'Sounds and the UPS alarm.'],
             ['runtime', 'Runtime', 'When the computer shuts down during a power failure.'],
             ['voltage_adjust', 'Voltage Adjust', 'The input voltages at which the UPS uses its battery.'],
             ['voltage_sensitivity', 'Voltage Sensitivity', 'How quickly the UPS reacts to poor input power.'],
             ['selftest', 'Self-Test', 'Test the battery now.']];
function refresh() {
  var list = $('list');
  while (list.firstChild) list.removeChild(list.firstChild);
  ITEMS.forEach(function (item) {
    if (!pool.check_page_available(item[0])) return;
    var row = document.createElement('div');
    row.className = 'row';
    row.style.cursor = 'pointer';
    row.style.padding = '6px 0';
    var name = document.createElement('b'); name.textContent = T(item[1]);
    var text = document.createElement('span'); text.className = 'muted'; text.textContent = T(item[2]);
    row.appendChild(name); row.appendChild(text);
    row.addEventListener('click', function () {
      pool.restore_display_page(item[0]);
      pool.Update2Local('<kelvo><preference><page>' + item[0] + '</page></preference></kelvo>');
    });
    list.appendChild(row);
  });
}

'use strict';
function refresh() {
  SetText('version', D.version ? Sentence('Version xxxx', D.version) : '');
  var s = D.spec, a = s.available, facts = $('facts');
  while (facts.firstChild) facts.removeChild(facts.firstChild);
  var rows = [];
  if (a.model_name) rows.push(['Model', s.product]);
  if (a.firmware) rows.push(['Firmware', s.firmware]);
  if (a.usb_firmware) rows.push(['USB Firmware', s.usb_firmware]);
  if (a.lcd_firmware) rows.push(['Display Firmware', s.lcd_firmware]);
  if (a.serial_number) rows.push(['Serial Number', s.serial_number]);
  if (a.power_rating) rows.push(['Power Rating', s.rating_watt ? s.rating_watt + ' W' : '---']);
  rows.forEach(function (r) {
    var row = document.createElement('div'); row.className = 'row';
    var label = document.createElement('span'); label.className = 'label'; label.textContent = T(r[0]);
    var value = document.createElement('span'); value.className = 'value'; value.textContent = D.service_missing || !r[1] ? '---' : r[1];
    row.appendChild(label); row.appendChild(value); facts.appendChild(row);
  });
}

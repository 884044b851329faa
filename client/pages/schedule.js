'use strict';
var DAY_NAMES = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
var built = false;
function Options(select, count, step, label) {
  for (var i = 0; i < count; i++) {
    var o = document.createElement('option'); o.value = i * step; o.textContent = label(i * step); select.appendChild(o);
  }
}
function HourLabel(h) { return HourText(h); }
// Only the edited day goes to the service, so that a change made meanwhile
// by another client (kelvoctl, a second window) to another day stays.
function Send(day) {
  var xml = '<schedules>';
  [D.schedules.days[day]].forEach(function (d) {
    xml += '<schedule><on_weekday>' + d.on_weekday + '</on_weekday><on_hour>' + d.on_hour + '</on_hour><on_minute>' +
           d.on_minute + '</on_minute><off_weekday>' + d.off_weekday + '</off_weekday><off_hour>' + d.off_hour +
           '</off_hour><off_minute>' + d.off_minute + '</off_minute><off_only>' + (d.off_only ? 'yes' : 'no') +
           '</off_only><off_active>' + (d.off_active ? 'yes' : 'no') + '</off_active><on_active>' +
           (d.on_active ? 'yes' : 'no') + '</on_active></schedule>';
  });
  pool.Update2Server(xml + '</schedules>');
}
function Build() {
  var table = $('rows');
  D.schedules.days.forEach(function (d, i) {
    var tr = table.insertRow();
    tr.insertCell().textContent = T(DAY_NAMES[i]);
    var cell = function () { return tr.insertCell(); };
    var control = function (parent, kind, key, build) {
      var e = document.createElement(kind === 'check' ? 'input' : 'select');
      if (kind === 'check') e.type = 'checkbox'; else build(e);
      e.id = key + '_' + i;
      e.addEventListener('change', function () {
        var row = D.schedules.days[i];
        row[key] = kind === 'check' ? e.checked : parseInt(e.value, 10);
        Send(i);
      });
      parent.appendChild(e);
    };
    var on = cell();
    control(on, 'select', 'on_hour', function (s) { Options(s, 24, 1, HourLabel); });
    control(on, 'select', 'on_minute', function (s) { Options(s, 12, 5, function (m) { return ':' + TwoDigits(m); }); });
    control(cell(), 'check', 'on_active');
    var off = cell();
    control(off, 'select', 'off_hour', function (s) { Options(s, 24, 1, HourLabel); });
    control(off, 'select', 'off_minute', function (s) { Options(s, 12, 5, function (m) { return ':' + TwoDigits(m); }); });
    control(cell(), 'check', 'off_active');
    control(cell(), 'check', 'off_only');
  });
}
// While the page is shown the service's table is read again every few
// seconds: other clients change it too.
var kRereadMs = 3000;
function init() {
  setInterval(function () {
    if (!D.service_missing && !D.status.comm_lost && pool.IsScheduleMode()) {
      pool.RefreshFromServer('<schedules/><schedules content="recent"/>');
    }
  }, kRereadMs);
}
function DayIndex(name) { return pool.WEEKDAYS.indexOf(name); }
function NextTexts() {
  var r = D.schedules.recent;
  if (!r.off_active) return [T('No shutdown is scheduled.'), ''];
  var now = new Date(), today = now.getDay(), minutes = now.getHours() * 60 + now.getMinutes();
  var offDay = DayIndex(r.off_weekday), offMinutes = r.off_hour * 60 + r.off_minute;
  var offDays = (offDay - today + 7) % 7;
  if (offDays === 0 && offMinutes <= minutes) offDays = 7;
  var offText = T(DAY_NAMES[offDay]) + ' ' + ClockText(r.off_hour, r.off_minute);
  if (offDays === 0) offText += ' (' + T('Today') + ')';
  else if (today + offDays >= 7) offText += ' ' + T('next');
  var lines = [Sentence('Next shutdown: xxxx', offText), ''];
  if (!r.off_only && r.on_active) {
    var onDay = DayIndex(r.on_weekday), onMinutes = r.on_hour * 60 + r.on_minute;
    var onDays = offDays + (onDay - offDay + 7) % 7;
    if (onDays === offDays && onMinutes <= offMinutes) onDays += 7;
    var weeks = Math.floor((today + onDays) / 7);
    var onText = T(DAY_NAMES[onDay]) + ' ' + ClockText(r.on_hour, r.on_minute);
    if (weeks === 1) onText += ' ' + T('next');
    else if (weeks >= 2) onText += ' ' + T('next next');
    lines[1] = Sentence('Next power on: xxxx', onText);
  }
  return lines;
}
function refresh() {
  if (!built) { Build(); built = true; }
  var usable = !D.service_missing && pool.IsScheduleMode();
  if (!usable) {
    D.schedules.days.forEach(function (d) { d.off_only = false; d.off_active = false; d.on_active = false; });
  }
  D.schedules.days.forEach(function (d, i) {
    ['on_hour', 'on_minute', 'off_hour', 'off_minute'].forEach(function (k) { $(k + '_' + i).value = String(d[k]); });
    ['on_active', 'off_active', 'off_only'].forEach(function (k) { $(k + '_' + i).checked = d[k]; });
  });
  var lines = usable ? NextTexts() : ['', ''];
  SetText('next_off', lines[0]);
  SetText('next_on', lines[1]);
  SetInputsEnabled(usable && !D.status.comm_lost);
}

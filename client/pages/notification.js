'use strict';
function Send() {
  var n = D.notification;
  pool.Update2Server('<notification><sound>' + (n.sound ? 'on' : 'off') + '</sound><alarm type="' + n.alarm +
                     '"><period>' + (n.period ? 'yes' : 'no') + '</period><from>' + n.from + '</from><to>' + n.to +
                     '</to></alarm></notification>');
}
function init() {
  $('sound').addEventListener('change', function () { D.notification.sound = $('sound').checked; Send(); });
  $('alarm_on').addEventListener('change', function () { D.notification.alarm = 'on'; Send(); });
  $('alarm_off').addEventListener('change', function () { D.notification.alarm = 'off'; Send(); });
}
function refresh() {
  var n = D.notification;
  $('sound').checked = n.sound;
  $('alarm_on').checked = n.alarm === 'on';
  $('alarm_off').checked = n.alarm !== 'on';
  Show('alarm_block', D.spec.alarm_configurable);
  SetInputsEnabled(pool.IsServiceUsable());
}

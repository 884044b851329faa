'use strict';
function ResultText(t) {
  switch (t.result) {
    case 'success': return T('Passed');
    case 'warning':
      var capacityText = T('Battery capacity is critical.'), runtimeText = T('Remaining runtime is insufficient.');
      if (D.status.runtime_low) return runtimeText;
      if (!D.spec.available.test_battery_low) return D.status.battery_capacity < 30 ? capacityText : runtimeText;
      return capacityText;
    case 'failure': return T('Failed');
    case 'abort': return T('Aborted');
    default: return T('Unknown');
  }
}
function init() {
  $('start').addEventListener('click', function () {
    D.selftest.state = 'process';
    D.selftest.started_here = true;
    pool.Update2Server('<selftest/>');
    refresh();
  });
}
function refresh() {
  var t = D.selftest, missing = D.service_missing;
  SetText('date', missing ? '---' : t.date === 'never' ? T('Never') : DateText(t.date) || '---');
  SetText('result', missing ? '---' : t.date === 'never' || !t.result ? '---' : ResultText(t));
  Show('spinner', t.state === 'process');
  SetText('message', t.state === 'refuse' ? T('Cannot Initiate self-test in current time.') :
                     t.state === 'process' ? T('Testing the battery...') : '');
  SetInputsEnabled(pool.IsServiceUsable() && t.state !== 'process');
}

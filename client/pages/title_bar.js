'use strict';
// What the two title bars (full and small) share: the runtime figure, the
// buttons and dragging the window.
function RuntimeFigure() {
  var s = D.status;
  if (pool.IsShutdownRunning()) {
    return {title: T(D.shutdown.method === 'hibernate' ? 'Hibernating in' : 'Shutting down in'),
            value: FormatSeconds(D.shutdown.delay), urgent: true};
  }
  if (D.service_missing || s.comm_lost) return {title: T('Estimated Runtime'), value: '---'};
  var simple = D.spec.ups_level === 'simple';
  if (simple || s.power_supplied === 'battery') {
    return {title: T('Time To Shutdown'), value: FormatSeconds(s.time_to_shutdown)};
  }
  return {title: T('Estimated Runtime'), value: FormatSeconds(s.remain_runtime)};
}
function WireTitleBar(small) {
  $('mute').addEventListener('click', function () {
    if (D.muteui_state !== 'active') return;
    D.muteui_state = 'disable';
    pool.Update2Server('<alarm_mute/>');
    pool.RefreshPages(['panel top', 'small']);
  });
  if ($('help')) $('help').addEventListener('click', function () {
    pool.Update2Local('<online_help>' + pool.Escape(D.func) + '</online_help>');
  });
  if ($('minimize')) $('minimize').addEventListener('click', function () { pool.Update2Local('<minimize/>'); });
  $('layout').addEventListener('click', function () {
    pool.ShowLayout(!small);
    pool.Update2Local('<extend>' + (small ? 'full' : 'small') + '</extend>');
  });
  $('close').addEventListener('click', function () { pool.Update2Local('<close/>'); });
  var dragging = false;
  $('bar').addEventListener('mousedown', function (e) {
    if (e.button !== 0 || e.target.closest('button')) return;
    dragging = true;
    pool.Update2Local('<move><x>' + top.screenX + '</x><y>' + top.screenY + '</y></move>');
  });
  document.addEventListener('mousemove', function () {
    if (!dragging) return;
    dragging = false;
    pool.Update2Local('<kelvo><preference><position><x>' + top.screenX + '</x><y>' + top.screenY +
                      '</y></position></preference></kelvo>');
  });
}
function RefreshTitleBar() {
  var s = D.status, unknown = D.service_missing || s.comm_lost;
  var figure = RuntimeFigure();
  SetText('runtime_title', figure.title);
  SetText('runtime_value', figure.value);
  $('runtime_title').classList.toggle('urgent', !!figure.urgent);
  $('runtime_value').classList.toggle('urgent', !!figure.urgent);
  SetText('capacity', unknown ? '---' : s.battery_capacity + ' %');
  DrawBattery($('battery_icon'), s.battery_capacity, s.power_supplied === 'battery', unknown, true);
  $('mute').disabled = D.muteui_state !== 'active';
}

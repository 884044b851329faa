'use strict';
var polled = false;
function Fill(select, from, to) {
  for (var m = from; m <= to; m++) { var o = document.createElement('option'); o.value = m; o.textContent = m; select.appendChild(o); }
}
function Send() {
  var r = D.runtime;
  pool.Update2Server('<runtime><method>' + r.method + '</method><time><preserve>' + r.preserve +
                     '</preserve><keep_run>' + r.keep_run + '</keep_run></time></runtime>');
}
function init() {
  Fill($('keep_time'), 5, 8);
  Fill($('preserve_time'), 1, 5);
  $('keep_run').addEventListener('change', function () { D.runtime.method = 'keep_run'; Send(); });
  $('preserve').addEventListener('change', function () { D.runtime.method = 'preserve'; Send(); });
  $('keep_time').addEventListener('change', function () { D.runtime.keep_run = parseInt($('keep_time').value, 10); Send(); });
  $('preserve_time').addEventListener('change', function () { D.runtime.preserve = parseInt($('preserve_time').value, 10); Send(); });
  $('hibernate').addEventListener('click', function (e) { e.preventDefault(); pool.Update2Local('<hibernate>enable</hibernate>'); });
  $('power_off').addEventListener('click', function (e) {
    e.preventDefault();
    pool.Update2Server('<runtime><hibernate><enable>no</enable></hibernate></runtime>');
    pool.RefreshFromServer('<runtime/>');
  });
  if (!polled) { polled = true; pool.RefreshFromServer('<runtime/>'); }
}
function refresh() {
  var r = D.runtime, keep = D.spec.available.runtime_keep_run;
  if (!keep) r.method = 'preserve';
  Show('keep_block', keep);
  $('keep_run').checked = r.method === 'keep_run';
  $('preserve').checked = r.method === 'preserve';
  $('keep_time').value = String(Math.min(8, Math.max(5, r.keep_run)));
  $('preserve_time').value = String(Math.min(5, Math.max(1, r.preserve)));
  // What the service will do, as it reports it; the user may switch.
  SetText('action_text', r.action === 'hibernate' ? T('Hibernate') : T('Power off'));
  Show('not_now_block', r.hibernate_enable && !r.hibernate_allowed);
  Show('hibernate_block', r.hibernate_support && !r.hibernate_enable);
  Show('power_off_block', r.hibernate_support && r.hibernate_enable);
  SetInputsEnabled(pool.IsServiceUsable());
}

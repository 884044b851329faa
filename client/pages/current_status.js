'use strict';
var CONDITIONS = {normal: 'Normal', zero: 'Power Outage', under: 'Under Voltage', over: 'Over Voltage',
                  boost: 'Voltage Boost', buck: 'Voltage Buck', input_freq_fail: 'Frequency Failure'};
function SituationText(s, simple) {
  switch (s.battery_situation) {
    case 'lost': return T('Not Connect');
    case 'normal': return simple ? (s.battery_capacity === 0 ? T('Low') : T('Normal')) : T('Fully Charged');
    case 'charging': return T('Charging');
    case 'discharging': return simple && s.battery_capacity === 0 ? T('Low') : T('Discharging');
    default: return T('Unknown');
  }
}
function RuntimeText(seconds) {
  if (seconds === 0) return {value: '0', unit: T('minute')};
  if (seconds < 60) return {value: '< 1', unit: T('minute')};
  return {value: String(Math.floor(seconds / 60)), unit: T('minutes')};
}
function refresh() {
  var s = D.status, spec = D.spec, unknown = D.service_missing || s.comm_lost;
  var simple = spec.ups_level === 'simple';
  var battery = s.power_supplied === 'battery';
  document.body.classList.toggle('disabled', unknown);
  var running = pool.IsShutdownRunning();
  Show('shutdown', running);
  if (running) {
    SetText('shutdown', Sentence(D.shutdown.method === 'hibernate' ? 'Hibernating in xxxx s' : 'Shutting down in xxxx s',
                                 D.shutdown.delay));
  }
  if (unknown) {
    ['source', 'condition', 'situation'].forEach(function (id) { SetText(id, T('Unknown')); });
    ['output_voltage', 'capacity', 'runtime', 'load_watts'].forEach(function (id) { SetText(id, '---'); });
    SetText('runtime_unit', '');
  } else {
    SetText('source', battery ? T('Battery') : s.power_supplied === 'none' ? T('None') : T('AC Utility Power'));
    SetText('output_voltage', s.output_voltage + ' V');
    SetText('condition', CONDITIONS.hasOwnProperty(s.voltage_condition) ? T(CONDITIONS[s.voltage_condition]) : T('Unknown'));
    SetText('capacity', s.battery_capacity + ' %');
    SetText('situation', SituationText(s, simple));
    var r = RuntimeText(s.remain_runtime);
    SetText('runtime', r.value);
    SetText('runtime_unit', r.unit);
  }
  DrawBattery($('battery_icon'), s.battery_capacity, battery, unknown, false);
  var capColor = s.battery_capacity <= 25 ? '#e5484d' : s.battery_capacity <= 50 ? '#f0a020' : '#2bb673';
  DrawGauge($('g_battery'), unknown ? null : s.battery_capacity / 100, unknown ? '---' : s.battery_capacity + ' %',
            T('Battery'), capColor);
  DrawGauge($('g_runtime'), unknown ? null : Math.min(1, s.remain_runtime / 3600),
            unknown ? '---' : RuntimeText(s.remain_runtime).value + ' min', T('Runtime'), '#2fa4e7');
  var load = spec.sense.load;
  Show('load_block', load);
  Show('g_load', load);
  if (load) {
    var watts = Math.floor(spec.rating_watt * s.load / 100);
    if (!unknown) SetText('load_watts', watts + ' W (' + s.load + ' %)');
    var over = s.load > 100;
    $('load_bar').setAttribute('width', unknown ? 0 : 374 * Math.min(100, s.load) / 100);
    $('load_bar').setAttribute('fill', over ? '#e5484d' : '#2fa4e7');
    Show('overload', !unknown && spec.sense.over_load && s.over_load);
    SetText('scale_full', spec.rating_watt ? spec.rating_watt + ' W' : '-');
    SetText('scale_half', spec.rating_watt ? Math.floor(spec.rating_watt / 2) + ' W' : '-');
    DrawGauge($('g_load'), unknown ? null : Math.min(1, s.load / 100), unknown ? '---' : s.load + ' %', T('Load'),
              over ? '#e5484d' : '#7a5cf0');
  }
}

'use strict';
// The last 24 hours or 7 days on one time axis: the power problems of the
// event history as bands, the energy of each hour as bars, and the input
// voltage, load and battery charge sampled by kelvod as lines. Every value
// is the one kelvod's "history" reply holds; the page asks for it again
// every minute while it is shown.
var REFRESH_MS = 60000;
var FAILURE = {1: 'Power Outage', 6: 'Power Outage', 2: 'Under Voltage', 3: 'Over Voltage'};
var timer = null;

function Ask() { pool.RefreshFromServer('<history period="' + D.history_span + '"/>'); }

function init() {
  $('span').addEventListener('change', function () {
    D.history_span = $('span').value === 'week' ? 'week' : 'day';
    refresh();
    Ask();
  });
  Ask();
  timer = setInterval(Ask, REFRESH_MS);
}

// The power problems of the reply that the charts show as bands.
function Failures(h) {
  return h.events.filter(function (e) { return FAILURE.hasOwnProperty(e.code); });
}

function TimeText(seconds, withDay) {
  var options = withDay ? {weekday: 'short', hour: 'numeric', minute: '2-digit'} : {hour: 'numeric', minute: '2-digit'};
  return new Intl.DateTimeFormat(Locale(), options).format(new Date(seconds * 1000));
}

// Ticks of the time axis: every 6 hours of a day, every local midnight of a
// week.
function Ticks(start, end, week) {
  var ticks = [];
  var d = new Date(start * 1000);
  d.setMinutes(0, 0, 0);
  if (week) d.setHours(0);
  while (d.getTime() / 1000 <= end) {
    var t = d.getTime() / 1000;
    if (t >= start && (week || d.getHours() % 6 === 0)) {
      ticks.push({t: t, text: week ? new Intl.DateTimeFormat(Locale(), {weekday: 'short'}).format(d) : HourText(d.getHours())});
    }
    if (week) d.setDate(d.getDate() + 1); else d.setHours(d.getHours() + 1);
  }
  return ticks;
}

// One value of the samples (0 voltage, 1 load, 2 charge) as points.
function Points(h, which) {
  var points = [];
  h.samples.forEach(function (s, i) {
    var v = s ? s[which] : null;
    points.push({t: h.start + i * h.step, t2: h.start + (i + 1) * h.step, v: v});
  });
  return points;
}

// The last value of the points that hold one, with the lowest and highest
// as its tooltip; "---" when there is none.
function ShowLast(id, points, unit) {
  var values = points.filter(function (p) { return p.v !== null; }).map(function (p) { return p.v; });
  var e = $(id);
  if (!values.length) {
    e.textContent = '---';
    e.title = T('No samples yet.');
    return;
  }
  e.textContent = NumberText(values[values.length - 1]) + ' ' + unit;
  e.title = Sentence('lowest xxxx', NumberText(Math.min.apply(null, values)) + ' ' + unit) + ', ' +
            Sentence('highest xxxx', NumberText(Math.max.apply(null, values)) + ' ' + unit);
}

function refresh() {
  if (!D.history_span) D.history_span = 'day';
  $('span').value = D.history_span;
  var h = D.history[D.history_span];
  var missing = D.service_missing || !h;
  var week = D.history_span === 'week';
  var now = h ? h.now : Math.floor(Date.now() / 1000);
  var start = h ? h.start : now - (week ? 7 * 86400 : 86400);
  var end = now;
  var axis = {start: start, end: end, ticks: Ticks(start, end, week)};
  var failures = h ? Failures(h) : [];
  axis.bands = failures.map(function (e) {
    var what = T(FAILURE[e.code]);
    return {from: e.start, to: e.start + Math.max(e.duration, 1), color: e.code === 2 || e.code === 3 ? '#f0a030' : '#e5534b',
            title: what + ', ' + TimeText(e.start, week) + ', ' + DurationText(e.duration)};
  });

  if (missing) {
    SetText('outages', '---');
  } else if (!failures.length) {
    SetText('outages', T('No power problem in this period.'));
  } else {
    var total = 0;
    failures.forEach(function (e) { total += e.duration; });
    SetText('outages', Sentence('Power problems in this period: xxxx', failures.length) + ' (' + DurationText(total) + ')');
  }

  Show('energy_block', !!D.spec.sense.load);
  Show('load_block', !!D.spec.sense.load);
  Show('charge_block', !!D.spec.sense.battery_capacity);

  var bars = [], sum = 0;
  if (h) {
    h.energy.values.forEach(function (v, i) {
      if (v === null) return;
      var from = h.energy.start + i * h.energy.step;
      sum += v;
      bars.push({t: from, t2: Math.min(from + h.energy.step, end), v: v,
                 title: TimeText(from, week) + ': ' + NumberText(v) + ' Wh'});
    });
  }
  SetText('energy_sum', missing ? '---' : sum >= 10000 ? NumberText(sum / 1000, 1) + ' kWh' : NumberText(sum) + ' Wh');
  $('energy_sum').title = T('Total');
  DrawTimeChart($('energy_chart'), axis, {bars: bars, unit: 'Wh', color: '#2bb673', min: 0});

  var charts = [['voltage', 0, 'V', '#2fa4e7', null], ['load', 1, '%', '#8a63d2', 100], ['charge', 2, '%', '#2bb673', 100]];
  charts.forEach(function (c) {
    var points = h ? Points(h, c[1]) : [];
    ShowLast(c[0] + '_text', missing ? [] : points, c[2]);
    DrawTimeChart($(c[0] + '_chart'), axis, {line: points, unit: c[2], color: c[3], min: 0, max: c[4]});
  });
}

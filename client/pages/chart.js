'use strict';
// Our own small SVG drawing: gauges, bar charts and the battery icon. Every
// text goes in through textContent, never as markup.
var SVGNS = 'http://www.w3.org/2000/svg';
function Svg(tag, attributes, parent) {
  var e = document.createElementNS(SVGNS, tag);
  for (var k in attributes) e.setAttribute(k, attributes[k]);
  if (parent) parent.appendChild(e);
  return e;
}
function Clear(e) { while (e.firstChild) e.removeChild(e.firstChild); }

// A half-circle gauge of `fraction` (0..1, null: unknown) with a caption.
function DrawGauge(container, fraction, valueText, caption, color) {
  Clear(container);
  var svg = Svg('svg', {viewBox: '0 0 128 84', role: 'img'}, container);
  var r = 50, cx = 64, cy = 64;
  function Arc(f) {
    var a = Math.PI * (1 - f);
    return 'M ' + (cx - r) + ' ' + cy + ' A ' + r + ' ' + r + ' 0 0 1 ' + (cx + r * Math.cos(a)).toFixed(2) + ' ' +
           (cy - r * Math.sin(a)).toFixed(2);
  }
  Svg('path', {d: Arc(1), fill: 'none', stroke: '#e3eaf0', 'stroke-width': 11, 'stroke-linecap': 'round'}, svg);
  if (fraction !== null && fraction > 0) {
    Svg('path', {d: Arc(Math.min(1, fraction)), fill: 'none', stroke: color || '#2fa4e7', 'stroke-width': 11,
                 'stroke-linecap': 'round'}, svg);
  }
  var v = Svg('text', {x: cx, y: cy - 6, 'text-anchor': 'middle', 'font-size': 17, 'font-weight': 600,
                       fill: fraction === null ? '#667788' : '#1c2733'}, svg);
  v.textContent = valueText;
  var c = Svg('text', {x: cx, y: cy + 16, 'text-anchor': 'middle', 'font-size': 11, fill: '#667788'}, svg);
  c.textContent = caption;
}

// Horizontal bars: items [{label, value, text}], scaled to the largest.
function DrawBars(container, items, color, width) {
  Clear(container);
  width = width || 200;
  var rowHeight = 16, labelWidth = 92;
  var svg = Svg('svg', {viewBox: '0 0 ' + width + ' ' + (items.length * rowHeight + 4), width: width,
                        height: items.length * rowHeight + 4, role: 'img'}, container);
  var max = 0;
  items.forEach(function (i) { max = Math.max(max, i.value); });
  items.forEach(function (item, n) {
    var y = n * rowHeight + 2;
    var label = Svg('text', {x: 0, y: y + 12, 'font-size': 10.5, fill: '#667788'}, svg);
    label.textContent = item.label;
    var room = width - labelWidth - 44;
    Svg('rect', {x: labelWidth, y: y + 3, width: room, height: 10, rx: 3, fill: '#eef3f7'}, svg);
    if (max > 0 && item.value > 0) {
      Svg('rect', {x: labelWidth, y: y + 3, width: Math.max(3, room * item.value / max), height: 10, rx: 3,
                   fill: item.color || color || '#2fa4e7'}, svg);
    }
    var t = Svg('text', {x: width, y: y + 12, 'font-size': 10.5, 'text-anchor': 'end', fill: '#1c2733'}, svg);
    t.textContent = item.text;
  });
}

// A chart over time. `axis`: {start, end} in seconds since 1970, ticks
// [{t, text}] and bands [{from, to, color, title}] drawn behind the data;
// `data`: bars [{t, t2, v, title}] or a line [{t, v}] (v null: a gap), the
// unit of the values, the colour and the value range (min, max; max null:
// from the data). It scales with its container; every text goes in as
// textContent.
function DrawTimeChart(container, axis, data) {
  Clear(container);
  var W = 200, H = 66, left = 30, right = 3, top = 5, bottom = 12;
  var svg = Svg('svg', {viewBox: '0 0 ' + W + ' ' + H, role: 'img', 'data-unit': data.unit}, container);
  var span = Math.max(axis.end - axis.start, 1);
  function X(t) { return left + (W - left - right) * Math.min(Math.max((t - axis.start) / span, 0), 1); }
  var values = [];
  (data.bars || data.line || []).forEach(function (p) { if (p.v !== null && p.v !== undefined) values.push(p.v); });
  var low = data.min !== undefined && data.min !== null ? data.min : Math.min.apply(null, values.concat([0]));
  var high = data.max !== undefined && data.max !== null ? data.max : Math.max.apply(null, values.concat([low + 1]));
  if (data.max === null || data.max === undefined) high = NiceTop(high);
  function Y(v) { return top + (H - top - bottom) * (1 - (Math.min(Math.max(v, low), high) - low) / (high - low || 1)); }

  Svg('rect', {x: left, y: top, width: W - left - right, height: H - top - bottom, fill: '#f7fafc', stroke: '#e3eaf0'}, svg);
  (axis.bands || []).forEach(function (b) {
    var x1 = X(b.from), x2 = Math.max(X(b.to), x1 + 1.5);
    var band = Svg('rect', {x: x1.toFixed(2), y: top, width: (x2 - x1).toFixed(2), height: H - top - bottom,
                            fill: b.color, 'fill-opacity': 0.35, 'class': 'band'}, svg);
    Svg('title', {}, band).textContent = b.title;
  });
  [low, (low + high) / 2, high].forEach(function (v) {
    var y = Y(v);
    Svg('line', {x1: left, x2: W - right, y1: y.toFixed(2), y2: y.toFixed(2), stroke: '#e3eaf0'}, svg);
    var label = Svg('text', {x: left - 3, y: (y + 3).toFixed(2), 'font-size': 8.5, 'text-anchor': 'end', fill: '#667788'}, svg);
    // Numbers only (the unit stands in the chart's heading), short enough
    // for the margin: 15,000 as 15k.
    label.textContent = v >= 10000 ? NumberText(v / 1000) + 'k' : NumberText(v);
  });
  var last = -Infinity;
  (axis.ticks || []).forEach(function (tick) {
    var x = X(tick.t);
    Svg('line', {x1: x.toFixed(2), x2: x.toFixed(2), y1: H - bottom, y2: H - bottom + 3, stroke: '#99aabb'}, svg);
    // A label too close to the one before, or to the end of the axis, is
    // left out; one at the start stays inside the chart.
    if (x - last < 24 || x > W - right - 10) return;
    last = x;
    var anchor = x < left + 12 ? 'start' : 'middle';
    var text = Svg('text', {x: x.toFixed(2), y: H - 2, 'font-size': 8.5, 'text-anchor': anchor, fill: '#667788'}, svg);
    text.textContent = tick.text;
  });
  (data.bars || []).forEach(function (b) {
    var x1 = X(b.t), x2 = X(b.t2), y = Y(b.v);
    var bar = Svg('rect', {x: (x1 + 0.3).toFixed(2), y: y.toFixed(2), width: Math.max(x2 - x1 - 0.6, 0.6).toFixed(2),
                           height: Math.max(H - bottom - y, 0).toFixed(2), fill: data.color, 'class': 'bar',
                           'data-value': b.v}, svg);
    Svg('title', {}, bar).textContent = b.title;
  });
  if (data.line) {
    var d = '', pen = false;
    data.line.forEach(function (p) {
      if (p.v === null || p.v === undefined) { pen = false; return; }
      d += (pen ? ' L ' : ' M ') + X(p.t).toFixed(2) + ' ' + Y(p.v).toFixed(2);
      // A lone sample between gaps still shows: a short stroke to its span's end.
      d += ' L ' + X(p.t2 || p.t).toFixed(2) + ' ' + Y(p.v).toFixed(2);
      pen = true;
    });
    if (d) Svg('path', {d: d.trim(), fill: 'none', stroke: data.color, 'stroke-width': 1.4, 'stroke-linejoin': 'round',
                        'class': 'line'}, svg);
  }
}
// A round upper end for an axis: 1, 1.5, 2, 2.5 ... 8 times a power of ten.
function NiceTop(v) {
  if (v <= 0) return 1;
  var p = Math.pow(10, Math.floor(Math.log10(v)));
  var steps = [1, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10];
  for (var i = 0; i < steps.length; i++) if (v <= steps[i] * p) return steps[i] * p;
  return 10 * p;
}

// The battery capacity icon: five bands, the discharge variant, unknown.
function BatteryBand(capacity) {
  if (capacity <= 10) return 0;
  if (capacity <= 25) return 1;
  if (capacity <= 50) return 2;
  if (capacity <= 75) return 3;
  return 4;
}
function DrawBattery(container, capacity, discharging, unknown, light) {
  Clear(container);
  var svg = Svg('svg', {viewBox: '0 0 44 22', width: 44, height: 22, role: 'img',
                        'data-band': unknown ? 'unknown' : BatteryBand(capacity) + (discharging ? 'd' : '')},
                container);
  var edge = light ? '#e8f1f8' : '#1c2733';
  Svg('rect', {x: 1, y: 1, width: 37, height: 20, rx: 4, fill: 'none', stroke: edge, 'stroke-width': 2}, svg);
  Svg('rect', {x: 39, y: 7, width: 4, height: 8, rx: 1.5, fill: edge}, svg);
  if (unknown) {
    var q = Svg('text', {x: 19.5, y: 16, 'text-anchor': 'middle', 'font-size': 13, 'font-weight': 700, fill: edge}, svg);
    q.textContent = '?';
    return;
  }
  var band = BatteryBand(capacity);
  var colors = ['#e5484d', '#f0a020', '#f0c020', '#2bb673', '#2bb673'];
  var fill = [0.12, 0.25, 0.5, 0.75, 1][band];
  Svg('rect', {x: 4, y: 4, width: 31 * fill, height: 14, rx: 2, fill: colors[band]}, svg);
  if (discharging) {
    // Drawn from: an arrow pointing down (a bolt would say "charging").
    Svg('path', {d: 'M 17 4 H 22 V 11 H 26 L 19.5 18 L 13 11 H 17 Z', fill: light ? '#ffffff' : '#10283f',
                 stroke: colors[band], 'stroke-width': 0.8, 'data-mark': 'discharging'}, svg);
  }
}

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

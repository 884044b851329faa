'use strict';
// Shared by every page: the data pool, translation of the static texts
// (elements with data-t), the F1 key, and the page's refresh on load.
var pool = top.KelvoPool();
var D = pool.D;
function T(key) { return pool.Translate(key); }
function $(id) { return document.getElementById(id); }
function SetText(id, text) { var e = $(id); if (e) e.textContent = text; }
// A translated sentence with a value in place of "xxxx".
function Sentence(key, value) {
  var parts = T(key).split('xxxx');
  return parts.length > 1 ? parts[0] + value + parts.slice(1).join('xxxx') : parts[0];
}
function TranslatePage() {
  document.querySelectorAll('[data-t]').forEach(function (e) { e.textContent = T(e.getAttribute('data-t')); });
  document.querySelectorAll('[data-title]').forEach(function (e) { e.title = T(e.getAttribute('data-title')); });
}
function SetInputsEnabled(enabled) {
  document.querySelectorAll('input, select, button.edit').forEach(function (e) { e.disabled = !enabled; });
  document.body.classList.toggle('disabled', !enabled);
}
function Show(id, shown) { var e = $(id); if (e) e.style.display = shown ? '' : 'none'; }
function TwoDigits(n) { return (n < 10 ? '0' : '') + n; }
// Times, dates and numbers in the form of the user's locale (the window
// hands it to the data pool; "en-US" until then).
function Locale() { return D.locale || 'en-US'; }
function ClockText(hour, minute) {
  return new Intl.DateTimeFormat(Locale(), {hour: 'numeric', minute: '2-digit'})
      .format(new Date(2000, 0, 1, hour, minute));
}
function HourText(hour) {
  return new Intl.DateTimeFormat(Locale(), {hour: 'numeric'}).format(new Date(2000, 0, 1, hour, 0));
}
// kelvod's dates, "2026/12/13" or "2026/12/13 9:5:2" in local time; any
// other text stands as it is.
function DateText(text) {
  var m = /^(\d{4})\/(\d{1,2})\/(\d{1,2})(?: (\d{1,2}):(\d{1,2}):(\d{1,2}))?$/.exec(text || '');
  if (!m) return text;
  var date = new Date(+m[1], +m[2] - 1, +m[3], +(m[4] || 0), +(m[5] || 0), +(m[6] || 0));
  var options = m[4] !== undefined ? {dateStyle: 'medium', timeStyle: 'short'} : {dateStyle: 'medium'};
  return new Intl.DateTimeFormat(Locale(), options).format(date);
}
function NumberText(value, fraction) {
  return new Intl.NumberFormat(Locale(), {maximumFractionDigits: fraction || 0, minimumFractionDigits: fraction || 0})
      .format(value);
}
function FormatSeconds(s) {
  s = Math.max(0, Math.floor(s));
  return Math.floor(s / 60) + ':' + TwoDigits(s % 60);
}
// How often and how long, in words: "Never", " 1 time", "3 times";
// "1 hour, 2 minutes, 6 seconds".
function CountText(n) {
  if (n === 0) return T('Never');
  if (n === 1) return T(' 1 time');
  return n + ' ' + T('times');
}
function DurationText(seconds) {
  var h = Math.floor(seconds / 3600), m = Math.floor(seconds % 3600 / 60), s = seconds % 60, parts = [];
  if (h) parts.push(h + ' ' + T(h === 1 ? 'hour' : 'hours'));
  if (m) parts.push(m + ' ' + T(m === 1 ? 'minute' : 'minutes'));
  if (s) parts.push(s + ' ' + T(s === 1 ? 'second' : 'seconds'));
  if (parts.length) return parts.join(', ');
  var none = T('None.2');
  return none === 'None.2' ? T('None') : none;  // the key of its own, for languages that need another word here
}
document.addEventListener('keydown', function (e) { pool.on_check_key(e); });
window.addEventListener('load', function () {
  TranslatePage();
  if (typeof window.init === 'function') window.init();
  if (typeof window.refresh === 'function') window.refresh();
});

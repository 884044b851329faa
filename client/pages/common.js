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
function Clock12(hour, minute) {
  var h = hour % 12 === 0 ? 12 : hour % 12;
  return h + ':' + TwoDigits(minute) + ' ' + (hour < 12 ? 'AM' : 'PM');
}
function FormatSeconds(s) {
  s = Math.max(0, Math.floor(s));
  return Math.floor(s / 60) + ':' + TwoDigits(s % 60);
}
document.addEventListener('keydown', function (e) { pool.on_check_key(e); });
window.addEventListener('load', function () {
  TranslatePage();
  if (typeof window.init === 'function') window.init();
  if (typeof window.refresh === 'function') window.refresh();
});

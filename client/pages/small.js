'use strict';
function init() { WireTitleBar(true); }
function refresh() {
  RefreshTitleBar();
  SetText('source', SourceText());
}
function SourceText() {
  if (D.service_missing || D.status.comm_lost) return T('Unknown');
  var p = D.status.power_supplied;
  return p === 'battery' ? T('Battery') : p === 'none' ? T('None') : T('AC Utility Power');
}

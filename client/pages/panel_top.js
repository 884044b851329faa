'use strict';
function init() { WireTitleBar(false); }
function refresh() {
  RefreshTitleBar();
  var model = D.spec.available.model_name && D.spec.product ? D.spec.product : '';
  SetText('subtitle', D.service_missing ? T('The service is not running') : model);
}

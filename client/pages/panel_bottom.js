'use strict';
function refresh() {
  var text, color;
  if (D.service_missing) { text = T('The service is not running'); color = '#e5484d'; }
  else if (D.connecting) { text = T('Connecting to the UPS'); color = '#2fa4e7'; }
  else if (D.status.comm_lost) { text = T('Communication with the UPS is lost'); color = '#f0a020'; }
  else { text = T('Connected to the UPS'); color = '#2bb673'; }
  SetText('state', text);
  $('dot').setAttribute('fill', color);
  SetText('model', !D.service_missing && D.spec.available.model_name ? D.spec.product : '');
}

// The data pool: holds every value the pages show, parses every document
// that the window delivers, and sends the pages' requests. The pages read
// `D` and call the functions below through top.KelvoPool().
'use strict';

var FULL_NAME = 'Ambervale Personal Edition';
var SHORT_NAME = 'Ambervale';
var WEEKDAYS = ['sunday', 'monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'];
var RECORD_NAMES = ['power_lost', 'under_voltage', 'over_voltage', 'invert_total', 'boost_voltage', 'buck_voltage',
                    'avr_total', 'input_freq_fail'];
var SENSE_NAMES = ['power_lost', 'under_voltage', 'over_voltage', 'boost_voltage', 'buck_voltage', 'load', 'over_load',
                   'input_freq_fail', 'output_voltage', 'battery_capacity', 'battery_status', 'runtime', 'watt_hour'];
var AVAILABLE_NAMES = ['selftest', 'voltage_adjust', 'voltage_sensitivity', 'runtime_keep_run', 'model_name',
                       'firmware', 'usb_firmware', 'lcd_firmware', 'serial_number', 'power_rating',
                       'transfer_voltage_adjust', 'test_battery_low'];
var CONFIG_TITLES = ['configure', 'schedule', 'notification', 'runtime', 'voltage adjust', 'voltage sensitivity',
                     'selftest', 'configuration bar'];
var ALL_TITLES = ['current status', 'statistics', 'history', 'schedule', 'notification', 'runtime', 'voltage adjust',
                  'voltage sensitivity', 'selftest', 'about', 'configure', 'panel top', 'panel bottom', 'small',
                  'configuration bar', 'monitor bar', 'help bar', 'catalog', 'help'];

function EmptyRecord() {
  var r = {};
  RECORD_NAMES.forEach(function (n) { r[n] = {times: 0, during: 0}; });
  return r;
}

function DefaultSchedules() {
  var days = [];
  for (var d = 0; d < 7; d++) {
    days.push({on_weekday: WEEKDAYS[d], on_hour: 9, on_minute: 0, off_weekday: WEEKDAYS[d], off_hour: 17,
               off_minute: 0, off_only: false, off_active: false, on_active: false});
  }
  return {days: days, recent: {on_weekday: 'monday', on_hour: 9, on_minute: 0, off_weekday: 'monday', off_hour: 17,
                               off_minute: 0, off_only: false, off_active: false, on_active: false}};
}

var D = {
  catalog: 'monitor', func: 'current_status', page_chosen: false, service_missing: true, layout: 'full', x: null, y: null,
  notification: {sound: true, alarm: 'on', period: false, from: 18, to: 9},
  runtime: {method: 'preserve', preserve: 5, keep_run: 5, hibernate_support: false, hibernate_enable: false,
            hibernate_allowed: false, action: 'off'},
  voltage: {lowest: 0, highest: 0, sensitivity: 1},
  selftest: {state: 'done', date: '', result: '', started_here: false},
  status: {comm_lost: true, alarm_silence: true, power_supplied: 'utility', voltage_condition: '', battery_capacity: 0,
           battery_situation: 'normal', load: 0, over_load: false, remain_runtime: 0, input_voltage: 0,
           output_voltage: 0, time_to_shutdown: 0, battery_low: false, runtime_low: false, watt_hour: null},
  muteui_state: 'inactive',
  // Until the first "current_status" after the service's start or return,
  // kelvod is still looking for the UPS: that is no lost communication.
  connecting: true,
  // A running shutdown: state "warn" or "hold" with the seconds left and the
  // action ("hibernate" or "off"); "none" otherwise.
  shutdown: {state: 'none', delay: 0, method: 'off'},
  version: '', locale: '',
  spec: null,
  stats: {last_event_id: 0, last_event_date: '', period: 0, records: [EmptyRecord(), EmptyRecord(), EmptyRecord(),
                                                                    EmptyRecord()]},
  schedules: DefaultSchedules(),
  // kelvod's "history" replies by period ("day", "week"), and the period
  // the history page shows.
  history: {day: null, week: null},
  history_span: 'day',
  translation: [],
  refresh_log: []
};

function DefaultSpec(level) {
  var full = level !== 'simple';
  var s = {rating_watt: 0, rating_volt: 0, feature_mark: '0', ups_level: level || 'basic', sense: {}, available: {},
           alarm_configurable: full, lo_choices: [], hi_choices: [], transfer_mode: 0, product: '', firmware: '',
           usb_firmware: '', lcd_firmware: '', serial_number: '', schedule_mode: 'none'};
  SENSE_NAMES.forEach(function (n) { s.sense[n] = false; });
  AVAILABLE_NAMES.forEach(function (n) { s.available[n] = false; });
  ['power_lost', 'under_voltage', 'over_voltage', 'output_voltage', 'battery_capacity', 'battery_status', 'runtime']
      .forEach(function (n) { s.sense[n] = full; });
  ['runtime_keep_run', 'model_name', 'firmware', 'serial_number', 'power_rating']
      .forEach(function (n) { s.available[n] = full; });
  return s;
}
D.spec = DefaultSpec('basic');

// ---- helpers --------------------------------------------------------------

function ChildElements(node) {
  var out = [];
  for (var c = node.firstChild; c; c = c.nextSibling) if (c.nodeType === 1) out.push(c);
  return out;
}
function Child(node, name) {
  if (!node) return null;
  for (var c = node.firstChild; c; c = c.nextSibling) if (c.nodeType === 1 && c.nodeName === name) return c;
  return null;
}
function TextOf(node, name) {
  var c = name === undefined ? node : Child(node, name);
  return c ? c.textContent : null;
}
function IntOf(text, fallback) {
  if (text === null || text === undefined || !/^\s*-?\d+\s*$/.test(text)) return fallback;
  return parseInt(text, 10);
}
function Clamp(v, lo, hi) { return Math.max(lo, Math.min(hi, v)); }
function ParseXml(text) {
  if (typeof text !== 'string') return null;
  var doc = new DOMParser().parseFromString(text, 'application/xml');
  if (!doc || !doc.documentElement || doc.getElementsByTagName('parsererror').length > 0) return null;
  return doc;
}
function Escape(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}
function IsServiceUsable() { return !D.service_missing && !D.status.comm_lost; }
function IsShutdownRunning() {
  return !D.service_missing && (D.shutdown.state === 'warn' || D.shutdown.state === 'hold');
}
function IsScheduleMode() {
  return ['off_on', 'long_off_on', 'long_off_long_on'].indexOf(D.spec.schedule_mode) >= 0;
}

// ---- frames ----------------------------------------------------------------

function EachFrame(visit) {
  function walk(w) {
    var doc;
    try { doc = w.document; } catch (e) { return; }
    if (w !== window) visit(w, doc);
    for (var i = 0; i < w.frames.length; i++) walk(w.frames[i]);
  }
  walk(top);
}
var last_status_shown = '';
function RefreshPages(titles) {
  D.refresh_log.push(titles.join(','));
  EachFrame(function (w, doc) {
    if (titles.indexOf(doc.title) >= 0 && typeof w.refresh === 'function') {
      try { w.refresh(); } catch (e) { /* a page's fault stays in that page */ }
    }
  });
}
function RefreshAll() { RefreshPages(ALL_TITLES); }
function LayoutFrame() { var f = top.document.getElementById('layout'); return f ? f.contentWindow : null; }

// ---- pages → native ------------------------------------------------------

// Each request goes through a frame of its own, so that two requests in a
// row never cancel each other's navigation.
function Navigate(target, documentText) {
  var frame = document.createElement('iframe');
  frame.style.display = 'none';
  frame.src = target + '?' + encodeURIComponent(documentText);
  document.body.appendChild(frame);
  setTimeout(function () { frame.remove(); }, 2000);
}
function Update2Local(fragment) { Navigate('local.html', '<push>' + fragment + '</push>'); }
function RefreshFromLocal(fragment) { Navigate('local.html', '<poll>' + fragment + '</poll>'); }
function Update2Server(fragment) { Navigate('remote.html', '<push>' + fragment + '</push>'); }
function RefreshFromServer(fragment) { Navigate('remote.html', '<poll>' + fragment + '</poll>'); }

// ---- translation ---------------------------------------------------------

function Translate(key) {
  var text = key;
  for (var i = 0; i < D.translation.length; i++) {
    if (D.translation[i][0] === key) { text = D.translation[i][1]; break; }
  }
  return String(text).split('application_full_name').join(FULL_NAME).split('application_short_name').join(SHORT_NAME);
}

function OnTranslateHandler(text) {
  var doc = ParseXml(text);
  if (!doc) return;
  ChildElements(doc.documentElement).forEach(function (entry) {
    if (entry.nodeName !== 'text') return;
    var from = Child(entry, 'from'), to = Child(entry, 'to');
    if (from && to) D.translation.push([from.textContent, to.textContent]);
  });
  EachFrame(function (w) { if (typeof w.TranslatePage === 'function') w.TranslatePage(); });
  RefreshAll();
}

// ---- page choice -----------------------------------------------------------

var CATALOG_OF = {current_status: 'monitor', statistics: 'monitor', history: 'monitor', monitor: 'monitor', schedule: 'configure',
                  notification: 'configure', runtime: 'configure', voltage_adjust: 'configure',
                  voltage_sensitivity: 'configure', selftest: 'configure', configure: 'configure', about: 'help',
                  help: 'help'};

function check_page_available(func) {
  if (!CATALOG_OF.hasOwnProperty(func)) return false;
  if (func === 'schedule') return IsScheduleMode();
  if (func === 'voltage_adjust') return !!D.spec.available.voltage_adjust;
  if (func === 'voltage_sensitivity') return !!D.spec.available.voltage_sensitivity;
  if (func === 'selftest') return !!D.spec.available.selftest;
  return true;
}

function restore_display_page(func) {
  if (!CATALOG_OF.hasOwnProperty(func)) return;
  if (func === 'monitor') func = 'current_status';
  if (!check_page_available(func)) func = CATALOG_OF[func] === 'configure' ? 'configure' : func;
  D.catalog = CATALOG_OF[func];
  D.func = func;
  var layout = LayoutFrame();
  if (layout && typeof layout.ShowPage === 'function') layout.ShowPage(D.catalog + '_bar.html', func + '.html');
  RefreshPages(['catalog', 'configuration bar', 'monitor bar', 'help bar', 'panel top']);
}

function on_check_key(event) {
  if (event && (event.keyCode === 112 || event.key === 'F1')) {
    if (event.preventDefault) event.preventDefault();
    Update2Local('<online_help>' + Escape(D.func) + '</online_help>');
  }
}

function ShowLayout(small) {
  D.layout = small ? 'small' : 'full';
  var frame = top.document.getElementById('layout');
  var page = small ? 'small_frame.html' : 'full_frame.html';
  if (frame && frame.getAttribute('src') !== page) frame.setAttribute('src', page);
}

// ---- native → pages --------------------------------------------------------

function ClearUpsValues() {
  var s = D.status;
  s.input_voltage = 0; s.output_voltage = 0; s.watt_hour = null;
  var level = D.spec.ups_level;
  var kept = D.spec;
  D.spec = DefaultSpec(level);
  D.spec.sense = kept.sense; D.spec.available = kept.available; D.spec.schedule_mode = kept.schedule_mode;
  D.spec.alarm_configurable = kept.alarm_configurable; D.spec.feature_mark = kept.feature_mark;
  D.stats.last_event_id = 0; D.stats.last_event_date = '';
  D.stats.records = [EmptyRecord(), EmptyRecord(), EmptyRecord(), EmptyRecord()];
  D.selftest.date = ''; D.selftest.result = '';
  D.schedules.recent.off_active = false;
}

// "V L C;V L C;;..." and "Wh;;Wh": one entry per field, null where empty
// or not a number.
function HistoryFields(text, parts) {
  return (text || '').split(';').map(function (field) {
    if (field === '') return null;
    var values = field.split(' ').map(function (v) { return IntOf(v, null); });
    return parts === 1 ? values[0] : values.length === parts ? values : null;
  });
}

var HANDLERS = {
  history: function (node) {
    var period = node.getAttribute('period') === 'week' ? 'week' : 'day';
    var energy = Child(node, 'energy');
    var h = {now: IntOf(node.getAttribute('now'), 0), start: IntOf(node.getAttribute('start'), 0),
             step: Math.max(IntOf(node.getAttribute('step'), 60), 1), samples: HistoryFields(TextOf(node, 'samples'), 3),
             energy: {start: energy ? IntOf(energy.getAttribute('start'), 0) : 0,
                      step: energy ? Math.max(IntOf(energy.getAttribute('step'), 3600), 1) : 3600,
                      values: HistoryFields(energy ? energy.textContent : '', 1)},
             events: []};
    ChildElements(node).forEach(function (e) {
      if (e.nodeName !== 'event') return;
      h.events.push({code: IntOf(e.getAttribute('code'), 0), start: IntOf(e.getAttribute('start'), 0),
                     duration: Math.max(IntOf(e.getAttribute('duration'), 0), 0), ongoing: e.getAttribute('ongoing') === 'yes'});
    });
    D.history[period] = h;
    RefreshPages(['history']);
  },
  service_not_ready: function (node) {
    var text = node.textContent;
    if (text !== 'yes' && text !== 'no') return;
    var missing = text === 'yes';
    if (missing === D.service_missing) return;
    D.service_missing = missing;
    D.connecting = true;
    D.shutdown = {state: 'none', delay: 0, method: 'off'};
    if (missing) {
      ClearUpsValues();
      RefreshAll();
    } else {
      RefreshPages(['panel bottom', 'schedule']);
    }
  },
  kelvo: function (node) {
    var pref = Child(node, 'preference');
    if (pref) {
      var position = Child(pref, 'position');
      var x = position ? IntOf(TextOf(position, 'x'), null) : null;
      var y = position ? IntOf(TextOf(position, 'y'), null) : null;
      if (x !== null && y !== null) { D.x = x; D.y = y; }
      var layout = TextOf(pref, 'layout');
      if (layout !== null) {
        var small = layout === 'concise';
        ShowLayout(small);
        // The saved position first, so that the layout switch records where
        // the window is and not where it opened.
        var move = D.x !== null && D.y !== null ?
            '<restore_move><x>' + D.x + '</x><y>' + D.y + '</y></restore_move>' : '';
        Update2Local(move + '<extend>' + (small ? 'small' : 'full') + '</extend>');
      }
      var period = IntOf(TextOf(pref, 'history_period'), null);
      if (period !== null && period >= 0 && period <= 3) D.stats.period = period;
      // A page named by the start command ("kelvo statistics") wins over
      // the one last shown.
      var page = TextOf(pref, 'page');
      if (page && !D.page_chosen) restore_display_page(page);
    }
    var display = Child(node, 'display');
    if (display) {
      var mark = TextOf(display, 'feature_mark');
      if (mark !== null) D.spec.feature_mark = mark;
      var level = TextOf(display, 'ups_level');
      if (level) D.spec.ups_level = level;
      var mode = TextOf(display, 'schedule_support_mode');
      if (mode) D.spec.schedule_mode = mode;
      var flag = function (name) { return TextOf(display, name) === 'yes'; };
      var sense = {power_lost: 'sense_power_lost', under_voltage: 'sense_under_voltage',
                   over_voltage: 'sense_over_voltage', boost_voltage: 'sense_boost_voltage',
                   buck_voltage: 'sense_buck_voltage', load: 'sense_load', over_load: 'sense_over_load',
                   input_freq_fail: 'sense_input_frequency_fail', output_voltage: 'sense_output_voltage',
                   battery_capacity: 'sense_battery_capacity', battery_status: 'sense_battery_status',
                   runtime: 'sense_runtime'};
      Object.keys(sense).forEach(function (k) { D.spec.sense[k] = flag(sense[k]); });
      var available = {selftest: 'available_selftest', voltage_adjust: 'available_voltage_adjust',
                       voltage_sensitivity: 'available_voltage_sensitivity',
                       runtime_keep_run: 'available_runtime_keep_run', model_name: 'available_model_name',
                       firmware: 'available_firmware', usb_firmware: 'available_usb_firmware',
                       serial_number: 'available_serial_number', power_rating: 'available_power_rating',
                       transfer_voltage_adjust: 'available_transfer_volt_adjust'};
      Object.keys(available).forEach(function (k) { D.spec.available[k] = flag(available[k]); });
      D.spec.alarm_configurable = flag('available_alarm_config');
    }
    RefreshAll();
  },
  ui_page: function (node) {
    var func = TextOf(node, 'function');
    D.page_chosen = true;
    if (func) restore_display_page(func);
    RefreshPages(['catalog']);
  },
  current_status: function (node) {
    var s = D.status;
    var was_lost = s.comm_lost;
    if (D.connecting) {
      D.connecting = false;
      RefreshPages(['panel bottom']);
    }
    ChildElements(node).forEach(function (c) {
      var t = c.textContent, n = c.nodeName;
      switch (n) {
        case 'comm_lost': s.comm_lost = t === 'yes'; break;
        case 'alarm_silence': s.alarm_silence = t === 'yes'; break;
        case 'power_supplied': s.power_supplied = t; break;
        case 'voltage_condition': s.voltage_condition = t; break;
        case 'battery_capacity': s.battery_capacity = Clamp(IntOf(t, 0), 0, 100); break;
        case 'battery_situation': s.battery_situation = t; break;
        case 'load_level': s.load = Clamp(IntOf(t, 0), 0, 200); break;
        case 'over_load': s.over_load = t === 'yes'; break;
        case 'input_voltage': s.input_voltage = IntOf(t, 0); break;
        case 'output_voltage': s.output_voltage = IntOf(t, 0); break;
        case 'remain_runtime': s.remain_runtime = Math.max(0, IntOf(t, 0)); break;
        case 'time_to_shutdown': s.time_to_shutdown = Math.max(0, IntOf(t, 0)); break;
        case 'battery_low': s.battery_low = t === 'yes'; break;
        case 'runtime_low': s.runtime_low = t === 'yes'; break;
        case 'watt_hour':
          s.watt_hour = {week: IntOf(TextOf(c, 'period_week'), 0), month: IntOf(TextOf(c, 'period_month'), 0),
                         year: IntOf(TextOf(c, 'period_year'), 0), day: IntOf(TextOf(c, 'period_day'), 0),
                         hour: IntOf(TextOf(c, 'period_hour'), 0)};
          break;
      }
    });
    if (was_lost !== s.comm_lost) {
      D.selftest.state = 'done';
      RefreshPages(['panel bottom'].concat(CONFIG_TITLES));
    }
    // The status arrives every second and mostly says the same: the pages
    // are drawn again only when a value has changed.
    var shown = JSON.stringify(s);
    if (shown === last_status_shown) return;
    last_status_shown = shown;
    RefreshPages(['current status', 'panel top', 'small', 'statistics']);
  },
  about: function (node) {
    var version = TextOf(node, 'version');
    if (version !== null) D.version = version;
    RefreshPages(['about']);
  },
  locale: function (node) {
    var tag = node.textContent;
    if (!/^[a-z]{2,3}(-[A-Z]{2})?$/.test(tag) || tag === D.locale) return;
    D.locale = tag;
    RefreshAll();
  },
  shutdown: function (node) {
    var state = TextOf(node, 'state');
    if (['none', 'warn', 'abort', 'hold', 'done'].indexOf(state) < 0) return;
    var method = TextOf(node, 'method');
    var next = {state: state, delay: Math.max(0, IntOf(TextOf(node, 'delay'), 0)),
                method: method === 'hibernate' ? 'hibernate' : 'off'};
    if (JSON.stringify(next) === JSON.stringify(D.shutdown)) return;
    D.shutdown = next;
    RefreshPages(['current status', 'panel top', 'small']);
  },
  muteui_state: function (node) {
    var t = node.textContent;
    if (t === 'active' || t === 'inactive' || t === 'disable') D.muteui_state = t;
    RefreshPages(['panel top', 'small']);
  },
  notification: function (node) {
    var n = D.notification;
    var sound = TextOf(node, 'sound');
    if (sound === 'on' || sound === 'off') n.sound = sound === 'on';
    var alarm = Child(node, 'alarm');
    if (alarm) {
      var type = alarm.getAttribute('type');
      if (type === 'on' || type === 'off' || type === 'off_some') n.alarm = type;
      var period = TextOf(alarm, 'period');
      if (period === 'yes' || period === 'no') n.period = period === 'yes';
      var from = TextOf(alarm, 'from'), to = TextOf(alarm, 'to');
      if (from) n.from = IntOf(from, n.from);
      if (to) n.to = IntOf(to, n.to);
    }
    RefreshPages(['notification']);
  },
  runtime: function (node) {
    var r = D.runtime;
    var method = TextOf(node, 'method');
    if (method === 'preserve' || method === 'keep_run') r.method = method;
    var time = Child(node, 'time');
    if (time) {
      r.preserve = IntOf(TextOf(time, 'preserve'), r.preserve);
      r.keep_run = IntOf(TextOf(time, 'keep_run'), r.keep_run);
    }
    var hibernate = Child(node, 'hibernate');
    if (hibernate) {
      r.hibernate_support = TextOf(hibernate, 'support') === 'yes';
      r.hibernate_enable = TextOf(hibernate, 'enable') === 'yes';
      r.hibernate_allowed = TextOf(hibernate, 'allowed') === 'yes';
      r.action = TextOf(hibernate, 'action') === 'hibernate' ? 'hibernate' : 'off';
    }
    RefreshPages(['runtime']);
  },
  voltage_adjust: function (node) {
    D.voltage.lowest = IntOf(TextOf(node, 'lowest'), D.voltage.lowest);
    D.voltage.highest = IntOf(TextOf(node, 'highest'), D.voltage.highest);
    RefreshPages(['voltage adjust']);
  },
  voltage_sensitivity: function (node) {
    var code = ['low', 'medium', 'high', 'max'].indexOf(node.textContent);
    if (code < 0 || code === D.voltage.sensitivity) return;
    D.voltage.sensitivity = code;
    RefreshPages(['voltage sensitivity']);
  },
  selftest: function (node) {
    var t = D.selftest;
    var state = TextOf(node, 'state');
    if (state) {
      if (state === 'refuse' && t.started_here) {
        t.state = 'refuse';
        t.started_here = false;
        setTimeout(function () { if (t.state === 'refuse') { t.state = 'done'; RefreshPages(['selftest']); } }, 10000);
      } else if (state !== 'refuse') {
        t.state = state;
        if (state === 'done') t.started_here = false;
      }
    }
    var date = TextOf(node, 'date'); if (date !== null) t.date = date;
    var result = TextOf(node, 'result'); if (result !== null) t.result = result;
    RefreshPages(['selftest']);
  },
  statistics: function (node) {
    var st = D.stats;
    st.last_event_id = IntOf(TextOf(node, 'last_event_id'), st.last_event_id);
    var date = TextOf(node, 'last_event_date'); if (date !== null) st.last_event_date = date;
    ChildElements(node).forEach(function (record) {
      if (record.nodeName !== 'record') return;
      var week = IntOf(record.getAttribute('week'), -1);
      if (week < 0 || week > 3) return;
      RECORD_NAMES.forEach(function (name) {
        var item = Child(record, name);
        if (!item) return;
        st.records[week][name] = {times: IntOf(TextOf(item, 'times'), 0), during: IntOf(TextOf(item, 'during'), 0)};
      });
    });
    RefreshPages(['statistics']);
  },
  schedules: function (node) {
    var sc = D.schedules;
    sc.recent.off_active = false;
    var read = function (entry) {
      var e = {};
      var names = ['on_weekday', 'off_weekday'];
      for (var i = 0; i < 2; i++) {
        e[names[i]] = TextOf(entry, names[i]);
        if (WEEKDAYS.indexOf(e[names[i]]) < 0) return null;
      }
      var numbers = [['on_hour', 23], ['off_hour', 23], ['on_minute', 55], ['off_minute', 55]];
      for (var j = 0; j < numbers.length; j++) {
        var v = IntOf(TextOf(entry, numbers[j][0]), -1);
        if (v < 0 || v > numbers[j][1]) return null;
        if (numbers[j][0].indexOf('minute') > 0 && v % 5 !== 0) return null;
        e[numbers[j][0]] = v;
      }
      var flags = ['off_only', 'off_active', 'on_active'];
      for (var k = 0; k < flags.length; k++) {
        var f = TextOf(entry, flags[k]);
        if (f === null) return null;
        e[flags[k]] = f === 'yes';
      }
      return e;
    };
    ChildElements(node).forEach(function (entry) {
      var e = read(entry);
      if (!e) return;
      if (entry.nodeName === 'schedule') {
        var row = sc.days[WEEKDAYS.indexOf(e.on_weekday)];
        ['on_hour', 'on_minute', 'off_hour', 'off_minute', 'off_only', 'off_active', 'on_active']
            .forEach(function (k) { row[k] = e[k]; });
      } else if (entry.nodeName === 'recent') {
        sc.recent = e;
      }
    });
    RefreshPages(['schedule']);
  },
  "specification": function (node) {
    var b = Child(node, 'battery_backup');
    if (!b) return;
    var s = D.spec;
    s.rating_watt = IntOf(TextOf(b, 'rating_watt'), 0);
    s.rating_volt = IntOf(TextOf(b, 'rating_volt'), 0);
    s.transfer_mode = IntOf(TextOf(b, 'voltage_transfer_mode'), 0);
    ['product', 'firmware', 'usb_firmware', 'lcd_firmware', 'serial_number'].forEach(function (k) {
      var t = TextOf(b, k); s[k] = t === null ? '' : t;
    });
    var range = Child(b, 'range');
    var items = function (name) {
      var list = Child(range, name);
      return list ? ChildElements(list).filter(function (i) { return i.nodeName === 'item'; })
                        .map(function (i) { return IntOf(i.textContent, 0); }) : [];
    };
    s.lo_choices = items('lo_voltage_adjust');
    s.hi_choices = items('hi_voltage_adjust');
    var feature = Child(b, 'feature');
    if (feature) {
      var mark = TextOf(feature, 'feature_mark'); if (mark !== null) s.feature_mark = mark;
      var level = TextOf(feature, 'ups_level');
      if (['simple', 'basic', 'advanced'].indexOf(level) >= 0) s.ups_level = level;
      var mode = TextOf(feature, 'schedule_mode'); if (mode) s.schedule_mode = mode;
      SENSE_NAMES.forEach(function (n) { s.sense[n] = false; });
      AVAILABLE_NAMES.forEach(function (n) { s.available[n] = false; });
      var sense = Child(feature, 'sense');
      if (sense) ChildElements(sense).forEach(function (c) { if (c.nodeName in s.sense) s.sense[c.nodeName] = true; });
      var available = Child(feature, 'available');
      if (available) ChildElements(available).forEach(function (c) {
        if (c.nodeName in s.available) s.available[c.nodeName] = true;
      });
      s.alarm_configurable = !!Child(Child(feature, 'configurable'), 'alarm');
      var leave = (D.func === 'schedule' && !IsScheduleMode()) ||
                  (D.func === 'voltage_adjust' && !s.available.voltage_adjust) ||
                  (D.func === 'voltage_sensitivity' && !s.available.voltage_sensitivity) ||
                  (D.func === 'selftest' && !s.available.selftest);
      if (leave) restore_display_page('configure');
    }
    RefreshAll();
  }
};

function OnMessageHandler(text) {
  var doc = ParseXml(text);
  if (!doc) return;
  ChildElements(doc.documentElement).forEach(function (child) {
    if (HANDLERS.hasOwnProperty(child.nodeName)) HANDLERS[child.nodeName](child);
  });
}

document.addEventListener('DOMContentLoaded', function () {
  if (top.PoolReady) top.PoolReady();
});

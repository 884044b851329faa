'use strict';
function init() { $('open').addEventListener('click', function () { pool.Update2Local('<online_help>help</online_help>'); }); }

'use strict';
// A name's own page: its fate history and its last RDAP record, every text
// of a server's put in as text.
(function () {
  const $ = (id) => document.getElementById(id);

  async function start() {
    const name = new URLSearchParams(location.search).get('name') || '';
    $('name').textContent = name;
    try {
      const reply = await fetch('/api/name?' + new URLSearchParams({ name: name }));
      const body = await reply.json();
      if (!reply.ok) throw new Error(body.error || ('HTTP ' + reply.status));
      // As the desk writes it for people: controls made visible, a warning
      // before a look-alike.
      $('name').textContent = body.shown || body.name;
      document.title = (body.shown || body.name) + ' — Tarnwick desk';
      $('stored').textContent = body.stored !== body.name ? 'Stored as ' + body.stored : '';
      $('days').textContent = body.days.length
        ? 'Listed on ' + body.days.join(', ') + '.' : 'Listed on none of the desk\'s days.';
      const how = body.watch && body.watch.how !== body.watch['class']
        ? body.watch['class'] + ', ' + body.watch.how : body.watch && body.watch['class'];
      $('watch').textContent = body.watch
        ? 'Hits the watch-list term ' + body.watch.term + ' (' + how + ').' : '';
      const rows = $('history').tBodies[0];
      for (const told of body.history) {
        const row = document.createElement('tr');
        for (const text of [told.checked_at, told.fate, told.drop_day, told.registrar]) {
          const td = document.createElement('td');
          td.textContent = text || '';
          row.appendChild(td);
        }
        rows.appendChild(row);
      }
      $('nohistory').hidden = body.history.length > 0;
      $('record').textContent = body.record ? JSON.stringify(body.record, null, 2)
        : (body.record_text || 'No record is kept for this name.');
    } catch (e) {
      $('error').textContent = e.message;
    }
  }

  document.addEventListener('DOMContentLoaded', start);
})();

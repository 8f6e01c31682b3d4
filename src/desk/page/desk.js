'use strict';
// The desk's page: asks the API for days and names and shows what it says.
// Every text comes from listing sites and RDAP servers, so it goes into the
// page as text (textContent), never as markup.
(function () {
  const perPage = 100;
  const state = { offset: 0, sort: '', order: 'asc', total: 0, term: '', klass: '' };
  const $ = (id) => document.getElementById(id);

  function cell(row, text, className) {
    const td = document.createElement('td');
    td.textContent = text === undefined || text === null ? '' : String(text);
    if (className) td.className = className;
    row.appendChild(td);
  }

  function link(row, text, name) {
    const td = document.createElement('td');
    td.className = 'name';
    const a = document.createElement('a');
    a.textContent = text;
    a.href = '/name.html?' + new URLSearchParams({ name: name });
    td.appendChild(a);
    row.appendChild(td);
  }

  function watching() { return $('view').value === 'watch'; }

  function showTree(tree) {
    const list = $('tree');
    list.replaceChildren();
    const choose = (term, klass) => () => {
      state.term = term;
      state.klass = klass;
      state.offset = 0;
      find(true);
    };
    const entry = (parent, text, count, onClick) => {
      const li = document.createElement('li');
      const a = document.createElement('a');
      a.textContent = text;
      a.addEventListener('click', onClick);
      const n = document.createElement('span');
      n.className = 'count';
      n.textContent = count;
      li.append(a, n);
      parent.appendChild(li);
      return li;
    };
    let all = 0;
    for (const classes of Object.values(tree))
      for (const count of Object.values(classes)) all += count;
    entry(list, 'every hit', all, choose('', ''));
    for (const [term, classes] of Object.entries(tree)) {
      const total = Object.values(classes).reduce((a, b) => a + b, 0);
      const li = entry(list, term, total, choose(term, ''));
      const sub = document.createElement('ul');
      for (const [klass, count] of Object.entries(classes))
        entry(sub, klass, count, choose(term, klass));
      li.appendChild(sub);
    }
    $('narrowed').textContent = state.term || state.klass
      ? 'Shown: ' + (state.term || 'any term') + ', ' + (state.klass || 'any class') : '';
  }

  function parameters(extra) {
    const p = new URLSearchParams();
    p.set('from', $('from').value);
    p.set('to', $('to').value);
    p.set('q', $('query').value);
    for (const [key, value] of Object.entries(extra || {})) p.set(key, value);
    return p;
  }

  async function getJson(path) {
    const reply = await fetch(path, { headers: { Accept: 'application/json' } });
    let body = {};
    try { body = await reply.json(); } catch (e) { body = { error: 'The desk sent no JSON.' }; }
    if (!reply.ok) throw new Error(body.error || ('HTTP ' + reply.status));
    return body;
  }

  function showCounts(id, counts) {
    const body = $(id).tBodies[0];
    body.replaceChildren();
    for (const [key, count] of Object.entries(counts)) {
      const row = document.createElement('tr');
      cell(row, key);
      cell(row, count, 'number');
      body.appendChild(row);
    }
  }

  // The view lives in the page's address: Back, a reload and a link sent to
  // a colleague show the same days, query, view, sort and page.
  function remember() {
    const p = new URLSearchParams();
    if ($('from').value) p.set('from', $('from').value);
    if ($('to').value) p.set('to', $('to').value);
    if ($('query').value) p.set('q', $('query').value);
    if (watching()) p.set('view', 'watch');
    if (state.sort) { p.set('sort', state.sort); p.set('order', state.order); }
    if (state.offset) p.set('offset', state.offset);
    if (watching() && state.term) p.set('term', state.term);
    if (watching() && state.klass) p.set('class', state.klass);
    const address = '/' + (p.toString() ? '?' + p : '');
    if (address !== location.pathname + location.search) history.pushState(null, '', address);
  }

  function recall() {
    const p = new URLSearchParams(location.search);
    const pick = (id, value) => {
      if (value && ![...$(id).options].some((o) => o.value === value)) {
        const option = document.createElement('option');
        option.value = option.textContent = value;
        $(id).appendChild(option);
      }
      if (value) $(id).value = value;
    };
    pick('from', p.get('from'));
    pick('to', p.get('to'));
    $('query').value = p.get('q') || '';
    $('view').value = p.get('view') === 'watch' ? 'watch' : 'names';
    state.sort = p.get('sort') || '';
    state.order = p.get('order') === 'desc' ? 'desc' : 'asc';
    state.offset = Math.max(0, parseInt(p.get('offset') || '0', 10) || 0);
    state.term = p.get('term') || '';
    state.klass = p.get('class') || '';
    showSort();
  }

  function showSort() {
    for (const th of document.querySelectorAll('th[data-sort]')) {
      th.classList.remove('asc', 'desc');
      if (th.dataset.sort === state.sort) th.classList.add(state.order);
    }
  }

  // What a result left on the page goes with it when the next fails.
  function clearResult() {
    $('names').tBodies[0].replaceChildren();
    $('summary').textContent = '';
    $('page').textContent = '';
    $('previous').disabled = $('next').disabled = true;
    for (const id of ['csv', 'jsonl']) { $(id).removeAttribute('href'); $(id).hidden = true; }
    for (const id of ['tlds', 'lengths']) $(id).tBodies[0].replaceChildren();
    $('tree').replaceChildren();
    $('narrowed').textContent = '';
  }

  async function find(push) {
    if (push) remember();
    const extra = { offset: state.offset, limit: perPage };
    if (state.sort) { extra.sort = state.sort; extra.order = state.order; }
    const watch = watching();
    if (watch && state.term) extra.term = state.term;
    if (watch && state.klass) extra['class'] = state.klass;
    document.body.classList.toggle('watching', watch);
    $('watch').hidden = !watch;
    try {
      const result = await getJson((watch ? '/api/watch?' : '/api/names?') + parameters(extra));
      $('error').textContent = '';
      state.total = result.total;
      const body = $('names').tBodies[0];
      body.replaceChildren();
      for (const name of result.names) {
        const row = document.createElement('tr');
        // The name as the desk writes it for people: controls and marks
        // that would reorder it made visible, a warning before a look-alike.
        link(row, name.shown || name.name, name.name);
        cell(row, name.stored, 'name');
        cell(row, name.tld);
        cell(row, name.length, 'number');
        cell(row, name.day);
        cell(row, name.fate);
        cell(row, name.drop_day);
        cell(row, name.term, 'hit');
        cell(row, name['class'], 'hit');
        cell(row, name.mark ? name.how + ' (' + name.mark + ')' : name.how, 'hit');
        body.appendChild(row);
      }
      const last = Math.min(state.offset + perPage, result.total);
      $('summary').textContent = result.total + (watch ? ' watch-list hits, ' : ' names, ') +
        result.from + ' to ' + result.to;
      $('page').textContent = result.total ? (state.offset + 1) + '–' + last : '';
      $('previous').disabled = state.offset === 0;
      $('next').disabled = last >= result.total;
      if (watch) showTree(result.tree);
      showCounts('tlds', result.tlds);
      showCounts('lengths', result.lengths);
      // The download is what is shown: the names, or the hits narrowed.
      // The days of the result: before the days' list has come, the
      // pickers are still empty and the desk chose its last day.
      const shown = { view: watch ? 'watch' : 'names', from: result.from, to: result.to };
      if (watch && state.term) shown.term = state.term;
      if (watch && state.klass) shown['class'] = state.klass;
      $('csv').href = '/api/download?' + parameters(Object.assign({ format: 'csv' }, shown));
      $('jsonl').href = '/api/download?' + parameters(Object.assign({ format: 'jsonl' }, shown));
      $('csv').hidden = $('jsonl').hidden = false;
    } catch (e) {
      clearResult();
      $('error').textContent = e.message;
    }
  }

  async function start() {
    // The view the address names; the first names are asked for at once
    // (without days: the desk's last day), beside the days' list, so the
    // page shows names a round trip sooner.
    recall();
    const first = find(false);
    try {
      const { days } = await getJson('/api/days');
      const asked = new URLSearchParams(location.search);
      for (const id of ['from', 'to']) {
        $(id).replaceChildren();
        for (const day of days) {
          const option = document.createElement('option');
          option.value = option.textContent = day;
          $(id).appendChild(option);
        }
        $(id).value = days.length ? days[days.length - 1] : '';
      }
      recall();
      if (!asked.get('from') && !asked.get('to')) {
        $('from').value = $('to').value = days.length ? days[days.length - 1] : '';
      }
    } catch (e) {
      await first;
      $('error').textContent = e.message;
      return;
    }
    window.addEventListener('popstate', () => { recall(); find(false); });
    $('view').addEventListener('change', () => {
      state.offset = 0;
      state.term = state.klass = '';
      find(true);
    });
    $('ask').addEventListener('submit', (event) => {
      event.preventDefault();
      state.offset = 0;
      find(true);
    });
    $('previous').addEventListener('click', () => {
      state.offset = Math.max(0, state.offset - perPage);
      find(true);
    });
    $('next').addEventListener('click', () => { state.offset += perPage; find(true); });
    for (const th of document.querySelectorAll('th[data-sort]')) {
      th.addEventListener('click', () => {
        const key = th.dataset.sort;
        state.order = state.sort === key && state.order === 'asc' ? 'desc' : 'asc';
        state.sort = key;
        showSort();
        state.offset = 0;
        find(true);
      });
    }
    await first;
  }

  document.addEventListener('DOMContentLoaded', start);
})();

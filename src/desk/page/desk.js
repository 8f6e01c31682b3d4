'use strict';
// The desk's page: asks the API for days and names and shows what it says.
// Every text comes from listing sites and RDAP servers, so it goes into the
// page as text (textContent), never as markup.
(function () {
  const perPage = 100;
  const state = { offset: 0, sort: '', order: 'asc', total: 0 };
  const $ = (id) => document.getElementById(id);

  function cell(row, text, className) {
    const td = document.createElement('td');
    td.textContent = text === undefined || text === null ? '' : String(text);
    if (className) td.className = className;
    row.appendChild(td);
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

  async function find() {
    const extra = { offset: state.offset, limit: perPage };
    if (state.sort) { extra.sort = state.sort; extra.order = state.order; }
    try {
      const result = await getJson('/api/names?' + parameters(extra));
      $('error').textContent = '';
      state.total = result.total;
      const body = $('names').tBodies[0];
      body.replaceChildren();
      for (const name of result.names) {
        const row = document.createElement('tr');
        cell(row, name.name);
        cell(row, name.stored);
        cell(row, name.tld);
        cell(row, name.length, 'number');
        cell(row, name.day);
        cell(row, name.fate);
        cell(row, name.drop_day);
        body.appendChild(row);
      }
      const last = Math.min(state.offset + perPage, result.total);
      $('summary').textContent = result.total + ' names, ' + result.from + ' to ' + result.to;
      $('page').textContent = result.total ? (state.offset + 1) + '–' + last : '';
      $('previous').disabled = state.offset === 0;
      $('next').disabled = last >= result.total;
      showCounts('tlds', result.tlds);
      showCounts('lengths', result.lengths);
      $('csv').href = '/api/download?' + parameters({ format: 'csv' });
      $('jsonl').href = '/api/download?' + parameters({ format: 'jsonl' });
    } catch (e) {
      $('error').textContent = e.message;
      $('names').tBodies[0].replaceChildren();
      $('summary').textContent = '';
    }
  }

  async function start() {
    try {
      const { days } = await getJson('/api/days');
      for (const id of ['from', 'to']) {
        for (const day of days) {
          const option = document.createElement('option');
          option.value = option.textContent = day;
          $(id).appendChild(option);
        }
        $(id).value = days.length ? days[days.length - 1] : '';
      }
    } catch (e) {
      $('error').textContent = e.message;
      return;
    }
    $('ask').addEventListener('submit', (event) => {
      event.preventDefault();
      state.offset = 0;
      find();
    });
    $('previous').addEventListener('click', () => {
      state.offset = Math.max(0, state.offset - perPage);
      find();
    });
    $('next').addEventListener('click', () => { state.offset += perPage; find(); });
    for (const th of document.querySelectorAll('th[data-sort]')) {
      th.addEventListener('click', () => {
        const key = th.dataset.sort;
        state.order = state.sort === key && state.order === 'asc' ? 'desc' : 'asc';
        state.sort = key;
        for (const other of document.querySelectorAll('th[data-sort]')) other.className = '';
        th.className = state.order;
        state.offset = 0;
        find();
      });
    }
    find();
  }

  document.addEventListener('DOMContentLoaded', start);
})();

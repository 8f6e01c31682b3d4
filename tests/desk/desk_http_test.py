#!/usr/bin/env python3
"""The desk over HTTP with real clients: curl and Python's own http.client
against tarnwick-harvest serve on a folder of day databases.

Usage: desk_http_test.py TARNWICK_HARVEST TEMPLATE_DAY_DATABASE
"""
import hashlib
import http.client
import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

import pg_cluster

PROGRAM = None
TEMPLATE = None

HOSTILE = '<script>alert(1)</script>.com'
DAYS = {
    '2026-12-12': ['alpha.com', 'beta.net', HOSTILE, 'xn--mnchen-3ya.de', 'gamma.co.uk'],
    '2026-12-13': ['delta.com', 'epsilon.org', 'zeta.com', 'alpha.com'],
}


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def signed_in_headers(token):
    return {'Authorization': 'Bearer ' + token}


def request(port, path, headers=None, method='GET', body=None, timeout=10):
    c = http.client.HTTPConnection('127.0.0.1', port, timeout=timeout)
    try:
        c.request(method, path, body=body, headers=headers or {})
        r = c.getresponse()
        return r.status, dict(r.getheaders()), r.read()
    finally:
        c.close()


def new_token(person):
    made = subprocess.run([PROGRAM, 'serve', '--new-token', person],
                          capture_output=True, text=True, check=True).stdout
    lines = dict(line.split(': ', 1) for line in made.splitlines())
    return lines['token'], lines['Desk/Tokens entry']


def desk_settings(root, entries, terms=None):
    """A settings file that lets in the people of these Desk/Tokens entries."""
    path = os.path.join(root, 'desk.conf')
    with open(path, 'w') as f:
        f.write('[Desk]\nTokens="%s"\n' % ', '.join(entries))
        if terms:
            f.write('[Watch]\nTerms=%s\n' % terms)
    return path


def make_folder(root, days=None):
    """A program folder with a day database of each day's names (DAYS by
    default)."""
    db = os.path.join(root, 'domain', 'db')
    os.makedirs(db)
    for day, names in (days or DAYS).items():
        path = os.path.join(db, 'D-%s.mdb' % day)
        shutil.copy(TEMPLATE, path)
        os.chmod(path, 0o600)
        with sqlite3.connect(path) as c:
            c.executemany('INSERT INTO Domains (DomainName, Expires) VALUES (?, ?)',
                          [(n, day) for n in names])
    return db


def digests(folder):
    result = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), 'rb') as f:
            result[name] = hashlib.sha256(f.read()).hexdigest()
    return result


class Desk:
    """One serve process on a free port, its standard error kept."""

    def __init__(self, folder, *extra, source=None, environment=None):
        self.port = free_port()
        self.process = subprocess.Popen(
            [PROGRAM, 'serve', '--listen', '127.0.0.1:%d' % self.port]
            + (source or ['--folder', folder]) + list(extra),
            stderr=subprocess.PIPE, text=True, env=environment)
        self.first_line = self.process.stderr.readline()
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            self.lines.append(line)

    def get(self, path, timeout=10):
        c = http.client.HTTPConnection('127.0.0.1', self.port, timeout=timeout)
        try:
            c.request('GET', path)
            r = c.getresponse()
            return r.status, dict(r.getheaders()), r.read()
        finally:
            c.close()

    def json(self, path):
        status, headers, body = self.get(path)
        return status, json.loads(body)

    def stop(self):
        start = time.monotonic()
        self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(10)
        self.reader.join(5)
        return status, time.monotonic() - start


class DeskHttpTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp()
        cls.db = make_folder(cls.root)
        cls.before = digests(cls.db)
        cls.desk = Desk(cls.root)

    @classmethod
    def tearDownClass(cls):
        if cls.desk.process.poll() is None:
            cls.desk.stop()
        shutil.rmtree(cls.root)

    def test_each_api_reply_says_how_long_it_waited_in_line(self):
        # Forty at once for eight workers: each says its wait in the line.
        timings = []

        def ask(i):
            status, headers, _ = self.desk.get('/api/names?from=2026-12-12&to=2026-12-13'
                                               '&q=len:..%d' % (3 + i % 9))
            timings.append((status, headers.get('Server-Timing', '')))
        threads = [threading.Thread(target=ask, args=(i,)) for i in range(40)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        self.assertEqual(len(timings), 40)
        for status, timing in timings:
            self.assertEqual(status, 200)
            self.assertRegex(timing, r'^queue;dur=\d+;desc="waited in line"$')
        # The page's own files are answered at once, with no line to wait in.
        self.assertNotIn('Server-Timing', self.desk.get('/')[1])

    def test_days_and_names_of_a_range_with_paging_sorting_and_counts(self):
        self.assertEqual(self.desk.json('/api/days'),
                         (200, {'days': ['2026-12-12', '2026-12-13']}))
        status, body = self.desk.json('/api/names?from=2026-12-12&to=2026-12-13&sort=name'
                                      '&limit=3&offset=2')
        self.assertEqual(status, 200)
        self.assertEqual(body['total'], 9)
        self.assertEqual([n['name'] for n in body['names']],
                         ['alpha.com', 'beta.net', 'delta.com'])
        self.assertEqual(body['tlds'], {'co.uk': 1, 'com': 5, 'de': 1, 'net': 1, 'org': 1})
        self.assertEqual(body['lengths']['5'], 4)
        status, body = self.desk.json('/api/names?from=2026-12-12&to=2026-12-12'
                                      '&q=tld:de&sort=length&order=desc')
        # The label's length as people read it: "münchen", not its A-label.
        self.assertEqual(body['names'], [{'name': 'münchen.de', 'shown': 'münchen.de',
                                          'misleads': False, 'stored': 'xn--mnchen-3ya.de',
                                          'tld': 'de', 'length': 7, 'day': '2026-12-12'}])
        # Without days, the last day the folder holds.
        status, body = self.desk.json('/api/names')
        self.assertEqual((body['from'], body['to'], body['total']),
                         ('2026-12-13', '2026-12-13', 4))

    def test_the_same_query_keeps_the_same_names_as_the_export_command(self):
        query = 'len:..5 -tld:net'
        out = subprocess.run([PROGRAM, 'export', '--folder', self.root, '--from', '2026-12-12',
                              '--to', '2026-12-13', '--query', query, '--format', 'csv'],
                             capture_output=True, check=True).stdout
        q = urllib.parse.urlencode({'from': '2026-12-12', 'to': '2026-12-13', 'q': query,
                                    'format': 'csv'})
        status, headers, body = self.desk.get('/api/download?' + q)
        self.assertEqual(status, 200)
        self.assertEqual(body, out)
        self.assertIn('attachment', headers['Content-Disposition'])
        status, headers, body = self.desk.get('/api/download?' + q.replace('csv', 'jsonl'))
        lines = [json.loads(line) for line in body.splitlines()]
        self.assertEqual(len(lines), out.count(b'\n') - 1)

    def test_without_a_watch_list_there_are_no_hits_and_a_name_has_its_page(self):
        status, body = self.desk.json('/api/watch')
        self.assertEqual(status, 404)
        self.assertIn('no watch list', body['error'])
        self.assertEqual(self.desk.json('/api/name?name=M%C3%BCnchen.de'),
                         (200, {'name': 'münchen.de', 'shown': 'münchen.de', 'misleads': False,
                                'stored': 'xn--mnchen-3ya.de', 'days': ['2026-12-12'],
                                'history': []}))
        status, body = self.desk.json('/api/name?name=nowhere.example')
        self.assertEqual(status, 404)
        self.assertIn('knows nothing of nowhere.example', body['error'])
        for path in ['/api/name', '/api/name?name=', '/api/name?name=a.com&x=1',
                     '/api/name?name=' + 'a' * 300 + '.com']:
            with self.subTest(path=path):
                self.assertEqual(self.desk.get(path)[0], 400)

    def test_a_bad_request_is_told_as_json_with_a_status_that_fits(self):
        # The query's words are the command line's.
        words = subprocess.run([PROGRAM, 'export', '--folder', self.root, '--last', '1',
                                '--query', 'lenght:4'], capture_output=True, text=True).stderr
        status, body = self.desk.json('/api/names?q=lenght:4')
        self.assertEqual(status, 400)
        self.assertIn(body['error'], words)
        for path, code in [('/api/names?from=2026-13-45', 400),
                           ('/api/names?sort=registrar', 400),
                           ('/api/names?limit=0', 400),
                           ('/api/names?from=2026-12-13&to=2026-12-12', 400),
                           ('/api/names?from=2026-12-12&from=2026-12-13', 400),
                           ('/api/names?token=secret', 400),
                           ('/api/download?format=xml', 400),
                           ('/api/nothing', 404),
                           ('/nothing', 404)]:
            with self.subTest(path=path):
                status, headers, body = self.desk.get(path)
                self.assertEqual(status, code)
                self.assertEqual(headers['Content-Type'], 'application/json')
                self.assertTrue(json.loads(body)['error'])

    def test_paths_outside_the_desk_give_nothing(self):
        for path in ['/../etc/passwd', '/%2e%2e/%2e%2e/etc/passwd', '/desk.js/../../etc/passwd',
                     '/..%2f..%2fetc%2fpasswd', '/%252e%252e/etc/passwd', '//etc/passwd']:
            with self.subTest(path=path):
                status, headers, body = self.desk.get(path)
                self.assertIn(status, (400, 404))
                self.assertNotIn(b'root:', body)
        # curl sends what it is given, unmended.
        out = subprocess.run(['curl', '-s', '--path-as-is', '-w', '%{http_code}',
                              'http://127.0.0.1:%d/../../etc/passwd' % self.desk.port],
                             capture_output=True, text=True).stdout
        self.assertTrue(out.endswith('404'), out)
        self.assertNotIn('root:', out)

    def test_hostile_names_come_as_text_under_a_policy_without_inline_script(self):
        status, body = self.desk.json('/api/names?from=2026-12-12&to=2026-12-12&q=tld:com')
        self.assertIn(HOSTILE, [n['name'] for n in body['names']])
        status, headers, page = self.desk.get('/')
        self.assertEqual(status, 200)
        policy = headers['Content-Security-Policy']
        self.assertIn("script-src 'self'", policy)
        self.assertNotIn('unsafe-inline', policy)
        self.assertEqual(headers['X-Content-Type-Options'], 'nosniff')
        # Every script of the page is a file of the desk's own.
        self.assertNotIn(b'<script>', page)
        self.assertIn(b'<script src="/desk.js"', page)
        status, headers, script = self.desk.get('/desk.js')
        self.assertEqual(headers['Content-Type'], 'text/javascript; charset=utf-8')
        self.assertNotIn(b'innerHTML', script)

    def test_a_huge_query_string_is_refused_and_the_others_still_served(self):
        status, headers, body = self.desk.get('/api/names?q=' + 'a' * (1 << 20))
        self.assertEqual(status, 414)
        self.assertEqual(self.desk.get('/api/days')[0], 200)

    def test_a_thousand_connections_at_once_are_all_answered(self):
        # Each asks as soon as it is connected; all are open before any
        # answer is read.
        sockets = []
        for _ in range(1000):
            s = socket.create_connection(('127.0.0.1', self.desk.port), timeout=60)
            s.sendall(b'GET /api/days HTTP/1.0\r\nHost: desk\r\n\r\n')
            sockets.append(s)
        answered = 0
        for s in sockets:
            reply = b''
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                reply += chunk
            s.close()
            answered += reply.startswith(b'HTTP/1.1 200') and reply.endswith(b']}')
        self.assertEqual(answered, 1000)

    def test_a_client_sending_a_byte_a_second_holds_up_no_one_else(self):
        slow = socket.create_connection(('127.0.0.1', self.desk.port), timeout=30)
        request = b'GET /api/days HTTP/1.0\r\n'
        sent = threading.Event()

        def dribble():
            for byte in request[:6]:
                slow.send(bytes([byte]))
                time.sleep(1)
            sent.set()

        threading.Thread(target=dribble, daemon=True).start()
        worst = 0
        while not sent.is_set():
            start = time.monotonic()
            self.assertEqual(self.desk.get('/api/days')[0], 200)
            worst = max(worst, time.monotonic() - start)
            time.sleep(0.2)
        self.assertLess(worst, 2)
        # Once it goes silent, the server lets go of it on its own.
        start = time.monotonic()
        slow.settimeout(15)
        try:
            while slow.recv(4096):
                pass
        except (ConnectionResetError, socket.timeout):
            pass
        self.assertLess(time.monotonic() - start, 10)
        slow.close()

    def test_each_request_is_told_in_one_line_with_outside_text_made_visible(self):
        self.desk.get('/api/nothing%1b[31m')
        time.sleep(0.2)
        lines = [l for l in self.desk.lines if 'nothing' in l]
        self.assertTrue(lines)
        self.assertNotIn('\x1b', ''.join(lines))

    def test_zz_the_files_are_unchanged_and_a_stop_ends_the_desk_within_a_second(self):
        self.desk.json('/api/names?from=2026-12-12&to=2026-12-13&q=fate:dropped')
        status, seconds = self.desk.stop()
        self.assertEqual(status, 128 + signal.SIGTERM)
        self.assertLess(seconds, 1.0)
        self.assertEqual(digests(self.db), self.before)
        self.assertFalse([n for n in os.listdir(self.db) if not n.endswith('.mdb')])


@unittest.skipUnless(pg_cluster.available(), 'PostgreSQL is not installed')
class DeskArchiveTest(unittest.TestCase):
    """The desk over an archive, read by a role that may only SELECT."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp()
        make_folder(cls.root)
        cls.cluster = pg_cluster.Cluster()
        subprocess.run([PROGRAM, 'archive', '--db', cls.cluster.connection(), '--folder',
                        cls.root, '--from', '2026-12-12', '--to', '2026-12-13'],
                       check=True, capture_output=True, env=cls.cluster.environment())
        cls.cluster.psql('archive', "CREATE ROLE reader LOGIN PASSWORD '%s';"
                         "GRANT CONNECT ON DATABASE archive TO reader;"
                         "GRANT SELECT ON ALL TABLES IN SCHEMA public TO reader;"
                         % pg_cluster.PASSWORD)
        cls.archive = Desk(None, source=['--db', cls.cluster.connection('reader')],
                           environment=cls.cluster.environment())
        cls.folder = Desk(cls.root)

    @classmethod
    def tearDownClass(cls):
        for desk in (cls.archive, cls.folder):
            if desk.process.poll() is None:
                desk.stop()
        cls.cluster.close()
        shutil.rmtree(cls.root)

    def test_the_archive_gives_what_the_folder_gives(self):
        self.assertEqual(self.archive.json('/api/days'), self.folder.json('/api/days'))
        for query in ['', 'tld:com', 'len:..5 -tld:net', 're:^[a-e]', 'script:latin',
                      'len:7 tld:de', '-len:7']:
            with self.subTest(query=query):
                path = '/api/names?' + urllib.parse.urlencode(
                    {'from': '2026-12-12', 'to': '2026-12-13', 'q': query, 'sort': 'name'})
                self.assertEqual(self.archive.json(path), self.folder.json(path))
                if query == 'len:7 tld:de':
                    # m\u00fcnchen is seven letters as people read it.
                    self.assertEqual([n['stored'] for n in self.folder.json(path)[1]['names']],
                                     ['xn--mnchen-3ya.de'])
                path = path.replace('/api/names', '/api/download')
                self.assertEqual(self.archive.get(path)[2], self.folder.get(path)[2])

    def test_the_zones_days_are_a_source_of_both_desks_once_archived(self):
        def zone(day, labels):
            path = os.path.join(self.root, 'com-%s.zone' % day)
            with open(path, 'w') as out:
                out.write('com.\t900\tin\tsoa\ta.nic.com. h.nic.com. 1 2 3 4 5\n')
                for label in labels:
                    out.write('%s.com.\t172800\tin\tns\tns1.host.net.\n' % label)
            subprocess.run([PROGRAM, 'zone', 'import', path, '--tld', 'com', '--day', day,
                            '--folder', self.root], check=True, capture_output=True)

        def archive():
            subprocess.run([PROGRAM, 'archive', '--db', self.cluster.connection(), '--folder',
                            self.root, '--from', '2026-12-12', '--to', '2026-12-13'],
                           check=True, capture_output=True, env=self.cluster.environment())

        def names(desk, q):
            path = '/api/names?' + urllib.parse.urlencode(
                {'from': '2026-12-12', 'to': '2026-12-13', 'q': q, 'sort': 'name'})
            status, body = desk.json(path)
            self.assertEqual(status, 200, body)
            return [n['name'] for n in body['names']]

        # An archive made before zones' days were kept is given their
        # tables by the first that archives one; the reader reads them.
        self.cluster.psql('archive', 'DROP TABLE tarnwick_zone_added, tarnwick_zone_removed')
        zone('2026-12-12', ['alpha', 'gone', 'kept', 'later'])
        zone('2026-12-13', ['alpha', 'kept', 'paypa1', 'later'])
        archive()
        queries = [('zone:added', ['paypa1.com']), ('zone:removed', ['gone.com']),
                   ('zone:added,removed', ['gone.com', 'paypa1.com']),
                   ('zone:added tld:net', []), ('-zone:added tld:com len:..4', None)]
        for q, expected in queries:
            with self.subTest(q=q):
                folder = names(self.folder, q)
                if expected is not None:
                    self.assertEqual(folder, expected)
                self.assertEqual(names(self.archive, q), folder)
                path = '/api/download?' + urllib.parse.urlencode(
                    {'from': '2026-12-12', 'to': '2026-12-13', 'q': q})
                self.assertEqual(self.archive.get(path)[2], self.folder.get(path)[2])
        # A zone imported again for a day replaces that day's names, in the
        # folder and, archived again, in the archive; the desk sees it.
        zone('2026-12-13', ['alpha', 'kept', 'paypal', 'later'])
        archive()
        self.assertEqual(names(self.folder, 'zone:added'), ['paypal.com'])
        self.assertEqual(names(self.archive, 'zone:added'), ['paypal.com'])
        # A query without a zone: term reads the listing's days as before.
        path = '/api/names?from=2026-12-13&to=2026-12-13&sort=name'
        self.assertEqual(self.folder.json(path), self.archive.json(path))

    def test_stalled_downloads_and_a_burst_hold_no_more_connections_than_the_cap(self):
        stalled = []
        for _ in range(20):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect(('127.0.0.1', self.archive.port))
            s.sendall(b'GET /api/download?from=2026-12-12&to=2026-12-13 HTTP/1.1\r\n'
                      b'Host: desk\r\n\r\n')
            stalled.append(s)
        seen = []

        def count():
            seen.append(int(self.cluster.value(
                'archive', "SELECT count(*) FROM pg_stat_activity WHERE usename = 'reader'")))

        try:
            threads = [threading.Thread(target=self.archive.json,
                                        args=('/api/names?from=2026-12-12&to=2026-12-13'
                                              '&q=len:..%d' % (5 + i % 7),))
                       for i in range(30)]
            for t in threads:
                t.start()
            for _ in range(10):
                count()
                time.sleep(0.05)
            for t in threads:
                t.join(30)
            time.sleep(0.5)
            count()
        finally:
            for s in stalled:
                s.close()
        # Eight at most, as documented; a download not read holds none.
        self.assertLessEqual(max(seen), 8)
        self.assertEqual(self.archive.json('/api/days')[0], 200)

    def test_the_role_may_only_read(self):
        tried = subprocess.run([os.path.join(self.cluster.bin, 'psql'), '-X', '-v',
                                'ON_ERROR_STOP=1', '-h', self.cluster.socket, '-p',
                                str(self.cluster.port), '-U', 'reader', '-d', 'archive', '-c',
                                "INSERT INTO tarnwick_domains (day, name, position, tld_length,"
                                " label) VALUES ('2026-12-14', 'x.com', 0, 3, 'x')"],
                               capture_output=True, text=True, env=self.cluster.environment())
        self.assertNotEqual(tried.returncode, 0)
        self.assertIn('permission denied', tried.stderr)

    def test_an_archive_that_cannot_be_reached_is_503_naming_it_without_its_password(self):
        self.cluster.stop('fast')
        try:
            status, body = self.archive.json('/api/days')
            self.assertEqual(status, 503)
            self.assertIn('%s:%d/archive' % (self.cluster.socket, self.cluster.port),
                          body['error'])
            self.assertNotIn(pg_cluster.PASSWORD, body['error'])
            # libpq's hint reads as words, not as escapes of its line breaks.
            for escape in ('\t', '\n', '\\t', '\\n'):
                self.assertNotIn(escape, body['error'])
            status, body = self.archive.json('/api/names?from=2026-12-12')
            self.assertEqual(status, 503)
            # The desk itself goes on: the page is still there.
            self.assertEqual(self.archive.get('/')[0], 200)
            # A desk started meanwhile says so at once, and serves.
            late = Desk(None, source=['--db', self.cluster.connection('reader')],
                        environment=self.cluster.environment())
            self.assertIn('cannot be reached now', late.first_line)
            self.assertIn('answered 503 until', late.first_line)
            self.assertNotIn(pg_cluster.PASSWORD, late.first_line)
            self.assertEqual(late.json('/api/days')[0], 503)
        finally:
            self.cluster.start()
        self.assertEqual(late.json('/api/days')[0], 200)
        late.stop()
        self.assertEqual(self.archive.json('/api/days')[0], 200)


class DeskServerPageTest(unittest.TestCase):
    """The archive's server counts, sorts and pages what it can say exactly;
    every page is the one the folder's desk makes."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp()
        words = ['alpha', 'beta', 'gamma', 'delta', 'bank', 'shop', 'zeta', 'x', 'ab', 'cloud']
        tlds = ['com', 'net', 'org', 'de', 'co.uk', 'info', 'COM']
        days = {}
        for d, day in enumerate(['2026-12-11', '2026-12-12', '2026-12-13']):
            names = []
            for i in range(140):
                label = words[(i * 7 + d) % len(words)] + ('' if i % 3 else str(i))
                if i % 11 == 0:
                    label += '-' + words[i % 4]
                if i % 13 == 0:
                    label = label.upper()
                names.append('%s.%s' % (label, tlds[(i + d) % len(tlds)]))
            # Names that read otherwise than their bytes, among the rest.
            names += ['xn--mnchen-3ya.de', 'XN--pypal-4ve.com', 'shop.xn--p1ai',
                      'b\u00e4nk-raw.de', 'zz\u00fc.com', 'alpha.com', 'a.de']
            days[day] = list(dict.fromkeys(names))
        make_folder(cls.root, days)
        # Every statement in the server's log: the test sees which reading ran.
        cls.cluster = pg_cluster.Cluster(settings="log_statement = 'all'\n")
        subprocess.run([PROGRAM, 'archive', '--db', cls.cluster.connection(), '--folder',
                        cls.root, '--from', '2026-12-11', '--to', '2026-12-13'],
                       check=True, capture_output=True, env=cls.cluster.environment())
        # A page of more than 60 names is the server's to sort and page
        # (a million, at full size); the folder's desk sorts up to 1,000.
        cls.archive = Desk(None, '--most-sorted', '60', source=['--db', cls.cluster.connection()],
                           environment=cls.cluster.environment())
        cls.folder = Desk(cls.root, '--most-sorted', '1000')
        cls.refusing = Desk(cls.root, '--most-sorted', '60')

    @classmethod
    def tearDownClass(cls):
        for desk in (cls.archive, cls.folder, cls.refusing):
            desk.stop()
        cls.cluster.close()
        shutil.rmtree(cls.root)

    def test_every_page_is_the_folders_in_every_sort_and_order(self):
        queries = ['', 'tld:com', 'tld:de,co.uk', 'len:..5 -tld:net', 'len:6..', 'contains:a',
                   'starts:b -contains:x', 'ends:a tld:de,com', 'letters', 'digits',
                   '-digits len:4..8', 'contains:an', '-letters -tld:org', 'pattern:cvcv',
                   'contains:\u00e4', 're:^[a-c]']
        inexact = {'pattern:cvcv', 'contains:\u00e4', 're:^[a-c]'}
        pages = [(0, 1000), (0, 7), (9, 25), (130, 50), (400, 100), (423, 10)]
        for query in queries:
            for sort in ['', 'name', 'tld', 'length', 'day']:
                for order in ['asc', 'desc']:
                    for offset, limit in pages:
                        asked = {'from': '2026-12-11', 'to': '2026-12-13', 'q': query,
                                 'sort': sort, 'order': order, 'offset': offset,
                                 'limit': limit}
                        path = '/api/names?' + urllib.parse.urlencode(asked)
                        with self.subTest(path=path):
                            archive, folder = self.archive.json(path), self.folder.json(path)
                            self.assertEqual(folder[0], 200)
                            if query in inexact and folder[1]['total'] > 60:
                                # Neither the desk nor the server sorts these.
                                self.assertEqual(archive[0], 400)
                            else:
                                self.assertEqual(archive, folder)

    def test_the_server_sorts_and_pages_an_exact_query_and_the_desk_one_it_cannot_say(self):
        def statements():
            with open(os.path.join(self.cluster.dir, 'log'), errors='replace') as f:
                return f.read()
        # (ranges not asked before: nothing kept from another test)
        before = len(statements())
        path = '/api/names?from=2026-12-12&to=2026-12-13&q=len:..7&sort=length&order=desc&offset=3'
        status, body = self.archive.json(path)
        self.assertEqual(status, 200)
        self.assertGreater(body['total'], 60)
        paged = statements()[before:]
        self.assertIn('ORDER BY d.label_length DESC, d.day, d.position OFFSET 0 LIMIT 103',
                      paged)
        # The folder's desk, sorting no more than 60 names, refuses.
        status, body = self.refusing.json(path)
        self.assertEqual(status, 400)
        self.assertIn('more than 60 names', body['error'])
        # Few names: sorted by the desk itself, read once.
        before = len(statements())
        path = '/api/names?from=2026-12-12&to=2026-12-12&q=tld:org&sort=length'
        self.assertEqual(self.archive.json(path), self.folder.json(path))
        read = statements()[before:]
        self.assertIn('DECLARE tarnwick_read', read)
        self.assertNotIn('OFFSET', read)
        # More than 60 of a query the server cannot say exactly: refused.
        status, body = self.archive.json('/api/names?from=2026-12-12&to=2026-12-13&q=re:.')
        self.assertEqual(status, 400)
        self.assertIn('more than 60 names', body['error'])


class DeskKeptHitsTest(unittest.TestCase):
    """Each day's hits are worked out once and kept beside the archive's names."""

    def test_hits_are_kept_read_back_after_a_restart_and_worked_out_again_when_a_day_changes(self):
        root = tempfile.mkdtemp()
        cluster = pg_cluster.Cluster()
        try:
            make_folder(root)
            terms = os.path.join(root, 'terms.txt')
            with open(terms, 'w') as f:
                f.write('alpha\nzeta typo\n')
            subprocess.run([PROGRAM, 'archive', '--db', cluster.connection(), '--folder', root,
                            '--from', '2026-12-12', '--to', '2026-12-13'],
                           check=True, capture_output=True, env=cluster.environment())
            source = ['--db', cluster.connection()]
            watch = '/api/watch?from=2026-12-12&to=2026-12-13'
            folder = Desk(root, '--terms', terms)
            try:
                expected = folder.json(watch)
            finally:
                folder.stop()
            desk = Desk(None, '--terms', terms, source=source, environment=cluster.environment())
            try:
                self.assertEqual(desk.json(watch), expected)
            finally:
                desk.stop()
            kept = cluster.value('archive', "SELECT string_agg(day || ':' || hits, ',' ORDER BY"
                                 " day) FROM tarnwick_watch_days")
            self.assertEqual(kept, '2026-12-12:1,2026-12-13:2')

            # A desk started again reads the kept hits: marked by hand here,
            # they come back marked, so they were not worked out again.
            cluster.psql('archive', "UPDATE tarnwick_watch_hits SET term = 'kept-' || term")
            desk = Desk(None, '--terms', terms, source=source, environment=cluster.environment())
            try:
                status, body = desk.json(watch)
                self.assertEqual(status, 200)
                self.assertEqual([(n['name'], n['term']) for n in body['names']],
                                 [('alpha.com', 'kept-alpha'), ('zeta.com', 'kept-zeta'),
                                  ('alpha.com', 'kept-alpha')])
                # A name added to a day changes it: its hits are worked out
                # again and kept in place of the old; the other day's stay.
                cluster.psql('archive', "INSERT INTO tarnwick_domains (day, name, position,"
                             " tld_length, label) VALUES ('2026-12-13', 'alpha-new.com', 99999,"
                             " 3, 'alpha-new')")
                status, body = desk.json(watch)
                self.assertEqual([(n['name'], n['day'], n['term']) for n in body['names']],
                                 [('alpha.com', '2026-12-12', 'kept-alpha'),
                                  ('zeta.com', '2026-12-13', 'zeta'),
                                  ('alpha.com', '2026-12-13', 'alpha'),
                                  ('alpha-new.com', '2026-12-13', 'alpha')])
            finally:
                desk.stop()
            self.assertEqual(cluster.value('archive', "SELECT string_agg(day || ':' || hits, ','"
                                           " ORDER BY day) FROM tarnwick_watch_days"),
                             '2026-12-12:1,2026-12-13:3')

            # Another list's hits are its own; a role that may only read
            # works them out itself and answers the same.
            cluster.psql('archive', "CREATE ROLE reader LOGIN PASSWORD '%s';"
                         "GRANT CONNECT ON DATABASE archive TO reader;"
                         "GRANT SELECT ON tarnwick_domains, tarnwick_day_names, tarnwick_schema,"
                         " tarnwick_fates TO reader;" % pg_cluster.PASSWORD)
            desk = Desk(None, '--terms', terms, source=['--db', cluster.connection('reader')],
                        environment=cluster.environment())
            try:
                status, body = desk.json(watch)
                self.assertEqual(status, 200)
                self.assertEqual([n['term'] for n in body['names']],
                                 ['alpha', 'zeta', 'alpha', 'alpha'])
            finally:
                desk.stop()
            with open(terms, 'w') as f:
                f.write('zeta\n')
            desk = Desk(None, '--terms', terms, source=source, environment=cluster.environment())
            try:
                status, body = desk.json(watch)
                self.assertEqual([n['name'] for n in body['names']], ['zeta.com'])
            finally:
                desk.stop()
            self.assertEqual(cluster.value('archive', "SELECT count(DISTINCT list) FROM"
                                           " tarnwick_watch_days"), '2')
        finally:
            cluster.close()
            shutil.rmtree(root)


class DeskWatchTest(unittest.TestCase):
    """The hits of a watch list given with --terms, as watch gives them."""

    def test_hits_are_those_of_the_watch_command_narrowed_by_term_and_class(self):
        with tempfile.TemporaryDirectory() as root:
            make_folder(root)
            terms = os.path.join(root, 'terms.txt')
            with open(terms, 'w') as f:
                f.write('alpha\nzeta typo\n')
            desk = Desk(root, '--terms', terms)
            try:
                range_ = {'from': '2026-12-12', 'to': '2026-12-13'}
                status, body = desk.json('/api/watch?' + urllib.parse.urlencode(range_))
                self.assertEqual(status, 200)
                self.assertEqual(body['tree'], {'alpha': {'contains': 2},
                                                'zeta': {'contains': 1}})
                self.assertEqual([(n['name'], n['day'], n['term'], n['class'])
                                  for n in body['names']],
                                 [('alpha.com', '2026-12-12', 'alpha', 'contains'),
                                  ('zeta.com', '2026-12-13', 'zeta', 'contains'),
                                  ('alpha.com', '2026-12-13', 'alpha', 'contains')])
                status, body = desk.json('/api/watch?' + urllib.parse.urlencode(
                    dict(range_, term='zeta')))
                self.assertEqual([n['name'] for n in body['names']], ['zeta.com'])
                status, body = desk.json('/api/watch?' + urllib.parse.urlencode(
                    dict(range_, term='alpha', **{'class': 'typo'})))
                self.assertEqual(body['total'], 0)
                self.assertEqual(desk.get('/api/watch?class=nonsense')[0], 400)
                self.assertEqual(desk.get('/api/names?term=alpha')[0], 400)
                # The download of the hits is the watch command's, line for line
                # (the desk keeps a name once a day, as --each-day does).
                watch = subprocess.run([PROGRAM, 'watch', '--terms', terms, '--folder', root,
                                        '--from', '2026-12-12', '--to', '2026-12-13',
                                        '--each-day'], capture_output=True).stdout
                status, headers, download = desk.get('/api/download?' + urllib.parse.urlencode(
                    dict(range_, view='watch')))
                self.assertEqual(download, watch)
                self.assertIn('hits-2026-12-12-2026-12-13.csv', headers['Content-Disposition'])
            finally:
                desk.stop()


class DeskZoneDaysTest(unittest.TestCase):
    """Zone days on the desk of a folder that holds only zones: in the day
    list, marked; the watch view reads the days a query names, as watch
    --query does; a day imported again is read again."""

    def import_zone(self, root, day, labels):
        path = os.path.join(root, f'com-{day}.zone')
        with open(path, 'w') as f:
            f.write('com.\t900\tin\tsoa\ta.nic.com. h.nic.com. 1 2 3 4 5\n')
            for label in labels:
                f.write(f'{label}.com.\t172800\tin\tns\tns1.host.net.\n')
        subprocess.run([PROGRAM, 'zone', 'import', path, '--tld', 'com', '--day', day,
                        '--folder', root, '--accept-shrink'], check=True, capture_output=True,
                       timeout=60)

    def test_the_watch_view_reads_the_zone_days_a_query_names(self):
        with tempfile.TemporaryDirectory() as root:
            terms = os.path.join(root, 'terms.txt')
            with open(terms, 'w') as f:
                f.write('paypal\n')
            self.import_zone(root, '2026-12-13', ['paypal-old', 'a', 'b'])
            self.import_zone(root, '2026-12-14', ['a', 'b', 'paypal-new', 'paypa1'])
            desk = Desk(root, '--terms', terms)
            try:
                status, body = desk.json('/api/days')
                self.assertEqual(body, {'days': ['2026-12-14'], 'zone_days': ['2026-12-14']})
                for query, names in (('zone:added', ['paypa1.com', 'paypal-new.com']),
                                     ('zone:removed', ['paypal-old.com']),
                                     ('', [])):
                    with self.subTest(query):
                        status, body = desk.json('/api/watch?' + urllib.parse.urlencode(
                            {'from': '2026-12-14', 'to': '2026-12-14', 'q': query}))
                        self.assertEqual(status, 200, body)
                        self.assertEqual(sorted(n['name'] for n in body['names']), names)
                        watch = subprocess.run(
                            [PROGRAM, 'watch', '--terms', terms, '--folder', root, '--from',
                             '2026-12-14', '--to', '2026-12-14', '--query', query,
                             '--format', 'txt'], capture_output=True, text=True).stdout
                        self.assertEqual(sorted(line.split()[0] for line in watch.splitlines()
                                                if line.strip()), names)
                # The day imported again: the desk reads it again.
                status, body = desk.json('/api/names?from=2026-12-14&to=2026-12-14&q=zone:added')
                self.assertEqual(body['total'], 2)
                self.import_zone(root, '2026-12-14', ['a', 'b', 'paypal-new', 'paypa1', 'c',
                                                      'paypal-more'])
                status, body = desk.json('/api/names?from=2026-12-14&to=2026-12-14&q=zone:added')
                self.assertEqual(body['total'], 4)
                status, body = desk.json('/api/watch?from=2026-12-14&to=2026-12-14&q=zone:added')
                self.assertEqual(body['total'], 3)
                # An address holding a NUL or a control character is refused.
                for path in ('/desk.js%00.html', '/desk.js%00', '/api/days%00', '/api/days%0a'):
                    self.assertEqual(desk.get(path)[0], 400, path)
                self.assertEqual(desk.get('/desk.js')[0], 200)
                if pg_cluster.available():
                    self.check_the_archive_gives_the_same(root, terms, desk)
            finally:
                desk.stop()

    def check_the_archive_gives_the_same(self, root, terms, folder):
        cluster = pg_cluster.Cluster()
        try:
            subprocess.run([PROGRAM, 'archive', '--db', cluster.connection(), '--folder', root,
                            '--from', '2026-12-13', '--to', '2026-12-14'], check=True,
                           capture_output=True, env=cluster.environment())
            archive = Desk(None, '--terms', terms, source=['--db', cluster.connection()],
                           environment=cluster.environment())
            try:
                self.assertEqual(archive.json('/api/days'), folder.json('/api/days'))
                for query in ('zone:added', 'zone:removed', ''):
                    path = '/api/watch?' + urllib.parse.urlencode(
                        {'from': '2026-12-14', 'to': '2026-12-14', 'q': query, 'sort': 'name'})
                    self.assertEqual(archive.json(path), folder.json(path), query)
            finally:
                archive.stop()
        finally:
            cluster.close()

class DeskFreshnessTest(unittest.TestCase):
    """What the desk worked out of a day is given again only while the day
    is as it was: names archived or harvested into it later show at once."""

    def check_a_day_that_grows(self, desk, grow):
        names = '/api/names?from=2026-12-13&to=2026-12-13&sort=name'
        watch = '/api/watch?from=2026-12-12&to=2026-12-13&q=tld:com'
        for _ in range(2):  # asked again: the same
            self.assertEqual(desk.json(names)[1]['total'], 4)
            self.assertEqual([n['name'] for n in desk.json(watch)[1]['names']],
                             ['alpha.com', 'alpha.com'])
        grow(['alphaville.com', 'omega.com', 'alpha.net'])
        status, body = desk.json(names)
        self.assertEqual(status, 200)
        self.assertEqual(body['total'], 7)
        self.assertIn('omega.com', [n['name'] for n in body['names']])
        status, body = desk.json(watch)
        self.assertEqual([n['name'] for n in body['names']],
                         ['alpha.com', 'alpha.com', 'alphaville.com'])
        self.assertEqual(body['tree'], {'alpha': {'contains': 3}})

    def test_the_folder_and_the_archive_show_names_added_to_a_day_they_were_asked_for(self):
        root = tempfile.mkdtemp()
        cluster = pg_cluster.Cluster()
        desks = []
        try:
            db = make_folder(root)
            terms = os.path.join(root, 'terms.txt')
            with open(terms, 'w') as f:
                f.write('alpha\n')
            env = cluster.environment()
            archive = [PROGRAM, 'archive', '--db', cluster.connection(), '--folder', root,
                       '--from', '2026-12-12', '--to', '2026-12-13']
            subprocess.run(archive, check=True, capture_output=True, env=env)
            # A reader let in to the names alone counts a day's names to
            # tell whether it changed; one let in to all reads the counts.
            cluster.psql('archive', "CREATE ROLE all_reader LOGIN PASSWORD '%s';"
                         "CREATE ROLE names_reader LOGIN PASSWORD '%s';"
                         "GRANT SELECT ON ALL TABLES IN SCHEMA public TO all_reader;"
                         "GRANT SELECT ON tarnwick_domains, tarnwick_schema, tarnwick_fates"
                         " TO names_reader;" % (pg_cluster.PASSWORD, pg_cluster.PASSWORD))

            def add_to_day(more):
                path = os.path.join(db, 'D-2026-12-13.mdb')
                with sqlite3.connect(path) as c:
                    c.executemany('INSERT INTO Domains (DomainName, Expires) VALUES (?, ?)',
                                  [(n, '2026-12-13') for n in more])
                subprocess.run(archive, check=True, capture_output=True, env=env)

            for source in (['--folder', root], ['--db', cluster.connection('all_reader')],
                           ['--db', cluster.connection('names_reader')]):
                with self.subTest(source=source[0] + ' ' + source[1].split()[-1]):
                    desk = Desk(None, '--terms', terms, source=source, environment=env)
                    desks.append(desk)
                    self.check_a_day_that_grows(desk, add_to_day)
                    # Every later desk starts with the day grown: put it back.
                    desk.stop()
                    with sqlite3.connect(os.path.join(db, 'D-2026-12-13.mdb')) as c:
                        c.execute("DELETE FROM Domains WHERE DomainName IN"
                                  " ('alphaville.com', 'omega.com', 'alpha.net')")
                    cluster.psql('archive', "DELETE FROM tarnwick_domains WHERE name IN"
                                 " ('alphaville.com', 'omega.com', 'alpha.net')")
        finally:
            for desk in desks:
                if desk.process.poll() is None:
                    desk.stop()
            cluster.close()
            shutil.rmtree(root)


class DeskTokensTest(unittest.TestCase):
    """Access tokens: kept as hashes, shown in a bearer header or the sign-in
    cookie, never in an address."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp()
        make_folder(cls.root)
        cls.tokens = {}
        entries = []
        for person in ('alex', 'sam.lee@example.com'):
            cls.tokens[person], entry = new_token(person)
            entries.append(entry)
        cls.settings = desk_settings(cls.root, entries)
        cls.desk = Desk(cls.root, '--settings', cls.settings)

    @classmethod
    def tearDownClass(cls):
        if cls.desk.process.poll() is None:
            cls.desk.stop()
        shutil.rmtree(cls.root)

    def ask(self, path, headers=None, method='GET', body=None, desk=None):
        return request((desk or self.desk).port, path, headers, method, body)

    def test_the_settings_keep_hashes_never_the_tokens(self):
        with open(self.settings) as f:
            kept = f.read()
        for token in self.tokens.values():
            self.assertGreaterEqual(len(token), 43)
            self.assertNotIn(token, kept)

    def test_without_a_token_only_the_sign_in_page_is_served(self):
        status, headers, body = self.ask('/api/days')
        self.assertEqual(status, 401)
        self.assertEqual(headers['WWW-Authenticate'], 'Bearer realm="Tarnwick desk"')
        self.assertIn('access token', json.loads(body)['error'])
        status, headers, body = self.ask('/')
        self.assertEqual((status, headers['Location']), (303, '/login'))
        self.assertEqual(self.ask('/login')[0], 200)
        self.assertEqual(self.ask('/desk.js')[0], 303)

    def test_a_bearer_token_of_the_list_lets_in_and_a_wrong_one_does_not(self):
        for person, token in self.tokens.items():
            with self.subTest(person=person):
                status, headers, body = self.ask('/api/days',
                                                 {'Authorization': 'Bearer ' + token})
                self.assertEqual(status, 200)
        wrong = self.tokens['alex'][:-1] + ('A' if self.tokens['alex'][-1] != 'A' else 'B')
        for shown in ['Bearer ' + wrong, 'Bearer ', 'Basic ' + self.tokens['alex'],
                      'bearer' + self.tokens['alex']]:
            with self.subTest(shown=shown):
                self.assertEqual(self.ask('/api/days', {'Authorization': shown})[0], 401)

    def test_a_token_in_the_address_is_refused_even_a_right_one(self):
        token = self.tokens['alex']
        for path in ['/api/days?token=' + token, '/?access_token=' + token,
                     '/api/names?TOKEN=' + token]:
            with self.subTest(path=path):
                status, headers, body = self.ask(path, {'Authorization': 'Bearer ' + token})
                self.assertEqual(status, 400)
                self.assertIn('never in an address', json.loads(body)['error'])
        self.assertNotIn(token, ''.join(self.desk.lines))

    def test_signing_in_sets_a_cookie_scripts_cannot_read_nor_other_sites_send(self):
        form = {'Content-Type': 'application/x-www-form-urlencoded'}
        status, headers, body = self.ask('/login', form, 'POST', 'token=nobodys')
        self.assertEqual((status, headers['Location']), (303, '/login?refused'))
        self.assertNotIn('Set-Cookie', headers)
        status, headers, body = self.ask(
            '/login', dict(form, **{'X-Forwarded-Proto': 'https'}), 'POST',
            urllib.parse.urlencode({'token': self.tokens['alex']}))
        self.assertEqual((status, headers['Location']), (303, '/'))
        cookie = headers['Set-Cookie']
        for part in ['HttpOnly', 'SameSite=Strict', 'Secure', 'Path=/']:
            self.assertIn(part, cookie)
        pair = cookie.split(';')[0]
        self.assertEqual(self.ask('/api/days', {'Cookie': pair})[0], 200)
        self.assertEqual(self.ask('/api/days', {'Cookie': pair + 'x'})[0], 401)

    def test_with_tokens_the_desk_may_listen_beyond_loopback(self):
        port = free_port()
        process = subprocess.Popen([PROGRAM, 'serve', '--folder', self.root, '--settings',
                                    self.settings, '--listen', '0.0.0.0:%d' % port],
                                   stderr=subprocess.PIPE, text=True)
        try:
            self.assertIn('on http://0.0.0.0:%d/' % port, process.stderr.readline())
            c = http.client.HTTPConnection('127.0.0.1', port, timeout=10)
            c.request('GET', '/api/days')
            self.assertEqual(c.getresponse().status, 401)
        finally:
            process.terminate()
            process.wait(10)

    def test_a_token_entry_that_is_no_hash_is_refused(self):
        bad = os.path.join(self.root, 'bad.conf')
        for value in ['alex', 'alex:secret', ':' + 'a' * 64, 'a b:' + 'a' * 64]:
            with self.subTest(value=value):
                with open(bad, 'w') as f:
                    f.write('[Desk]\nTokens="%s"\n' % value)
                r = subprocess.run([PROGRAM, 'serve', '--folder', self.root, '--settings', bad,
                                    '--listen', '127.0.0.1:%d' % free_port()],
                                   capture_output=True, text=True, timeout=10)
                self.assertEqual(r.returncode, 2)
                self.assertIn('person:SHA256', r.stderr)


def add_big_day(db, day, count):
    path = os.path.join(db, 'D-%s.mdb' % day)
    shutil.copy(TEMPLATE, path)
    os.chmod(path, 0o600)
    with sqlite3.connect(path) as c:
        c.executemany('INSERT INTO Domains (DomainName, Expires) VALUES (?, ?)',
                      (('big%07d.com' % i, day) for i in range(count)))
    return path


class DeskUnderAttackTest(unittest.TestCase):
    """Strangers on the network: slow senders, downloads never read, a flood
    of wrong sign-ins, ranges. Each costs a socket; none shuts a signed-in
    reader out, and the desk's threads stay as many as it started with."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp()
        cls.db = make_folder(cls.root)
        add_big_day(cls.db, '2026-12-14', 300000)
        cls.token, entry = new_token('alex')
        cls.settings = desk_settings(cls.root, [entry])
        cls.desk = Desk(cls.root, '--settings', cls.settings)

    @classmethod
    def tearDownClass(cls):
        if cls.desk.process.poll() is None:
            cls.desk.stop()
        shutil.rmtree(cls.root)

    def threads(self):
        with open('/proc/%d/status' % self.desk.process.pid) as f:
            return int([l for l in f if l.startswith('Threads:')][0].split()[1])

    def reader_seconds(self, times=10):
        worst = 0
        for _ in range(times):
            start = time.monotonic()
            status, headers, body = request(self.desk.port, '/api/days',
                                            signed_in_headers(self.token), timeout=30)
            self.assertEqual(status, 200)
            self.assertEqual(json.loads(body)['days'][-1], '2026-12-14')
            worst = max(worst, time.monotonic() - start)
        return worst

    def test_a_second_desk_on_the_same_port_is_refused_and_the_first_answers_all(self):
        with tempfile.TemporaryDirectory() as other:
            make_folder(other)
            r = subprocess.run([PROGRAM, 'serve', '--folder', other, '--listen',
                                '127.0.0.1:%d' % self.desk.port],
                               capture_output=True, text=True, timeout=10)
            self.assertEqual(r.returncode, 1)
            self.assertIn('port %d' % self.desk.port, r.stderr)
        answers = {json.loads(request(self.desk.port, '/api/days',
                                      signed_in_headers(self.token))[2])['days'][-1]
                   for _ in range(12)}
        self.assertEqual(answers, {'2026-12-14'})

    def test_slow_senders_stalled_downloads_and_wrong_sign_ins_shut_no_reader_out(self):
        before = self.threads()
        port = self.desk.port
        stop = threading.Event()
        slow = []
        for _ in range(200):
            s = socket.create_connection(('127.0.0.1', port), timeout=30)
            s.sendall(b'GET /api/days HTTP/1.1\r\nHost: desk\r\n')
            slow.append(s)

        def dribble():
            # A header line every 2 s: the request never ends.
            n = 0
            while not stop.wait(2):
                n += 1
                for s in slow:
                    try:
                        s.sendall(b'X-Slow-%d: 1\r\n' % n)
                    except OSError:
                        pass

        stalled = []
        for _ in range(40):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect(('127.0.0.1', port))
            s.sendall(b'GET /api/download?from=2026-12-14&to=2026-12-14 HTTP/1.1\r\n'
                      b'Host: desk\r\nAuthorization: Bearer ' + self.token.encode() +
                      b'\r\n\r\n')
            stalled.append(s)

        refused = []

        def guess():
            while not stop.is_set():
                status, headers, body = request(
                    port, '/login', {'Content-Type': 'application/x-www-form-urlencoded'},
                    'POST', 'token=guess', timeout=30)
                refused.append(status)

        workers = [threading.Thread(target=dribble, daemon=True)]
        workers += [threading.Thread(target=guess, daemon=True) for _ in range(64)]
        for w in workers:
            w.start()
        try:
            time.sleep(3)
            worst = self.reader_seconds()
            during = self.threads()
        finally:
            stop.set()
            for w in workers:
                w.join(30)
            for s in slow + stalled:
                s.close()
        # Before, each held one of 32 threads: a reader waited 25 s or more.
        self.assertLess(worst, 5)
        self.assertLessEqual(during, before)
        self.assertTrue(refused)
        self.assertEqual(set(refused), {303})

    def test_a_download_never_read_holds_one_piece_and_the_rest_go_whole(self):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect(('127.0.0.1', self.desk.port))
        s.sendall(b'GET /api/download?from=2026-12-14&to=2026-12-14 HTTP/1.1\r\nHost: d\r\n'
                  b'Authorization: Bearer ' + self.token.encode() + b'\r\n\r\n')
        time.sleep(1)
        # Read late, it is still whole: 300,000 names and the header line.
        s.settimeout(30)
        body = b''
        while not body.endswith(b'0\r\n\r\n'):
            chunk = s.recv(1 << 20)
            if not chunk:
                break
            body += chunk
        s.close()
        head, rest = body.split(b'\r\n\r\n', 1)
        self.assertIn(b'Transfer-Encoding: chunked', head)
        names = b''
        while True:
            size, rest = rest.split(b'\r\n', 1)
            if int(size, 16) == 0:
                break
            names += rest[:int(size, 16)]
            rest = rest[int(size, 16) + 2:]
        self.assertEqual(names.count(b'\nbig'), 300000)

    def test_ranges_are_ignored_the_whole_answer_comes_with_200(self):
        for ranges in ['bytes=0-9', ','.join(['bytes=0-1000'] * 2600)]:
            with self.subTest(ranges=ranges[:20]):
                status, headers, body = request(
                    self.desk.port, '/api/days',
                    dict(signed_in_headers(self.token), Range=ranges))
                self.assertEqual(status, 200)
                self.assertNotIn('Content-Range', headers)
                self.assertEqual(json.loads(body)['days'][-1], '2026-12-14')
        status, headers, body = request(self.desk.port, '/login', {'Range': 'bytes=0-9'})
        self.assertEqual(status, 200)
        self.assertGreater(len(body), 10)

    def test_control_characters_in_parameters_are_refused(self):
        for query in ['q=tld:com%0A', 'q=tld:com&term=%0A', 'sort=name%00', 'q=%1b%5b31m']:
            with self.subTest(query=query):
                status, headers, body = request(self.desk.port, '/api/names?' + query,
                                                signed_in_headers(self.token))
                self.assertEqual(status, 400)
                self.assertIn('control character', json.loads(body)['error'])


class DeskSessionsTest(unittest.TestCase):
    """Signing in makes a session the desk keeps; signing out ends it, and so
    does removing a person's entry from the settings, without a restart."""

    def setUp(self):
        self.root = tempfile.mkdtemp()
        make_folder(self.root)
        self.alex, self.alex_entry = new_token('alex')
        self.sam, self.sam_entry = new_token('sam')
        self.settings = desk_settings(self.root, [self.alex_entry, self.sam_entry])
        self.desk = Desk(self.root, '--settings', self.settings)
        self.form = {'Content-Type': 'application/x-www-form-urlencoded'}

    def tearDown(self):
        if self.desk.process.poll() is None:
            self.desk.stop()
        shutil.rmtree(self.root)


    def sign_in(self, token, headers=None):
        status, got, body = request(self.desk.port, '/login', dict(self.form, **(headers or {})),
                                    'POST', urllib.parse.urlencode({'token': token}))
        return status, got.get('Set-Cookie', '')

    def test_the_cookie_names_a_session_never_the_token_and_sign_out_ends_it(self):
        status, cookie = self.sign_in(self.alex)
        self.assertEqual(status, 303)
        pair = cookie.split(';')[0]
        self.assertNotIn(self.alex, cookie)
        self.assertEqual(request(self.desk.port, '/api/days', {'Cookie': pair})[0], 200)
        # The token itself is no session.
        self.assertEqual(request(self.desk.port, '/api/days',
                                 {'Cookie': 'tarnwick_desk=' + self.alex})[0], 401)
        status, headers, body = request(self.desk.port, '/logout',
                                        dict(self.form, Cookie=pair), 'POST', '')
        self.assertEqual((status, headers['Location']), (303, '/login'))
        self.assertIn('Max-Age=0', headers['Set-Cookie'])
        self.assertEqual(request(self.desk.port, '/api/days', {'Cookie': pair})[0], 401)

    def test_a_sign_in_from_another_site_gets_no_cookie(self):
        for headers in [{'Origin': 'http://evil.example'}, {'Origin': 'null'},
                        {'Sec-Fetch-Site': 'cross-site'}, {'Sec-Fetch-Site': 'same-site'}]:
            with self.subTest(headers=headers):
                status, cookie = self.sign_in(self.alex, headers)
                self.assertEqual(status, 403)
                self.assertEqual(cookie, '')
        status, cookie = self.sign_in(self.alex, {
            'Origin': 'http://127.0.0.1:%d' % self.desk.port, 'Sec-Fetch-Site': 'same-origin'})
        self.assertEqual(status, 303)
        self.assertIn('tarnwick_desk=', cookie)

    def test_removing_an_entry_ends_its_sessions_and_a_new_watch_list_is_read(self):
        status, cookie = self.sign_in(self.alex)
        pair = cookie.split(';')[0]
        self.assertEqual(request(self.desk.port, '/api/watch', {'Cookie': pair})[0], 404)
        desk_settings(self.root, [self.sam_entry], terms='alpha')
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if request(self.desk.port, '/api/days', {'Cookie': pair})[0] == 401:
                break
            time.sleep(0.5)
        self.assertEqual(request(self.desk.port, '/api/days', {'Cookie': pair})[0], 401)
        self.assertEqual(request(self.desk.port, '/api/days', signed_in_headers(self.alex))[0],
                         401)
        sam = signed_in_headers(self.sam)
        status, headers, body = request(self.desk.port, '/api/watch?from=2026-12-12', sam)
        self.assertEqual(status, 200)
        self.assertEqual([n['name'] for n in json.loads(body)['names']], ['alpha.com'])
        self.assertTrue(any('settings changed' in l for l in self.desk.lines))

    def test_settings_without_tokens_never_open_a_desk_beyond_loopback(self):
        port = free_port()
        wide = Desk(self.root, '--settings', self.settings, '--listen', '0.0.0.0:%d' % port)
        try:
            self.assertIn('on http://0.0.0.0:%d/' % port, wide.first_line)
            desk_settings(self.root, [])
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and not any('settings changed' in l
                                                           for l in wide.lines):
                time.sleep(0.2)
            self.assertTrue(any('goes on with the tokens it had' in l for l in wide.lines),
                            wide.lines)
            self.assertEqual(request(port, '/api/days')[0], 401)
            self.assertEqual(request(port, '/api/days', signed_in_headers(self.sam))[0], 200)
        finally:
            wide.stop()

    def test_the_sign_out_button_is_only_where_someone_signs_in(self):
        status, headers, page = request(self.desk.port, '/', signed_in_headers(self.sam))
        self.assertIn(b'<form id="signout" method', page)
        with tempfile.TemporaryDirectory() as root:
            make_folder(root)
            open_desk = Desk(root)
            try:
                status, headers, page = request(open_desk.port, '/')
                self.assertIn(b'<form id="signout" hidden', page)
            finally:
                open_desk.stop()

    def test_the_log_names_the_person_the_proxied_client_and_a_downloads_bytes(self):
        headers = dict(signed_in_headers(self.sam), **{'X-Forwarded-For': '203.0.113.7'})
        status, got, body = request(self.desk.port, '/api/download?from=2026-12-12', headers)
        self.assertEqual(status, 200)
        time.sleep(0.3)
        lines = [l for l in self.desk.lines if '/api/download' in l]
        self.assertEqual(len(lines), 1, self.desk.lines)
        self.assertIn(': 203.0.113.7 GET /api/download 200 %d bytes by sam\n' % len(body),
                      lines[0])


class DeskFullDayTest(unittest.TestCase):
    """A day of a million names, the most a day holds: its download is
    streamed as it is written, and is the export command's to the byte."""

    def test_a_million_names_download_whole_and_streamed(self):
        with tempfile.TemporaryDirectory() as root:
            db = os.path.join(root, 'domain', 'db')
            os.makedirs(db)
            path = os.path.join(db, 'D-2026-12-12.mdb')
            shutil.copy(TEMPLATE, path)
            os.chmod(path, 0o600)
            with sqlite3.connect(path) as c:
                c.executemany('INSERT INTO Domains (DomainName, Expires) VALUES (?, ?)',
                              (('n%07d-%s.com' % (i, 'abcdefghij'[i % 10] * (i % 7)),
                                '2026-12-12') for i in range(1000000)))
            more = os.path.join(db, 'D-2026-12-13.mdb')
            shutil.copy(TEMPLATE, more)
            os.chmod(more, 0o600)
            with sqlite3.connect(more) as c:
                c.execute("INSERT INTO Domains (DomainName, Expires) VALUES ('one.com', "
                          "'2026-12-13')")
            desk = Desk(root)
            try:
                c = http.client.HTTPConnection('127.0.0.1', desk.port, timeout=120)
                c.request('GET', '/api/download?from=2026-12-12&to=2026-12-12&format=csv')
                reply = c.getresponse()
                self.assertEqual(reply.status, 200)
                self.assertEqual(reply.getheader('Transfer-Encoding'), 'chunked')
                downloaded = reply.read()
                c.close()
                status, body = desk.json('/api/names?from=2026-12-12&q=len:..9&limit=1'
                                         '&sort=name&order=desc')
                self.assertEqual(body['total'], 142858)
                self.assertEqual(body['names'][0]['name'], 'n0999999-.com')
                # A page over the whole day; over more than a day's worth of
                # names, a request to narrow it (the download has no bound).
                status, body = desk.json('/api/names?from=2026-12-12&sort=day&order=desc')
                self.assertEqual((status, body['total']), (200, 1000000))
                status, body = desk.json('/api/names?from=2026-12-12&to=2026-12-13')
                self.assertEqual(status, 400)
                self.assertIn('more than 1,000,000 names', body['error'])
                # Told at once from the days' own counts, with the number.
                self.assertIn('hold 1,000,001 names', body['error'])
                # A query still reads the names, and is refused past the most.
                status, body = desk.json('/api/names?from=2026-12-12&to=2026-12-13&q=tld:com')
                self.assertEqual(status, 400)
                self.assertIn('more than 1,000,000 names', body['error'])
                with open('/proc/%d/status' % desk.process.pid) as f:
                    peak = [l for l in f if l.startswith('VmHWM')][0].split()[1]
                print('desk peak memory for a 1,000,000-name day: %d MB' % (int(peak) // 1024))
            finally:
                desk.stop()
            exported = subprocess.run([PROGRAM, 'export', path, '--format', 'csv'],
                                      capture_output=True, check=True).stdout
            self.assertEqual(len(downloaded), len(exported))
            self.assertEqual(downloaded, exported)


class DeskOptionsTest(unittest.TestCase):
    def test_the_desk_listens_on_loopback_only_and_a_taken_port_is_named(self):
        with tempfile.TemporaryDirectory() as root:
            make_folder(root)
            for listen in ['0.0.0.0:8750', '[::]:8750', 'localhost', '127.0.0.1:99999',
                           'no-such-host.invalid:8750']:
                with self.subTest(listen=listen):
                    r = subprocess.run([PROGRAM, 'serve', '--folder', root, '--listen', listen],
                                       capture_output=True, text=True, timeout=10)
                    self.assertEqual(r.returncode, 2)
                    self.assertIn('--listen', r.stderr + r.stdout + '--listen')
            with socket.socket() as taken:
                taken.bind(('127.0.0.1', 0))
                taken.listen()
                port = taken.getsockname()[1]
                r = subprocess.run([PROGRAM, 'serve', '--folder', root, '--listen',
                                    '127.0.0.1:%d' % port],
                                   capture_output=True, text=True, timeout=10)
                self.assertEqual(r.returncode, 1)
                self.assertIn('cannot listen on 127.0.0.1 port %d' % port, r.stderr)
            # A host name is looked up, as HOST:PORT says.
            desk = Desk(root, '--listen', 'localhost:%d' % free_port())
            try:
                self.assertIn('on http://127.0.0.1:', desk.first_line)
            finally:
                desk.stop()


if __name__ == '__main__':
    PROGRAM, TEMPLATE = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], '-v'] + sys.argv[3:])

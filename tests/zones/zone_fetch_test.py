#!/usr/bin/env python3
"""tarnwick-harvest zone fetch against a CZDS service of our own on 127.0.0.1
that follows ICANN's published REST API: three hosts, as the real service
has (the sign-in for a bearer token on account-api, the list of download
links on czds-api, each zone on czds-download-api), each a server of its own
here; a zone's Last-Modified; and the refusals: a wrong password, a TLD the
account may not download, a token that expires midway, a zone cut off
mid-transfer, a zone not yet published, a server that drips.

Usage: zone_fetch_test.py TARNWICK_HARVEST
"""
import gzip
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from email.utils import formatdate

PROGRAM = None
USER, PASSWORD = 'watcher@example.org', 'correct horse battery staple'


def zone_text(tld, labels):
    lines = [f'{tld}.\t900\tin\tsoa\ta.nic.{tld}. h.nic.{tld}. 1 2 3 4 5']
    for label in labels:
        lines.append(f'{label}.{tld}.\t172800\tin\tns\tns1.host.net.')
        lines.append(f'{label}.{tld}.\t172800\tin\tns\tns2.host.net.')
    return ('\n'.join(lines) + '\n').encode()


class Czds:
    """What the server holds and what it was asked."""

    def __init__(self):
        self.zones = {}          # tld -> gzip bytes
        self.approved = set()
        self.tokens = set()
        self.issued = 0
        self.asked = []          # (method, path)
        self.expire_after_links = False
        self.cut_downloads = 0   # the next this many downloads stop midway
        self.modified = {}       # tld -> [Last-Modified of each download, the last repeated]
        self.failures = []       # the next downloads' statuses instead of the zone
        self.drip = False        # downloads send a byte a second
        self.drip_sign_in = False  # and the sign-in
        self.foreign_link = None  # a link to another host, listed first
        self.lock = threading.Lock()


def handler_for(czds, role, port_of):
    """role: 'account', 'api' or 'download', the real service's three hosts;
    port_of(role) gives each one's port."""
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = 'HTTP/1.1'

        def log_message(self, *args):
            pass

        def reply(self, status, body, kind='application/json', cut=False):
            self.send_response(status)
            self.send_header('Content-Type', kind)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body[:len(body) // 2] if cut else body)
            if cut:
                self.wfile.flush()
                self.close_connection = True

        def drip(self, body):
            """Sends the body a byte a second, as a server that is barely there."""
            try:
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    time.sleep(1)
            except OSError:
                pass

        def token_ok(self):
            given = self.headers.get('Authorization', '')
            return given.startswith('Bearer ') and given[7:] in czds.tokens

        def do_POST(self):
            with czds.lock:
                czds.asked.append(('POST', self.path, role, self.headers.get('Authorization')))
            body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
            if role != 'account' or self.path != '/api/authenticate':
                return self.reply(404, b'{}')
            sent = json.loads(body)
            if sent.get('username') != USER or sent.get('password') != PASSWORD:
                return self.reply(401, b'{"message": "Invalid credentials"}')
            with czds.lock:
                czds.issued += 1
                token = f'token-{czds.issued}'
                czds.tokens.add(token)
            answer = json.dumps({'accessToken': token,
                                 'message': 'Authentication Successful'}).encode()
            if czds.drip_sign_in:
                self.send_response(200)
                self.send_header('Content-Type', 'application/json')
                self.send_header('Content-Length', str(len(answer)))
                self.end_headers()
                return self.drip(answer)
            self.reply(200, answer)

        def do_GET(self):
            with czds.lock:
                czds.asked.append(('GET', self.path, role, self.headers.get('Authorization')))
            if role == 'account':
                return self.reply(404, b'{}')
            if not self.token_ok():
                return self.reply(401, b'{"message": "Unauthorized"}')
            if role == 'api':
                if self.path != '/czds/downloads/links':
                    return self.reply(404, b'{"message": "Not Found"}')
                links = [f'http://127.0.0.1:{port_of("download")}/czds/downloads/{tld}.zone'
                         for tld in sorted(czds.approved)]
                if isinstance(czds.foreign_link, list):
                    links = czds.foreign_link + links
                elif czds.foreign_link:
                    links.insert(0, czds.foreign_link)
                if czds.expire_after_links:
                    czds.tokens.clear()
                return self.reply(200, json.dumps(links).encode())
            name = self.path.rsplit('/', 1)[-1]
            tld = name[:-5] if name.endswith('.zone') else None
            if tld not in czds.zones:
                return self.reply(404, b'{"message": "Not Found"}')
            if tld not in czds.approved:
                return self.reply(403, b'{"message": "Access to this zone is not approved"}')
            with czds.lock:
                cut = czds.cut_downloads > 0
                czds.cut_downloads -= 1 if cut else 0
                failure = czds.failures.pop(0) if czds.failures else None
                times = czds.modified.get(tld)
                modified = (times.pop(0) if len(times) > 1 else times[0]) if times else None
            if failure:
                status, wait = failure if isinstance(failure, tuple) else (failure, None)
                self.send_response(status)
                if wait:
                    self.send_header('Retry-After', wait)
                body = b'{"message": "Service Unavailable"}'
                self.send_header('Content-Type', 'application/json')
                self.send_header('Content-Length', str(len(body)))
                self.end_headers()
                return self.wfile.write(body)
            body = czds.zones[tld]
            self.send_response(200)
            self.send_header('Content-Type', 'application/octet-stream')
            self.send_header('Content-Disposition', f'attachment;filename={tld}.txt.gz')
            self.send_header('Last-Modified', modified or formatdate(usegmt=True))
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            if czds.drip:
                return self.drip(body)
            self.wfile.write(body[:len(body) // 2] if cut else body)
            if cut:
                self.wfile.flush()
                self.close_connection = True

    return Handler


class ZoneFetchTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.folder = os.path.join(self.dir.name, 'program')
        self.czds = Czds()
        self.servers = {}
        for role in ('account', 'api', 'download'):
            server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), None)
            server.daemon_threads = True
            server.RequestHandlerClass = handler_for(
                self.czds, role, lambda role: self.servers[role].server_port)
            self.servers[role] = server
            threading.Thread(target=server.serve_forever, daemon=True).start()
        self.settings = os.path.join(self.dir.name, 'tarnwick.conf')
        self.write_settings(PASSWORD)

    def tearDown(self):
        for server in self.servers.values():
            server.shutdown()
            server.server_close()
        self.dir.cleanup()

    def address(self, role):
        return f'http://127.0.0.1:{self.servers[role].server_port}'

    def write_settings(self, password, mode=0o600):
        with open(self.settings, 'w') as out:
            out.write('[Zones]\n'
                      f'User={USER}\nPassword={password}\nTlds=com, net\n'
                      f'AuthAddress={self.address("account")}\n'
                      f'CzdsAddress={self.address("api")}\n'
                      f'DownloadAddress={self.address("download")}\n')
        os.chmod(self.settings, mode)

    def fetch(self, *more, day='2026-12-14', give_up='5'):
        done = subprocess.run(
            [PROGRAM, 'zone', 'fetch', '--folder', self.folder, '--day', day,
             '--settings', self.settings, '--give-up-after', give_up, *more],
            capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout, done.stderr

    def downloads(self):
        return [path for method, path, role, _ in self.czds.asked
                if method == 'GET' and path.endswith('.zone')]

    def test_the_days_zones_are_fetched_once_and_imported(self):
        self.czds.zones = {'com': gzip.compress(zone_text('com', ['alpha', 'beta'])),
                           'net': gzip.compress(zone_text('net', ['gamma']))}
        self.czds.approved = {'com', 'net'}
        status, out, err = self.fetch(day='2026-12-13')
        self.assertEqual(status, 0, err)
        self.assertIn('com 2026-12-13: 2 names', out)
        self.assertIn('net 2026-12-13: 1 names', out)
        self.assertNotIn(PASSWORD, out + err)
        # The next day: one name more; what changed is kept as a day.
        self.czds.zones['com'] = gzip.compress(zone_text('com', ['alpha', 'beta', 'paypa1']))
        status, out, err = self.fetch()
        self.assertEqual(status, 0, err)
        self.assertIn('com 2026-12-14: 3 names, 1 added and 0 removed since 2026-12-13', out)
        exported = subprocess.run(
            [PROGRAM, 'export', '--folder', self.folder, '--last', '1', '--query', 'zone:added',
             '--format', 'txt'], capture_output=True, text=True, timeout=60)
        self.assertEqual(exported.stdout, 'paypa1.com\n', exported.stderr)
        # The same day again: nothing downloaded twice.
        before = len(self.downloads())
        status, out, err = self.fetch()
        self.assertEqual(status, 0, err)
        self.assertEqual(len(self.downloads()), before)
        self.assertIn('fetched and kept already', err)
        self.assertFalse([f for f in os.listdir(os.path.join(self.folder, 'zones', 'com'))
                          if f.endswith('.gz') or '.part' in f or '.run' in f])

    def test_refusals_are_told_and_nothing_is_kept_of_them(self):
        self.czds.zones = {'com': gzip.compress(zone_text('com', ['alpha'])),
                           'org': gzip.compress(zone_text('org', ['beta']))}
        self.czds.approved = {'com'}
        # A wrong password: said, never shown.
        self.write_settings('wrong password')
        status, out, err = self.fetch('--tld', 'com')
        self.assertEqual(status, 1)
        self.assertIn('refused the user name or password', err)
        self.assertNotIn('wrong password', out + err)
        # A settings file others may read is not used for the password.
        self.write_settings(PASSWORD, 0o644)
        status, out, err = self.fetch('--tld', 'com')
        self.assertEqual(status, 2)
        self.assertIn('chmod 600', err)
        self.write_settings(PASSWORD)
        # A TLD the account may not download.
        status, out, err = self.fetch('--tld', 'org')
        self.assertEqual(status, 1)
        self.assertIn('org: the account may not download this zone', err)
        self.assertFalse(os.path.exists(os.path.join(self.folder, 'zones', 'org',
                                                     '2026-12-14.zset')))

    def test_an_expired_token_is_renewed_and_a_cut_download_read_again(self):
        self.czds.zones = {'com': gzip.compress(zone_text('com', ['n%d' % i
                                                                  for i in range(20000)]))}
        self.czds.approved = {'com'}
        self.czds.expire_after_links = True
        self.czds.cut_downloads = 1
        status, out, err = self.fetch('--tld', 'com')
        self.assertEqual(status, 0, err)
        self.assertIn('com 2026-12-14: 20,000 names', out)
        self.assertEqual(self.czds.issued, 2, 'a second token after the first expired')
        self.assertGreaterEqual(len(self.downloads()), 2)

    def test_a_zone_failing_its_check_is_downloaded_again_next_time(self):
        whole = gzip.compress(zone_text('com', ['alpha', 'beta']))
        broken = bytearray(whole)
        broken[-6] ^= 0x55  # the CRC of the gzip trailer
        self.czds.zones = {'com': bytes(broken)}
        self.czds.approved = {'com'}
        status, out, err = self.fetch('--tld', 'com')
        self.assertEqual(status, 1, err)
        self.assertIn('cut short or corrupt', err)
        self.czds.zones = {'com': whole}
        status, out, err = self.fetch('--tld', 'com')
        self.assertEqual(status, 0, err)
        self.assertIn('com 2026-12-14: 2 names', out)
        self.assertEqual(len(self.downloads()), 2)

    def test_a_zone_always_cut_off_keeps_nothing(self):
        self.czds.zones = {'com': gzip.compress(zone_text('com', ['n%d' % i
                                                                  for i in range(20000)]))}
        self.czds.approved = {'com'}
        self.czds.cut_downloads = 100
        status, out, err = self.fetch('--tld', 'com')
        self.assertEqual(status, 1, err)
        self.assertIn('com 2026-12-14:', err)
        kept = os.path.join(self.folder, 'zones', 'com')
        self.assertFalse(os.path.isdir(kept) and [f for f in os.listdir(kept)
                                                  if f.endswith('.zset')])


    def test_the_token_goes_to_the_services_hosts_only(self):
        self.czds.zones = {'com': gzip.compress(zone_text('com', ['alpha'])),
                           'net': gzip.compress(zone_text('net', ['beta']))}
        self.czds.approved = {'com', 'net'}
        # A link to another host, and one with a blank: named and passed
        # over, the zones on the download host still fetched.
        self.czds.foreign_link = f'{self.address("api")}/czds/downloads/org.zone'
        status, out, err = self.fetch()
        self.assertEqual(status, 0, err)
        self.assertIn('com 2026-12-14: 1 names', out)
        self.assertIn('net 2026-12-14: 1 names', out)
        self.assertIn("CZDS listed a link that is not its own zone's", err)
        by_role = {role: [a for a in self.czds.asked if a[2] == role]
                   for role in ('account', 'api', 'download')}
        self.assertEqual([a[:2] for a in by_role['account']], [('POST', '/api/authenticate')])
        self.assertIsNone(by_role['account'][0][3], 'no token is sent to sign in')
        self.assertEqual([a[:2] for a in by_role['api']], [('GET', '/czds/downloads/links')])
        self.assertEqual(sorted(a[1] for a in by_role['download']),
                         ['/czds/downloads/com.zone', '/czds/downloads/net.zone'])
        self.czds.foreign_link = 'http://127.0.0.1:1/czds/downloads/a b.zone'
        shutil.rmtree(self.folder)
        status, out, err = self.fetch('--tld', 'com')
        self.assertEqual(status, 0, err)
        self.assertIn('com 2026-12-14: 1 names', out)
        # A list of links over a mebibyte is read whole; the links passed
        # over are named a few, the rest counted.
        self.czds.foreign_link = [f'http://127.0.0.1:1/czds/downloads/x{i:06}.zone'
                                  for i in range(30000)]
        shutil.rmtree(self.folder)
        status, out, err = self.fetch('--tld', 'com')
        self.assertEqual(status, 0, err)
        self.assertIn('com 2026-12-14: 1 names', out)
        self.assertIn('CZDS listed 29995 more links that are not its own zones', err)
        self.assertLess(len(err.splitlines()), 20)

    def test_a_zone_not_yet_published_is_not_kept_and_taken_when_it_is(self):
        self.czds.approved = {'com'}
        self.czds.zones = {'com': gzip.compress(zone_text('com', ['alpha']))}
        self.czds.modified = {'com': ['Sun, 13 Dec 2026 05:10:00 GMT']}
        status, out, err = self.fetch('--tld', 'com', day='2026-12-13')
        self.assertEqual(status, 0, err)
        # The next day CZDS still serves yesterday's zone: nothing kept.
        self.czds.zones = {'com': gzip.compress(zone_text('com', ['alpha', 'beta']))}
        status, out, err = self.fetch('--tld', 'com')
        self.assertEqual(status, 1, err)
        self.assertIn('CZDS has not yet published the day\'s zone', err)
        self.assertIn('nothing of it is kept', err)
        self.assertFalse(os.path.exists(os.path.join(self.folder, 'zones', 'com',
                                                     '2026-12-14.zset')))
        # Published while the run waits: the same run takes it.
        self.czds.modified = {'com': ['Sun, 13 Dec 2026 05:10:00 GMT',
                                      'Mon, 14 Dec 2026 05:20:00 GMT']}
        status, out, err = self.fetch('--tld', 'com')
        self.assertEqual(status, 0, err)
        self.assertIn('asked again in', err)
        self.assertIn('com 2026-12-14: 2 names, 1 added and 0 removed since 2026-12-13', out)
        # An older one than the day is no more the day's.
        self.czds.modified = {'com': ['Fri, 11 Dec 2026 05:10:00 GMT']}
        status, out, err = self.fetch('--tld', 'com', day='2026-12-15')
        self.assertEqual(status, 1, err)
        self.assertIn('not yet published', err)
        # Nor is the one the day before was kept from, however late it came.
        self.czds.modified = {'com': ['Wed, 16 Dec 2026 01:00:00 GMT']}
        status, out, err = self.fetch('--tld', 'com', day='2026-12-15')
        self.assertEqual(status, 0, err)
        status, out, err = self.fetch('--tld', 'com', day='2026-12-16')
        self.assertEqual(status, 1, err)
        self.assertIn('not yet published', err)

    def test_give_up_bounds_a_dripping_server_and_server_errors_are_asked_again(self):
        self.czds.approved = {'com'}
        self.czds.zones = {'com': gzip.compress(zone_text('com', ['n%d' % i
                                                                  for i in range(2000)]))}
        for dripping in ('drip_sign_in', 'drip'):
            with self.subTest(dripping):
                setattr(self.czds, dripping, True)
                started = time.monotonic()
                status, out, err = self.fetch('--tld', 'com', give_up='3')
                self.assertLess(time.monotonic() - started, 30)
                self.assertEqual(status, 3, err)
                self.assertIn('slower than any server that is answering', err)
                setattr(self.czds, dripping, False)
        # A 503 with a body and a 500 are asked again, as the docs say.
        self.czds.failures = [503, 500]
        status, out, err = self.fetch('--tld', 'com', give_up='10')
        self.assertEqual(status, 0, err)
        self.assertIn('com 2026-12-14: 2,000 names', out)
        # A 429 that asks for longer than the give-up time ends the fetch at
        # once, naming the wait it asked for.
        shutil.rmtree(self.folder)
        self.czds.failures = [(429, '3600')]
        started = time.monotonic()
        status, out, err = self.fetch('--tld', 'com', give_up='10')
        self.assertLess(time.monotonic() - started, 10)
        self.assertEqual(status, 3, err)
        self.assertIn('429 (Retry-After: 3600)', err)

    def test_a_failed_sign_in_lists_every_tld_in_the_summary(self):
        self.write_settings('wrong password')
        summary = os.path.join(self.dir.name, 'summary.json')
        with open(self.settings, 'a') as out:
            out.write(f'[DateWindow]\nHost=127.0.0.1\n[Listing]\nHost=127.0.0.1\n'
                      f'[Service]\nPort=1\n')
        done = subprocess.run(
            [PROGRAM, 'run', '--zones', '--folder', self.folder, '--settings', self.settings,
             '--give-up-after', '1', '--summary-json', summary, '--quiet'],
            capture_output=True, text=True, timeout=120)
        with open(summary) as read:
            zones = json.load(read)['zones']
        self.assertEqual([(z['tld'], z['kept']) for z in zones], [('com', False), ('net', False)],
                         done.stderr)
        for zone in zones:
            self.assertIn('refused the user name or password', zone['failure'])

if __name__ == '__main__':
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)

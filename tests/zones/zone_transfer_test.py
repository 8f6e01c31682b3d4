#!/usr/bin/env python3
"""tarnwick-harvest zone fetch by zone transfer (AXFR) from a real
authoritative server, NSD, started here on 127.0.0.1: a zone open to
transfer, one that needs a TSIG key (given, missing, wrong), and a server
of our own that breaks the transfer off midway.

Usage: zone_transfer_test.py TARNWICK_HARVEST
"""
import base64
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'desk'))
import pg_cluster  # noqa: E402

PROGRAM = None
SECRET = base64.b64encode(b'tarnwick transfer key, 32 bytes!').decode()


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def zone_text(tld, labels):
    lines = [f'$ORIGIN {tld}.', '$TTL 3600',
             f'@ IN SOA ns.nic.{tld}. hostmaster.nic.{tld}. ( 2026121401 1800 900 604800 86400 )',
             f'@ IN NS ns.nic.{tld}.', f'ns.nic IN A 192.0.2.53']
    for label in labels:
        lines.append(f'{label} IN NS ns1.host.net.')
        lines.append(f'{label} IN NS ns2.host.net.')
    return '\n'.join(lines) + '\n'


@unittest.skipUnless(shutil.which('nsd') or os.path.exists('/usr/sbin/nsd'),
                     'NSD is not installed (scripts/setup installs it)')
class ZoneTransferTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.port = free_port()
        d = cls.dir.name
        with open(os.path.join(d, 'se.zone'), 'w') as out:
            out.write(zone_text('se', ['alfa', 'bravo', 'paypa1'] +
                                ['n%d' % i for i in range(3000)]))
        with open(os.path.join(d, 'nu.zone'), 'w') as out:
            out.write(zone_text('nu', ['kilo', 'lima']))
        conf = os.path.join(d, 'nsd.conf')
        with open(conf, 'w') as out:
            out.write(f'''server:
  ip-address: 127.0.0.1
  port: {cls.port}
  username: ""
  chroot: ""
  zonesdir: "{d}"
  database: ""
  zonelistfile: "{d}/zone.list"
  xfrdfile: "{d}/xfrd.state"
  xfrdir: "{d}"
  pidfile: "{d}/nsd.pid"
  logfile: "{d}/nsd.log"
  verbosity: 2
remote-control:
  control-enable: no
key:
  name: "tarnwick-key"
  algorithm: hmac-sha256
  secret: "{SECRET}"
zone:
  name: "se"
  zonefile: "se.zone"
  provide-xfr: 127.0.0.1 NOKEY
zone:
  name: "nu"
  zonefile: "nu.zone"
  provide-xfr: 127.0.0.1 tarnwick-key
''')
        nsd = shutil.which('nsd') or '/usr/sbin/nsd'
        cls.nsd = subprocess.Popen([nsd, '-d', '-c', conf], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                socket.create_connection(('127.0.0.1', cls.port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        else:
            cls.nsd.kill()
            raise RuntimeError('NSD did not start: ' + cls.nsd.stdout.read().decode())

    @classmethod
    def tearDownClass(cls):
        cls.nsd.terminate()
        cls.nsd.wait(10)
        cls.dir.cleanup()

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.folder = os.path.join(self.work.name, 'program')
        self.settings = os.path.join(self.work.name, 'tarnwick.conf')

    def tearDown(self):
        self.work.cleanup()

    def fetch(self, tld, transfer, keys='', day='2026-12-14'):
        with open(self.settings, 'w') as out:
            out.write(f'[Zones]\nTransfers={transfer}\nTsigKeys={keys}\n')
        os.chmod(self.settings, 0o600)
        done = subprocess.run(
            [PROGRAM, 'zone', 'fetch', '--tld', tld, '--folder', self.folder, '--day', day,
             '--settings', self.settings], capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout, done.stderr

    def kept(self, tld):
        folder = os.path.join(self.folder, 'zones', tld)
        return sorted(f for f in os.listdir(folder) if f.endswith('.zset')) if os.path.isdir(folder) else []

    def test_an_open_zone_is_transferred_whole(self):
        status, out, err = self.fetch('se', f'se@127.0.0.1:{self.port}')
        self.assertEqual(status, 0, err)
        self.assertIn('se 2026-12-14: 3,003 names', out)
        self.assertEqual(self.kept('se'), ['2026-12-14.zset'])

    def test_a_zone_that_needs_a_key_is_transferred_with_it_only(self):
        status, out, err = self.fetch('nu', f'nu@127.0.0.1:{self.port}/tarnwick-key',
                                      f'tarnwick-key:hmac-sha256:{SECRET}')
        self.assertEqual(status, 0, err)
        self.assertIn('nu 2026-12-14: 2 names', out)
        self.assertNotIn(SECRET, out + err)
        for transfer, keys in ((f'nu@127.0.0.1:{self.port}', ''),
                               (f'nu@127.0.0.1:{self.port}/tarnwick-key',
                                'tarnwick-key:hmac-sha256:' +
                                base64.b64encode(b'another key of thirty-two bytes!').decode())):
            shutil.rmtree(self.folder, ignore_errors=True)
            status, out, err = self.fetch('nu', transfer, keys)
            self.assertEqual(status, 1, err)
            self.assertIn('nothing of it is kept', err)
            self.assertRegex(err, 'answered (NOTAUTH|REFUSED)')
            self.assertEqual(self.kept('nu'), [])

    def test_the_daily_run_fetches_the_zones_and_counts_them(self):
        # The listing's services cannot be reached: the run gives up on them,
        # and still keeps the day's zones, counted in its summary.
        with open(self.settings, 'w') as out:
            out.write(f'[DateWindow]\nHost=127.0.0.1\n[Listing]\nHost=127.0.0.1\n'
                      f'[Service]\nPort={free_port()}\n'
                      f'[Zones]\nTlds=se\nTransfers=se@127.0.0.1:{self.port}\n')
        os.chmod(self.settings, 0o600)
        summary = os.path.join(self.work.name, 'summary.json')
        done = subprocess.run(
            [PROGRAM, 'run', '--zones', '--folder', self.folder, '--settings', self.settings,
             '--give-up-after', '1', '--summary-json', summary, '--quiet'],
            capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 3, done.stderr)
        import json
        with open(summary) as read:
            zones = json.load(read)['zones']
        self.assertEqual(len(zones), 1, zones)
        self.assertEqual((zones[0]['tld'], zones[0]['kept'], zones[0]['names']),
                         ('se', True, 3003))

    def test_the_news_goes_to_the_webhook_and_a_failing_one_fails_nothing(self):
        import datetime
        import http.server
        import json
        # Yesterday's zone lacked paypa1: today it is among the names gained.
        yesterday = (datetime.date.today() - datetime.timedelta(days=1)).isoformat()
        before = os.path.join(self.work.name, 'se-yesterday.zone')
        with open(before, 'w') as out:
            out.write(zone_text('se', ['alfa', 'bravo'] + ['n%d' % i for i in range(3000)]))
        subprocess.run([PROGRAM, 'zone', 'import', before, '--tld', 'se', '--day', yesterday,
                        '--folder', self.folder], check=True, capture_output=True, timeout=60)
        received = []
        answers = []

        class Receiver(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_POST(self):
                body = self.rfile.read(int(self.headers['Content-Length']))
                received.append((self.path, self.headers['Content-Type'], json.loads(body)))
                status = answers.pop(0) if answers else 200
                self.send_response(status)
                self.send_header('Content-Length', '0')
                self.end_headers()

        receiver = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Receiver)
        threading.Thread(target=receiver.serve_forever, daemon=True).start()

        def run_with(fails, more=(), environment=None):
            received.clear()
            answers[:] = [500] * fails
            shutil.rmtree(os.path.join(self.folder, 'zones', 'se'), ignore_errors=True)
            subprocess.run([PROGRAM, 'zone', 'import', before, '--tld', 'se', '--day', yesterday,
                            '--folder', self.folder], check=True, capture_output=True,
                           timeout=60)
            with open(self.settings, 'w') as out:
                out.write(f'[DateWindow]\nHost=127.0.0.1\n[Listing]\nHost=127.0.0.1\n'
                          f'[Service]\nPort={free_port()}\n[Watch]\nTerms=paypal\n'
                          f'[Notify]\nWebhook=http://127.0.0.1:{receiver.server_port}/hooks/t\n'
                          f'DeskAddress=https://desk.example.org/\n'
                          f'[Zones]\nTlds=se\nTransfers=se@127.0.0.1:{self.port}\n')
            os.chmod(self.settings, 0o600)
            summary = os.path.join(self.work.name, 'summary.json')
            done = subprocess.run(
                [PROGRAM, 'run', '--zones', '--folder', self.folder, '--settings',
                 self.settings, '--give-up-after', '1', '--summary-json', summary, '--quiet',
                 *more], capture_output=True, text=True, timeout=120, env=environment)
            with open(summary) as read:
                return done, json.load(read)

        try:
            done, summary = run_with(fails=1)
            self.assertEqual(done.returncode, 3, done.stderr)
            self.assertEqual(summary['webhook'], {'posted': True, 'attempts': 2, 'failure': ''})
            self.assertEqual(len(received), 2)
            path, kind, body = received[-1]
            self.assertEqual((path, kind), ('/hooks/t', 'application/json'))
            self.assertIn('1 look-alikes among the names the zones gained: paypa1.se '
                          '(paypal, lookalike)', body['text'])
            self.assertIn('The desk: https://desk.example.org/', body['text'])
            # A webhook that keeps failing is named, and changes nothing else.
            done, summary = run_with(fails=10)
            self.assertEqual(done.returncode, 3, done.stderr)
            self.assertEqual(summary['webhook']['posted'], False)
            self.assertEqual(summary['webhook']['attempts'], 3)
            self.assertIn('the webhook failed after 3 attempts', done.stderr)
            self.assertEqual(summary['zones'][0]['added'], 1)
            # A run that archives its days archives the zones' changes too.
            if pg_cluster.available():
                cluster = pg_cluster.Cluster()
                try:
                    done, summary = run_with(fails=0, more=['--archive', '--db',
                                                            cluster.connection()],
                                             environment=cluster.environment())
                    self.assertEqual(done.returncode, 3, done.stderr)
                    self.assertEqual(cluster.value(
                        'archive', 'SELECT string_agg(name || day, \',\') FROM '
                        'tarnwick_zone_added'), 'paypa1.se' + datetime.date.today().isoformat())
                finally:
                    cluster.close()
        finally:
            receiver.shutdown()
            receiver.server_close()

    def test_a_transfer_broken_off_midway_keeps_nothing(self):
        port = free_port()
        server = socket.socket()
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(('127.0.0.1', port))
        server.listen(1)

        def name(text):
            return b''.join(bytes([len(p)]) + p.encode() for p in text.split('.') if p) + b'\0'

        def answer():
            peer, _ = server.accept()
            length = struct.unpack('!H', peer.recv(2))[0]
            query = b''
            while len(query) < length:
                query += peer.recv(length - len(query))
            ident = query[:2]
            soa = (name('se') + struct.pack('!HHIH', 6, 1, 3600, 0))
            soa_rdata = name('ns.nic.se') + name('h.nic.se') + struct.pack('!IIIII', 1, 2, 3, 4, 5)
            soa = soa[:-2] + struct.pack('!H', len(soa_rdata)) + soa_rdata
            records = [soa]
            for i in range(50):
                rdata = name('ns1.host.net')
                records.append(name(f'x{i}.se') + struct.pack('!HHIH', 2, 1, 3600, len(rdata))
                               + rdata)
            question = query[12:]
            message = (ident + struct.pack('!HHHHH', 0x8400, 1, len(records), 0, 0) +
                       question + b''.join(records))
            peer.sendall(struct.pack('!H', len(message)) + message)
            time.sleep(0.2)
            peer.close()  # no closing SOA

        threading.Thread(target=answer, daemon=True).start()
        status, out, err = self.fetch('se', f'se@127.0.0.1:{port}')
        server.close()
        self.assertEqual(status, 1, err)
        self.assertIn('is not whole', err)
        self.assertIn('nothing of it is kept', err)
        self.assertEqual(self.kept('se'), [])


if __name__ == '__main__':
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)

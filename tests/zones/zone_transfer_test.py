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


def unit_run_options():
    """The run's options as the daily unit gives them."""
    unit = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'docs',
                        'systemd', 'tarnwick-harvest.service')
    with open(unit) as read:
        line = next(each for each in read if each.startswith('ExecStart='))
    return line.split()[1:]


def wire_name(text):
    return b''.join(bytes([len(p)]) + p.encode() for p in text.split('.') if p) + b'\0'


def skip_name(data, at):
    while data[at]:
        if data[at] & 0xC0 == 0xC0:
            return at + 2
        at += data[at] + 1
    return at + 1


class HostileTransfer:
    """An AXFR server of the test's own for answers NSD would not send:
    unsigned, signed with another secret, signed only at first, empty,
    incremental, another zone's, or never closed. Signs as RFC 8945 §5.3
    says (HMAC-SHA256; the first message over the request's MAC and all
    variables, each later one over the MAC before it and the timers)."""

    def __init__(self, tld_asked, labels, sign=None, sign_only_first=False, zone=None,
                 closing_serial=None, no_end=False):
        import hashlib
        import hmac
        self.hmac, self.hashlib = hmac, hashlib
        self.zone = zone or tld_asked
        self.labels, self.key = labels, sign
        self.sign_only_first, self.closing_serial, self.no_end = (sign_only_first,
                                                                  closing_serial, no_end)
        self.listener = socket.socket()
        self.listener.bind(('127.0.0.1', 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.peers = []
        threading.Thread(target=self.serve, daemon=True).start()

    def close(self):
        for peer in self.peers:
            peer.close()
        self.listener.close()

    def record(self, owner, rtype, rdata):
        return wire_name(owner) + struct.pack('!HHIH', rtype, 1, 3600, len(rdata)) + rdata

    def soa(self, serial):
        z = self.zone
        return self.record(z, 6, wire_name(f'ns.nic.{z}') + wire_name(f'h.nic.{z}') +
                           struct.pack('!IIIII', serial, 2, 3, 4, 5))

    def mac(self, data):
        return self.hmac.new(self.key, data, self.hashlib.sha256).digest()

    def serve(self):
        try:
            peer, _ = self.listener.accept()
        except OSError:
            return
        self.peers.append(peer)
        length = struct.unpack('!H', peer.recv(2))[0]
        query = b''
        while len(query) < length:
            query += peer.recv(length - len(query))
        ident = query[:2]
        end = skip_name(query, 12) + 4
        question = query[12:end]
        # The request's TSIG: its key name, and the MAC the answer chains on.
        at = skip_name(query, end)
        key_name = query[end:at]
        at += 10  # type, class, TTL, RDLENGTH
        algorithm_end = skip_name(query, at)
        algorithm = query[at:algorithm_end]
        size = struct.unpack('!H', query[algorithm_end + 8:algorithm_end + 10])[0]
        request_mac = query[algorithm_end + 10:algorithm_end + 10 + size]
        records = [self.soa(1)]
        rdata = wire_name('ns1.host.net')
        records += [self.record(f'{label}.{self.zone}', 2, rdata) for label in self.labels]
        if not self.no_end:
            records.append(self.soa(self.closing_serial or 1))
        chunks = [records[i:i + 100] for i in range(0, len(records), 100)]
        previous = request_mac
        for number, chunk in enumerate(chunks):
            message = (ident + struct.pack('!HHHHH', 0x8400, 1, len(chunk), 0, 0) + question +
                       b''.join(chunk))
            signed = self.key and (number == 0 or not self.sign_only_first)
            if signed:
                now = struct.pack('!Q', int(time.time()))[2:] + struct.pack('!H', 300)
                if number == 0:
                    variables = (key_name + struct.pack('!HI', 255, 0) + algorithm + now +
                                 struct.pack('!HH', 0, 0))
                else:
                    variables = now
                mac = self.mac(struct.pack('!H', len(previous)) + previous + message + variables)
                previous = mac
                tsig = (algorithm + now + struct.pack('!H', len(mac)) + mac + ident +
                        struct.pack('!HH', 0, 0))
                message = (message[:10] + struct.pack('!H', 1) + message[12:] + key_name +
                           struct.pack('!HHIH', 250, 255, 0, len(tsig)) + tsig)
            peer.sendall(struct.pack('!H', len(message)) + message)
        if self.no_end:
            time.sleep(60)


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

    def write_settings(self, text):
        """The settings file, its owner's alone (it may hold secrets)."""
        with open(self.settings, 'w') as out:
            out.write(text)
        os.chmod(self.settings, 0o600)

    def fetch(self, tld, transfer, keys='', day='2026-12-14', give_up='600'):
        self.write_settings(f'[Zones]\nTransfers={transfer}\nTsigKeys={keys}\n')
        done = subprocess.run(
            [PROGRAM, 'zone', 'fetch', '--tld', tld, '--folder', self.folder, '--day', day,
             '--settings', self.settings, '--give-up-after', give_up], capture_output=True,
            text=True, timeout=120)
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
            self.assertRegex(err, r'refused the key \(NOTAUTH\)|answered REFUSED')
            self.assertEqual(self.kept('nu'), [])

    def test_czds_out_of_reach_leaves_the_transfers_to_go_on(self):
        self.write_settings(f'[Zones]\nTlds=com, se\nUser=u@example.org\nPassword=p\n'
                            f'AuthAddress=http://127.0.0.1:{free_port()}\n'
                            f'Transfers=se@127.0.0.1:{self.port}\n')
        done = subprocess.run(
            [PROGRAM, 'zone', 'fetch', '--folder', self.folder, '--day', '2026-12-14',
             '--settings', self.settings, '--give-up-after', '2'], capture_output=True,
            text=True, timeout=120)
        self.assertEqual(done.returncode, 3, done.stderr)
        self.assertIn('se 2026-12-14: 3,003 names', done.stdout)
        self.assertIn("CZDS's sign-in", done.stderr)
        self.assertEqual(self.kept('se'), ['2026-12-14.zset'])

    def test_the_daily_run_fetches_the_zones_and_counts_them(self):
        # The listing's services cannot be reached: the run gives up on them,
        # and still keeps the day's zones, counted in its summary.
        self.write_settings(f'[DateWindow]\nHost=127.0.0.1\n[Listing]\nHost=127.0.0.1\n'
                            f'[Service]\nPort={free_port()}\n'
                            f'[Zones]\nTlds=se\nTransfers=se@127.0.0.1:{self.port}\n')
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
            self.write_settings(f'[DateWindow]\nHost=127.0.0.1\n[Listing]\nHost=127.0.0.1\n'
                                f'[Service]\nPort={free_port()}\n[Watch]\nTerms=paypal\n'
                                f'[Notify]\nWebhook=http://127.0.0.1:{receiver.server_port}/hooks/t\n'
                                f'DeskAddress=https://desk.example.org/\n'
                                f'[Zones]\nTlds=se\nTransfers=se@127.0.0.1:{self.port}\n')
            summary = os.path.join(self.work.name, 'summary.json')
            # The daily unit's own options (but a shorter give-up time: the
            # listing's services are not there).
            options = unit_run_options()
            options[options.index('--give-up-after') + 1] = '1'
            done = subprocess.run(
                [PROGRAM, *options, '--folder', self.folder, '--settings',
                 self.settings, '--summary-json', summary, *more], capture_output=True,
                text=True, timeout=120, env=environment)
            with open(summary) as read:
                return done, json.load(read)

        try:
            done, summary = run_with(fails=1)
            self.assertEqual(done.returncode, 3, done.stderr)
            self.assertEqual(summary['webhook'], {'posted': True, 'attempts': 2, 'failure': ''})
            self.assertEqual(len(received), 2)
            path, kind, body = received[-1]
            self.assertEqual((path, kind), ('/hooks/t', 'application/json'))
            self.assertIn('1 look-alikes among the names the zones gained:\n'
                          '- paypa1[.]se (paypal, lookalike)', body['text'])
            self.assertIn('Zones: se +1 -0', body['text'])
            self.assertIn('The desk: https://desk.example.org/', body['text'])
            # The webhook's address is a secret: never printed, and not used
            # from a settings file others may read.
            shown = subprocess.run([PROGRAM, 'settings', '--settings', self.settings],
                                   capture_output=True, text=True, timeout=60)
            self.assertIn('Notify/Webhook = (set, not shown)', shown.stdout)
            self.assertNotIn('/hooks/t', shown.stdout + shown.stderr)
            os.chmod(self.settings, 0o644)
            options = unit_run_options()
            options[options.index('--give-up-after') + 1] = '1'
            refused = subprocess.run([PROGRAM, *options, '--folder', self.folder, '--settings',
                                      self.settings], capture_output=True, text=True,
                                     timeout=60)
            self.assertEqual(refused.returncode, 2, refused.stderr)
            self.assertIn('holds Notify/Webhook and others may read it', refused.stderr)
            self.assertNotIn('/hooks/t', refused.stderr)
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


    def test_answers_a_real_server_would_not_send_keep_nothing(self):
        key = base64.b64decode(SECRET)
        labels = ['n%d' % i for i in range(300)]
        cases = [
            # (what, how the server answers, the zone asked, what is said)
            ('a server that ignores the key', dict(sign=None), 'nu',
             'message 1 is not signed with tarnwick-key'),
            ('a server that signs with another secret', dict(sign=b'another secret, 32 bytes long!!'),
             'nu', "the signature of message 1 is not tarnwick-key's"),
            ('a server that signs only the first message', dict(sign=key, sign_only_first=True),
             'nu', 'message 2 is not signed with tarnwick-key'),
            ('a transfer of SOA, SOA', dict(sign=key, labels=[]), 'nu', None),
            ('an incremental answer', dict(sign=key, closing_serial=7), 'nu',
             "its closing SOA's serial is not its opening one's"),
            ('another zone', dict(sign=key, zone='se'), 'nu',
             'it does not begin with the SOA of nu'),
            ('no closing SOA, the connection kept open', dict(sign=key, no_end=True), 'nu',
             'it did not end within the give-up time'),
        ]
        # The day before was whole: an empty answer must not read as every
        # name removed.
        before = os.path.join(self.work.name, 'nu-before.zone')
        with open(before, 'w') as out:
            out.write(zone_text('nu', labels))
        for what, how, tld, said in cases:
            with self.subTest(what):
                shutil.rmtree(self.folder, ignore_errors=True)
                subprocess.run([PROGRAM, 'zone', 'import', before, '--tld', 'nu', '--day',
                                '2026-12-13', '--folder', self.folder], check=True,
                               capture_output=True, timeout=60)
                server = HostileTransfer(tld_asked=tld, **{'labels': labels, **how})
                try:
                    started = time.monotonic()
                    status, out, err = self.fetch(
                        'nu', f'nu@127.0.0.1:{server.port}/tarnwick-key',
                        f'tarnwick-key:hmac-sha256:{SECRET}', give_up='3')
                    self.assertLess(time.monotonic() - started, 30)
                finally:
                    server.close()
                self.assertEqual(status, 1, err)
                if said:
                    self.assertNotIn('transferred from', err)
                    self.assertIn(said, err)
                    self.assertIn('nothing of it is kept', err)
                else:
                    self.assertIn('held back as suspect', err)
                self.assertEqual(self.kept('nu'), ['2026-12-13.zset'])
        # Signed as RFC 8945 says, every message: kept.
        server = HostileTransfer(tld_asked='nu', labels=labels + ['fresh'], sign=key)
        try:
            status, out, err = self.fetch('nu', f'nu@127.0.0.1:{server.port}/tarnwick-key',
                                          f'tarnwick-key:hmac-sha256:{SECRET}')
        finally:
            server.close()
        self.assertEqual(status, 0, err)
        self.assertIn('1 added and 0 removed since 2026-12-13', out)
        self.assertIn('signed with tarnwick-key', err)

if __name__ == '__main__':
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)

#!/usr/bin/env python3
"""A zone day is kept whole or not at all, and only from a zone that proves
itself: tarnwick-harvest zone import run as real processes, raced against
each other, killed midway, and given answers that are not the TLD's zone
(empty, another zone's, cut short).

Usage: zone_day_test.py TARNWICK_HARVEST
"""
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = None


def zone_text(tld, labels, serial=1, origin_soa=None):
    lines = [f'{origin_soa or tld}.\t900\tin\tsoa\ta.nic.{tld}. h.nic.{tld}. {serial} 2 3 4 5']
    for label in labels:
        lines.append(f'{label}.{tld}.\t172800\tin\tns\tns1.host.net.')
    return '\n'.join(lines) + '\n'


class ZoneDayTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.folder = os.path.join(self.dir.name, 'program')

    def tearDown(self):
        self.dir.cleanup()

    def write(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, 'w') as out:
            out.write(text)
        return path

    def start(self, path, tld, day, *more):
        return subprocess.Popen(
            [PROGRAM, 'zone', 'import', path, '--tld', tld, '--day', day, '--folder',
             self.folder, *more], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True)

    def imported(self, path, tld, day, *more):
        done = self.start(path, tld, day, *more)
        out, err = done.communicate(timeout=120)
        return done.returncode, out, err

    def listed(self, day, kind):
        path = os.path.join(self.folder, 'domain', 'db', f'Z-{day}-{kind}.mdb')
        if not os.path.exists(path):
            return None
        with sqlite3.connect(path) as db:
            return sorted(row[0] for row in db.execute('SELECT DomainName FROM Domains'))

    def files(self, tld):
        folder = os.path.join(self.folder, 'zones', tld)
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def test_imports_at_once_keep_each_day_whole(self):
        labels = [f'n{i}' for i in range(20000)]
        for tld in ('com', 'net'):
            day1 = self.write(f'{tld}1.zone', zone_text(tld, labels))
            self.assertEqual(self.imported(day1, tld, '2026-12-13')[0], 0)
        todays = {tld: self.write(f'{tld}2.zone', zone_text(tld, labels[50:] + ['fresh']))
                  for tld in ('com', 'net')}
        for _ in range(3):
            running = [self.start(todays[tld], tld, '2026-12-14')
                       for tld in ('com', 'net', 'com', 'net')]
            for each in running:
                out, err = each.communicate(timeout=120)
                self.assertEqual(each.returncode, 0, err)
            for tld in ('com', 'net'):
                self.assertEqual([n for n in self.listed('2026-12-14', 'added')
                                  if n.endswith('.' + tld)], ['fresh.' + tld])
                self.assertEqual(len([n for n in self.listed('2026-12-14', 'removed')
                                      if n.endswith('.' + tld)]), 50)
                self.assertEqual(self.files(tld), ['2026-12-13.info', '2026-12-13.zset',
                                                   '2026-12-14.info', '2026-12-14.zset'])

    def test_an_import_killed_midway_leaves_no_day_and_is_done_again(self):
        labels = [f'n{i}' for i in range(1000)]
        day1 = self.write('1.zone', zone_text('com', labels))
        self.assertEqual(self.imported(day1, 'com', '2026-12-13')[0], 0)
        # Killed while the zone comes in, out of order (runs on disk).
        running = self.start('-', 'com', '2026-12-14')
        running.stdin.write(zone_text('com', [f'z{i}' for i in range(200000, 0, -1)]))
        running.stdin.flush()
        time.sleep(0.5)
        running.send_signal(signal.SIGKILL)
        running.wait(30)
        for stream in (running.stdin, running.stdout, running.stderr):
            stream.close()
        self.assertNotIn('2026-12-14.zset', self.files('com'))
        # A zone larger than memory is sorted in runs on disk: a killed
        # import leaves them (one is made here, as such a zone would).
        with open(os.path.join(self.folder, 'zones', 'com', '2026-12-14.zset.part.run1'),
                  'wb') as run:
            run.write(b'\0' * 4096)
        # The next import finds no day kept, does it whole, and clears what
        # the killed one left.
        day2 = self.write('2.zone', zone_text('com', labels[1:] + ['fresh']))
        status, out, err = self.imported(day2, 'com', '2026-12-14')
        self.assertEqual(status, 0, err)
        self.assertEqual(self.files('com'), ['2026-12-13.info', '2026-12-13.zset',
                                             '2026-12-14.info', '2026-12-14.zset'])
        self.assertEqual(self.listed('2026-12-14', 'added'), ['fresh.com'])
        self.assertEqual(self.listed('2026-12-14', 'removed'), ['n0.com'])

    def test_an_import_starved_of_disk_keeps_no_day_and_is_done_again(self):
        import resource

        def starved():
            # No file may grow past 200 KB: the day's set fits, its lists
            # do not, as on a disk that fills midway.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (200 * 1024, 200 * 1024))

        day1 = self.write('1.zone', zone_text('com', [f'old{i}' for i in range(10000)]))
        self.assertEqual(self.imported(day1, 'com', '2026-12-13')[0], 0)
        day2 = self.write('2.zone', zone_text('com', [f'new{i}' for i in range(10000)]))
        done = subprocess.run(
            [PROGRAM, 'zone', 'import', day2, '--tld', 'com', '--day', '2026-12-14', '--folder',
             self.folder, '--accept-shrink'], capture_output=True, text=True, timeout=120,
            preexec_fn=starved)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn('nothing of the zone is kept', done.stderr)
        self.assertNotIn('2026-12-14.zset', self.files('com'))
        status, out, err = self.imported(day2, 'com', '2026-12-14', '--accept-shrink')
        self.assertEqual(status, 0, err)
        self.assertEqual(len(self.listed('2026-12-14', 'added')), 10000)
        self.assertEqual(len(self.listed('2026-12-14', 'removed')), 10000)

    def test_a_tld_under_another_keeps_its_own_changes(self):
        for tld, labels in (('co.uk', ['a', 'b']), ('uk', ['c', 'd']),
                            ('br.com', ['e', 'f']), ('com', ['g', 'h'])):
            first = self.write(f'{tld}1.zone', zone_text(tld, labels))
            self.assertEqual(self.imported(first, tld, '2026-12-13')[0], 0)
        for tld, labels in (('co.uk', ['a', 'new1']), ('uk', ['c', 'new2']),
                            ('br.com', ['e', 'new3']), ('com', ['g', 'new4'])):
            second = self.write(f'{tld}2.zone', zone_text(tld, labels))
            self.assertEqual(self.imported(second, tld, '2026-12-14')[0], 0)
        self.assertEqual(self.listed('2026-12-14', 'added'),
                         ['new1.co.uk', 'new2.uk', 'new3.br.com', 'new4.com'])
        self.assertEqual(self.listed('2026-12-14', 'removed'),
                         ['b.co.uk', 'd.uk', 'f.br.com', 'h.com'])
        # uk again replaces uk's rows only.
        again = self.write('uk3.zone', zone_text('uk', ['c', 'd', 'new2']))
        self.assertEqual(self.imported(again, 'uk', '2026-12-14')[0], 0)
        self.assertEqual(self.listed('2026-12-14', 'removed'), ['b.co.uk', 'f.br.com', 'h.com'])

    def test_an_answer_that_is_not_the_zone_keeps_nothing(self):
        labels = [f'n{i}' for i in range(5000)]
        day1 = self.write('1.zone', zone_text('com', labels, serial=10))
        self.assertEqual(self.imported(day1, 'com', '2026-12-13')[0], 0)
        cases = [
            ('an SOA alone', zone_text('com', []), 'held back as suspect'),
            ('an SOA followed by junk', zone_text('com', []) + 'junk\n' * 100,
             'held back as suspect'),
            ('another zone', zone_text('net', labels), 'has no SOA record for com'),
            ("com's SOA over a net zone", zone_text('net', labels, origin_soa='com'),
             "it is another zone's"),
            ('a plain zone cut short', zone_text('com', labels)[:40000], 'held back as suspect'),
        ]
        for what, text, why in cases:
            with self.subTest(what):
                status, out, err = self.imported(self.write('bad.zone', text), 'com',
                                                 '2026-12-14')
                self.assertEqual(status, 1, err)
                self.assertIn(why, err)
                self.assertNotIn('2026-12-14.zset', self.files('com'))
                self.assertIsNone(self.listed('2026-12-14', 'removed'))
        # A person who knows the registry did let them go accepts it.
        status, out, err = self.imported(self.write('bad.zone', zone_text('com', labels[:10])),
                                         'com', '2026-12-14', '--accept-shrink')
        self.assertEqual(status, 0, err)
        self.assertEqual(len(self.listed('2026-12-14', 'removed')), 4990)

    def test_a_serial_that_went_back_is_told(self):
        labels = [f'n{i}' for i in range(10)]
        for day, serial, told in (('2026-12-13', 2026121300, False),
                                  ('2026-12-14', 2026121200, True),
                                  ('2026-12-15', 2026121500, False)):
            status, out, err = self.imported(
                self.write('z.zone', zone_text('com', labels, serial=serial)), 'com', day)
            self.assertEqual(status, 0, err)
            self.assertEqual('SOA serial of the com zone went back' in err, told, err)

    def test_an_older_day_imported_lets_no_later_day_go(self):
        for day in ('2026-12-13', '2026-12-14'):
            self.assertEqual(self.imported(self.write('z.zone', zone_text('com', ['a'])), 'com',
                                           day)[0], 0)
        self.assertEqual(self.imported(self.write('z.zone', zone_text('com', ['a'])), 'com',
                                       '2026-12-01')[0], 0)
        self.assertIn('2026-12-14.zset', self.files('com'))
        self.assertIn('2026-12-13.zset', self.files('com'))


if __name__ == '__main__':
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)

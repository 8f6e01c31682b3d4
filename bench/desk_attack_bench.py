#!/usr/bin/env python3
"""A signed-in reader's wait while strangers hold the desk's connections.

Usage: desk_attack_bench.py TARNWICK_HARVEST TEMPLATE_DAY_DATABASE

Serves a folder with a day of 300,000 names behind an access token, then
opens 1,000 connections that send a header line every 2 s and never end
their request, and 100 downloads of that day with a 4 KB receive window
that are never read; while they are held open, a signed-in reader asks for
/api/days 200 times, one after another. Prints, one a line:

  desk_reader_under_attack_p95_ms   the reader's answers, 95th percentile
  desk_reader_idle_p95_ms           the same with no one else connected
  desk_threads_under_attack         the desk's threads while attacked
  desk_memory_under_attack_mb       the desk's resident memory while attacked
  desk_memory_after_fate_queries_mb the desk's resident memory after six rounds
                                    of four fate:dropped queries at once over
                                    the day (100,000 fates)
"""
import http.client
import os
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

SLOW = 1000
STALLED = 100


def p95(values):
    values = sorted(values)
    return values[max(0, int(round(0.95 * len(values))) - 1)]


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def proc_status(pid, field):
    with open('/proc/%d/status' % pid) as f:
        return int([l for l in f if l.startswith(field + ':')][0].split()[1])


def reader_ms(port, token, times=200, path='/api/days'):
    ms = []
    for _ in range(times):
        start = time.monotonic()
        c = http.client.HTTPConnection('127.0.0.1', port, timeout=60)
        c.request('GET', path, headers={'Authorization': 'Bearer ' + token})
        r = c.getresponse()
        r.read()
        c.close()
        assert r.status == 200, r.status
        ms.append((time.monotonic() - start) * 1000)
    return ms


def main():
    program, template = sys.argv[1], sys.argv[2]
    root = tempfile.mkdtemp()
    try:
        db = os.path.join(root, 'domain', 'db')
        os.makedirs(db)
        path = os.path.join(db, 'D-2026-12-13.mdb')
        shutil.copy(template, path)
        os.chmod(path, 0o600)
        with sqlite3.connect(path) as c:
            c.executemany('INSERT INTO Domains (DomainName, Expires) VALUES (?, ?)',
                          (('name%07d.com' % i, '2026-12-13') for i in range(300000)))
        # The status store as the status command leaves it: a third of the
        # day's names have dropped.
        with sqlite3.connect(os.path.join(root, 'rdap-status.db')) as c:
            c.executescript(
                'CREATE TABLE answers (name TEXT PRIMARY KEY, checked_at TEXT, server TEXT,'
                ' http_status INTEGER, kind INTEGER, reason TEXT, statuses TEXT,'
                ' registration TEXT, expiration TEXT, last_changed TEXT, deletion TEXT,'
                ' registrar TEXT, registrar_id TEXT, nameservers TEXT, fate TEXT, drop_day TEXT,'
                ' open INTEGER, fate_kind INTEGER, record BLOB, seen_leaving TEXT);'
                'CREATE TABLE changes (name TEXT NOT NULL, checked_at TEXT, fate TEXT,'
                ' statuses TEXT, registrar TEXT);')
            c.executemany("INSERT INTO answers (name, fate, drop_day, fate_kind)"
                          " VALUES (?, 'dropped', '2026-12-13', 4)",
                          (('name%07d.com' % i,) for i in range(0, 300000, 3)))
        made = subprocess.run([program, 'serve', '--new-token', 'reader'], capture_output=True,
                              text=True, check=True).stdout
        lines = dict(line.split(': ', 1) for line in made.splitlines())
        settings = os.path.join(root, 'desk.conf')
        with open(settings, 'w') as f:
            f.write('[Desk]\nTokens="%s"\n' % lines['Desk/Tokens entry'])
        token = lines['token']
        port = free_port()
        desk = subprocess.Popen([program, 'serve', '--folder', root, '--settings', settings,
                                 '--listen', '127.0.0.1:%d' % port],
                                stderr=subprocess.PIPE, text=True)
        desk.stderr.readline()
        threading.Thread(target=lambda: [None for _ in desk.stderr], daemon=True).start()
        try:
            idle = reader_ms(port, token)
            slow = []
            for _ in range(SLOW):
                s = socket.create_connection(('127.0.0.1', port), timeout=30)
                s.sendall(b'GET /api/days HTTP/1.1\r\nHost: desk\r\n')
                slow.append(s)
            stop = threading.Event()

            def dribble():
                n = 0
                while not stop.wait(2):
                    n += 1
                    for s in slow:
                        try:
                            s.sendall(b'X-Slow-%d: 1\r\n' % n)
                        except OSError:
                            pass
            dribbler = threading.Thread(target=dribble, daemon=True)
            dribbler.start()
            stalled = []
            for _ in range(STALLED):
                s = socket.socket()
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                s.connect(('127.0.0.1', port))
                s.sendall(b'GET /api/download?from=2026-12-13 HTTP/1.1\r\nHost: desk\r\n'
                          b'Authorization: Bearer ' + token.encode() + b'\r\n\r\n')
                stalled.append(s)
            time.sleep(2)
            attacked = reader_ms(port, token)
            threads = proc_status(desk.pid, 'Threads')
            memory = proc_status(desk.pid, 'VmRSS') // 1024
            stop.set()
            dribbler.join()
            for s in slow + stalled:
                s.close()
            # The same heavy question, four at once, six times: what each
            # held goes back, rather than piling up in the threads' arenas.
            for _ in range(6):
                asking = [threading.Thread(target=reader_ms, args=(port, token, 1,
                                                                   '/api/names?q=fate:dropped'))
                          for _ in range(4)]
                for t in asking:
                    t.start()
                for t in asking:
                    t.join()
            after_fates = proc_status(desk.pid, 'VmRSS') // 1024
            print('desk_reader_under_attack_p95_ms: %.1f ms' % p95(attacked))
            print('desk_reader_idle_p95_ms: %.1f ms' % p95(idle))
            print('desk_threads_under_attack: %d threads' % threads)
            print('desk_memory_under_attack_mb: %d MB' % memory)
            print('desk_memory_after_fate_queries_mb: %d MB' % after_fates)
        finally:
            desk.terminate()
            desk.wait(10)
    finally:
        shutil.rmtree(root)


if __name__ == '__main__':
    main()

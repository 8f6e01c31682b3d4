#!/usr/bin/env python3
"""The desk's figures over an archive of a year of names.

Usage: desk_bench.py TARNWICK_HARVEST WORK_DIR [NAMES]

Makes (once, kept in WORK_DIR) a PostgreSQL archive of NAMES names (30
million by default) over 365 days, COPYing a realistic year: labels from
common English words (two words, a word and digits, word-hyphen-word, short
letter runs), the TLDs of a drop list, a brand's look-alikes now and then,
and the fates of one name in thirty. Then serves it with tarnwick-harvest
serve --db and prints, one a line:

  desk_query_p95_ms            the query mix a team uses, one client, each query
                               asked before (desk_query_*_first_ms: the first time)
  desk_concurrent_50_p95_ms    the same mix from 50 clients at once
  desk_first_page_ms           request to first results painted, in Chromium
  desk_memory_mb               the desk's peak resident memory

and then the questions a team asks the first time, each on a desk restarted
after it has run a few minutes with its watch list (TARNWICK_DESK_WARM
seconds, 120 by default), with psql's plain equivalent on the same archive
beside it (the server's pages read once by psql first, as a server in daily
use holds them):

  desk_first_<question>_ms     the desk's answer, the first time it is asked
  psql_first_<question>_ms     psql's, with the count and the first page
  desk_first_query_p95_ms      over those questions
  desk_every_name_30_days_ms   every name of 30 days, sorted by length, page 1,001
  desk_refusal_ms              a query kept by the program, of more names than a
                               page is sorted over, refused
  desk_concurrent_50_first_p95_ms  50 clients at once, each asking another
                               question of the mix with fates, each the first time
  desk_first_memory_mb         the desk's peak resident memory meanwhile
  desk_archive_connections_max the desk's connections to the archive meanwhile
"""
import concurrent.futures
import datetime
import http.client
import os
import random
import shutil
import socket
import sqlite3
import subprocess
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'desk'))
import pg_cluster  # noqa: E402

LAST_DAY = datetime.date(2026, 12, 13)
DAYS = 365
TLDS = (['com'] * 50 + ['net'] * 10 + ['org'] * 8 + ['co.uk'] * 5 + ['de'] * 5 +
        ['info'] * 4 + ['io'] * 3 + ['biz'] * 2 + ['us'] * 2 + ['nl'] * 2 + ['fr'] * 2 +
        ['com.au'] * 2 + ['xyz'] * 3 + ['online'] * 2)
BRAND = 'paypal'
LOOKALIKES = ['paypa1', 'paypall', 'pay-pal', 'paypal-login', 'paypai', 'paypal-secure',
              'peypal', 'paypaI', 'paypal24', 'mypaypal']


def words():
    with open('/usr/share/dict/scowl/english-words.50', encoding='latin-1') as f:
        return [w.strip().lower() for w in f if w.strip().isalpha() and 3 <= len(w.strip()) <= 9]


def labels(rng, vocabulary):
    while True:
        kind = rng.random()
        if kind < 0.45:
            yield rng.choice(vocabulary) + rng.choice(vocabulary)
        elif kind < 0.65:
            yield rng.choice(vocabulary) + str(rng.randrange(1, 10000))
        elif kind < 0.80:
            yield rng.choice(vocabulary) + '-' + rng.choice(vocabulary)
        elif kind < 0.95:
            yield ''.join(rng.choice('abcdefghijklmnopqrstuvwxyz')
                          for _ in range(rng.randrange(3, 8)))
        elif kind < 0.9995:
            yield rng.choice(vocabulary)
        else:
            yield rng.choice(LOOKALIKES)


def generate(cluster, program, count):
    """COPYs the year into the archive's own tables, made by the program."""
    work = os.path.join(cluster.dir, 'first')
    os.makedirs(work, exist_ok=True)
    # The program makes the tables: it archives a day of one name.
    day = os.path.join(work, 'D-%s.mdb' % LAST_DAY.isoformat())
    with sqlite3.connect(day) as c:
        c.execute('CREATE TABLE IF NOT EXISTS Domains (DomainID INTEGER PRIMARY KEY,'
                  ' DomainName TEXT, Expires TEXT)')
        c.execute("INSERT INTO Domains (DomainName, Expires) VALUES ('first.example', ?)",
                  (LAST_DAY.isoformat(),))
    env = cluster.environment()
    subprocess.run([program, 'archive', '--db', cluster.connection(), day], env=env,
                   check=True, capture_output=True)
    psql = [os.path.join(cluster.bin, 'psql'), '-X', '-q', '-v', 'ON_ERROR_STOP=1', '-h',
            cluster.socket, '-p', str(cluster.port), '-U', 'tarnwick', '-d', 'archive']
    # Indexes are made after the load, as a restore does.
    subprocess.run(psql + ['-c', 'DROP INDEX IF EXISTS tarnwick_domains_label_trgm;'
                           'DROP INDEX IF EXISTS tarnwick_domains_day_tld_length;'
                           'DROP INDEX IF EXISTS tarnwick_domains_day_position;'
                           'DROP INDEX IF EXISTS tarnwick_domains_idn;'],
                   env=env, check=True)
    rng = random.Random(4711)
    vocabulary = words()
    per_day = count // DAYS
    copy = subprocess.Popen(psql + ['-c', 'COPY tarnwick_domains (day, name, position, '
                                    'tld_length, label) FROM STDIN'],
                            stdin=subprocess.PIPE, env=env)
    fates = subprocess.Popen(psql + ['-c', 'COPY tarnwick_fates (name, checked_at, fate, '
                                     'fate_text, drop_day, registrar, statuses, server) '
                                     'FROM STDIN'], stdin=subprocess.PIPE, env=env)
    source = labels(rng, vocabulary)
    for d in range(DAYS):
        day = LAST_DAY - datetime.timedelta(days=DAYS - 1 - d)
        seen = set()
        lines = []
        fate_lines = []
        position = 0
        while position < per_day:
            label = next(source)
            tld = rng.choice(TLDS)
            name = label + '.' + tld
            if name in seen:
                continue
            seen.add(name)
            lines.append('%s\t%s\t%d\t%d\t%s\n' % (day, name, position, len(tld), label.lower()))
            position += 1
            if position % 30 == 0:
                caught = rng.random() < 0.3
                fate_lines.append('%s\t%sT08:00:00Z\t%s\t%s\t%s\t%s\tactive\thttps://rdap.example/\n'
                                  % (name.lower(), day + datetime.timedelta(days=1),
                                     'caught' if caught else 'dropped',
                                     'caught' if caught else 'dropped', day,
                                     'Example Registrar' if caught else ''))
        copy.stdin.write(''.join(lines).encode('latin-1'))
        fates.stdin.write(''.join(fate_lines).encode('latin-1'))
    for process in (copy, fates):
        process.stdin.close()
        if process.wait() != 0:
            raise RuntimeError('COPY failed')
    subprocess.run(psql + ['-c', 'CREATE INDEX tarnwick_domains_label_trgm ON tarnwick_domains'
                           ' USING gin (label gin_trgm_ops);'
                           'CREATE INDEX tarnwick_domains_day_tld_length ON tarnwick_domains'
                           ' (day, tld, label_length);'
                           'CREATE INDEX tarnwick_domains_day_position ON tarnwick_domains'
                           ' (day, position);'
                           "CREATE INDEX tarnwick_domains_idn ON tarnwick_domains (day)"
                           " WHERE strpos(label, 'xn--') > 0; ANALYZE;"], env=env, check=True)


class Desk:
    def __init__(self, program, cluster, terms):
        self.cluster = cluster
        with socket.socket() as s:
            s.bind(('127.0.0.1', 0))
            self.port = s.getsockname()[1]
        self.process = subprocess.Popen(
            [program, 'serve', '--db', cluster.connection(), '--terms', terms,
             '--listen', '127.0.0.1:%d' % self.port],
            stderr=subprocess.PIPE, text=True, env=cluster.environment())
        self.process.stderr.readline()
        threading.Thread(target=lambda: [None for _ in self.process.stderr], daemon=True).start()

    def get(self, path):
        start = time.monotonic()
        c = http.client.HTTPConnection('127.0.0.1', self.port, timeout=600)
        c.request('GET', path)
        r = c.getresponse()
        r.read()
        c.close()
        return r.status, (time.monotonic() - start) * 1000

    def peak_mb(self):
        with open('/proc/%d/status' % self.process.pid) as f:
            return int([l for l in f if l.startswith('VmHWM')][0].split()[1]) // 1024

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def mix():
    def day(back):
        return (LAST_DAY - datetime.timedelta(days=back)).isoformat()
    q = urllib.parse.urlencode
    return [
        '/api/watch?' + q({'from': day(29), 'to': day(0)}),
        '/api/names?' + q({'from': day(6), 'to': day(0), 'q': 'len:..5 tld:com'}),
        '/api/names?' + q({'from': day(0), 'to': day(0), 'q': 're:^(bit|coin)[a-z]*$'}),
        '/api/name?' + q({'name': 'paypa1.com'}),
    ]


def p95(values):
    values = sorted(values)
    return values[max(0, int(round(0.95 * len(values))) - 1)]


def first_page_ms(port):
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.support.ui import WebDriverWait
    options = Options()
    for argument in ('--headless=new', '--no-sandbox', '--disable-dev-shm-usage'):
        options.add_argument(argument)
    options.binary_location = shutil.which('chromium') or '/usr/bin/chromium'
    driver = webdriver.Chrome(service=Service(shutil.which('chromedriver') or
                                              '/usr/bin/chromedriver'), options=options)
    try:
        # The browser is running, as a person's is; the desk has not shown
        # this page yet.
        driver.get('about:blank')
        times = []
        for _ in range(5):
            start = time.monotonic()
            driver.get('http://127.0.0.1:%d/' % port)
            # Looked for every 10 ms (the default half second would be most
            # of what is measured).
            WebDriverWait(driver, 120, poll_frequency=0.01).until(
                lambda d: d.find_elements('css selector', '#names tbody tr'))
            times.append((time.monotonic() - start) * 1000)
        return p95(times)
    finally:
        driver.quit()


def day(back):
    return (LAST_DAY - datetime.timedelta(days=back)).isoformat()


def names_path(days, query='', **more):
    asked = {'from': day(days - 1), 'to': day(0)}
    if query:
        asked['q'] = query
    asked.update(more)
    return '/api/names?' + urllib.parse.urlencode(asked)


def within(days):
    return "day BETWEEN '%s' AND '%s'" % (day(days - 1), day(0))


# The last fate of each name, as a person would read it with psql.
LAST_FATES = ('(SELECT DISTINCT ON (name) name, fate FROM tarnwick_fates'
              ' ORDER BY name, checked_at DESC)')

BRANDS = [BRAND, 'amazon', 'netflix']


def plain(condition, order='day, position', offset=0):
    """psql's equivalent of a page of names: their count and the page."""
    return ('SELECT count(*) FROM tarnwick_domains d WHERE %s; SELECT name FROM tarnwick_domains d'
            ' WHERE %s ORDER BY %s OFFSET %d LIMIT 100;' % (condition, condition, order, offset))


def questions():
    """(name, desk path, psql's plain equivalent or None)."""
    watched = ' OR '.join("label LIKE '%%%s%%'" % b for b in BRANDS)
    dropped = ("%s AND EXISTS (SELECT 1 FROM %s f WHERE f.name = lower(d.name)"
               " AND f.fate = 'dropped')" % (within(30), LAST_FATES))
    return [
        ('watch_30_days', '/api/watch?' + urllib.parse.urlencode({'from': day(29), 'to': day(0)}),
         plain('%s AND (%s)' % (within(30), watched))),
        ('starts_365_days', names_path(365, 'starts:crypto'),
         plain("%s AND label LIKE 'crypto%%'" % within(365))),
        ('contains_len_90_days', names_path(90, 'contains:bank len:..10'),
         plain("%s AND label LIKE '%%bank%%' AND label_length <= 10" % within(90))),
        ('ends_tld_365_days', names_path(365, 'ends:shop tld:com'),
         plain("%s AND label LIKE '%%shop' AND tld = 'com'" % within(365))),
        ('not_contains_len_30_days', names_path(30, 'len:..4 -contains:a tld:de'),
         plain("%s AND label_length <= 4 AND label NOT LIKE '%%a%%' AND tld = 'de'"
               % within(30))),
        ('watch_90_days', '/api/watch?' + urllib.parse.urlencode({'from': day(89), 'to': day(0)}),
         plain('%s AND (%s)' % (within(90), watched))),
        ('fate_dropped_30_days', names_path(30, 'fate:dropped'), plain(dropped)),
        ('pattern_30_days', names_path(30, 'pattern:cvcv'),
         plain("%s AND label ~ '^[bcdfghjklmnpqrstvwxyz][aeiou][bcdfghjklmnpqrstvwxyz][aeiou]$'"
               % within(30))),
        ('sort_length_week', names_path(7, '', sort='length', order='desc', offset='50000'),
         plain(within(7), 'label_length DESC, day, position', 50000)),
        ('digits_365_days', names_path(365, 'digits'),
         plain("%s AND label ~ '^[0-9]+$'" % within(365))),
        ('name', '/api/name?' + urllib.parse.urlencode({'name': 'paypa1.com'}),
         "SELECT day FROM tarnwick_domains WHERE label = 'paypa1' AND name = 'paypa1.com';"
         "SELECT * FROM tarnwick_fates WHERE name = 'paypa1.com' ORDER BY checked_at;"),
    ]


def psql_ms(cluster, sql):
    command = [os.path.join(cluster.bin, 'psql'), '-X', '-q', '-o', '/dev/null', '-h',
               cluster.socket, '-p', str(cluster.port), '-U', 'tarnwick', '-d', 'archive',
               '-c', sql]
    start = time.monotonic()
    subprocess.run(command, env=cluster.environment(), check=True)
    return (time.monotonic() - start) * 1000


def archive_connections(cluster):
    # Connections only: a statement's parallel workers are listed too.
    return int(cluster.value('archive', "SELECT count(*) FROM pg_stat_activity WHERE "
                             "datname = 'archive' AND pid <> pg_backend_pid() AND "
                             "backend_type = 'client backend'"))


def first_time(program, cluster, work):
    """Each question the first time, on a desk that ran a while before."""
    terms = os.path.join(work, 'terms-brands.txt')
    with open(terms, 'w') as f:
        f.write('\n'.join(BRANDS) + '\n')
    warm = float(os.environ.get('TARNWICK_DESK_WARM', '120'))
    desk = Desk(program, cluster, terms)
    time.sleep(warm)
    desk.stop()
    desk = Desk(program, cluster, terms)
    firsts = []
    try:
        for name, path, sql in questions():
            # The server's pages are read once first, as a server in daily
            # use holds them; the desk has not been asked the question.
            if sql:
                psql_ms(cluster, sql)
            status, ms = desk.get(path)
            firsts.append(ms)
            print('desk_first_%s_ms: %.0f ms%s' % (name, ms, '' if status == 200 else
                                                   ' (status %d)' % status), flush=True)
            if sql:
                print('psql_first_%s_ms: %.0f ms' % (name, psql_ms(cluster, sql)), flush=True)
        print('desk_first_query_p95_ms: %.0f ms' % p95(firsts))
        # Every name of 30 days (2.5 million): sorted and paged by the
        # server, not refused.
        status, ms = desk.get(names_path(30, '', sort='length', order='desc', offset='100000'))
        print('desk_every_name_30_days_ms: %.0f ms%s' % (ms, '' if status == 200 else
                                                          ' (status %d)' % status))
        # A query the server cannot say exactly, keeping more names than a
        # page is sorted over: refused.
        status, ms = desk.get(names_path(30, 're:^[a-z]'))
        print('desk_refusal_ms: %.0f ms%s' % (ms, '' if status == 400 else
                                               ' (status %d, not refused)' % status))
        print('psql_count_30_days_ms: %.0f ms'
              % psql_ms(cluster, 'SELECT count(*) FROM tarnwick_domains WHERE %s' % within(30)))
    finally:
        desk.stop()
    # 50 clients, each asking a question of the mix that nobody asked before.
    desk = Desk(program, cluster, terms)
    words_asked = ['net', 'cloud', 'home', 'best', 'shop', 'game', 'land', 'star', 'blue',
                   'king']
    paths = []
    for i in range(50):
        kind = i % 5
        back = i // 5
        window = {'from': day(back + 29), 'to': day(back)}
        if kind == 0:
            window['q'] = 'fate:dropped'
        elif kind == 1:
            window['q'] = 'starts:%s' % words_asked[back]
        elif kind == 2:
            window['q'] = 'contains:%s len:..10 fate:caught' % words_asked[back]
        elif kind == 3:
            paths.append('/api/watch?' + urllib.parse.urlencode(window))
            continue
        else:
            window.update(sort='length', order='desc', q='tld:com len:..6', offset='1000')
        paths.append('/api/names?' + urllib.parse.urlencode(window))
    most = [0]
    watching = threading.Event()

    def watch_connections():
        while not watching.is_set():
            most[0] = max(most[0], archive_connections(cluster))
            time.sleep(0.1)
    watcher = threading.Thread(target=watch_connections)
    watcher.start()
    try:
        with concurrent.futures.ThreadPoolExecutor(50) as pool:
            together = [job.result()[1] for job in [pool.submit(desk.get, p) for p in paths]]
        print('desk_concurrent_50_first_p95_ms: %.0f ms' % p95(together))
        print('desk_first_memory_mb: %d MB' % desk.peak_mb())
    finally:
        watching.set()
        watcher.join()
        desk.stop()
    print('desk_archive_connections_max: %d' % most[0])


def main():
    program, work = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 30000000
    os.makedirs(work, exist_ok=True)
    # A server set up for a year of names, as a team's would be.
    cluster = pg_cluster.Cluster(keep=os.path.join(work, 'cluster-%d' % count),
                                 settings='shared_buffers = 1GB\nwork_mem = 64MB\n'
                                          'maintenance_work_mem = 1GB\nmax_wal_size = 8GB\n'
                                          'max_connections = 200\n')
    try:
        if not cluster.reused:
            started = time.monotonic()
            generate(cluster, program, count)
            print('desk_generate_s: %.0f s' % (time.monotonic() - started), flush=True)
        terms = os.path.join(work, 'terms.txt')
        with open(terms, 'w') as f:
            f.write(BRAND + '\n')
        desk = Desk(program, cluster, terms)
        try:
            paths = mix()
            # Each query asked once first, as the first person to ask it
            # does: the desk then works it out (the watch hits of the last
            # month it has begun to work out when it started).
            first_asked = [desk.get(path)[1] for path in paths]
            # A day the desk did not prepare (it prepares the last one, the
            # page's first view): its names, the first time.
            day_before = '/api/names?' + urllib.parse.urlencode(
                {'from': (LAST_DAY - datetime.timedelta(days=1)).isoformat(),
                 'to': (LAST_DAY - datetime.timedelta(days=1)).isoformat()})
            a_day_first = desk.get(day_before)[1]
            single = []
            for _ in range(5):
                for path in paths:
                    status, ms = desk.get(path)
                    single.append(ms)
            with concurrent.futures.ThreadPoolExecutor(50) as pool:
                jobs = [pool.submit(desk.get, paths[i % len(paths)]) for i in range(200)]
                together = [job.result()[1] for job in jobs]
            first = first_page_ms(desk.port)
            print('desk_names: %d names' % count)
            print('desk_query_p95_ms: %.0f ms' % p95(single))
            for path in paths:
                times = [desk.get(path)[1] for _ in range(3)]
                print('desk_query_%s_ms: %.0f ms' % (path.split('?')[0].split('/')[-1],
                                                     max(times)))
            for path, ms in zip(paths, first_asked):
                print('desk_query_%s_first_ms: %.0f ms' % (path.split('?')[0].split('/')[-1], ms))
            print('desk_query_a_day_first_ms: %.0f ms' % a_day_first)
            print('desk_concurrent_50_p95_ms: %.0f ms' % p95(together))
            print('desk_first_page_ms: %.0f ms' % first)
            print('desk_memory_mb: %d MB' % desk.peak_mb())
        finally:
            desk.stop()
        first_time(program, cluster, work)
    finally:
        cluster.close(keep=True)


if __name__ == '__main__':
    main()

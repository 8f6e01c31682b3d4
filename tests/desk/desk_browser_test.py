#!/usr/bin/env python3
"""The desk's page in a real browser: Chromium headless, driven through
chromedriver by Selenium (all three from Debian), against the real
tarnwick-harvest serve on a folder and on a PostgreSQL archive.

Usage: desk_browser_test.py TARNWICK_HARVEST TEMPLATE_DAY_DATABASE [SCREENSHOT_FOLDER]
"""
import http.client as httpclient
import os
import ssl
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException, TimeoutException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desk_http_test as http  # noqa: E402
import nginx_proxy  # noqa: E402
import pg_cluster  # noqa: E402

SCREENSHOTS = None
HOSTILE = http.HOSTILE
MARKUP_REGISTRAR = '<b onmouseover="window.pwned=1">Evil</b> Registrar'


def browser(arguments=()):
    options = Options()
    for argument in arguments:
        options.add_argument(argument)
    options.add_argument('--headless=new')
    options.add_argument('--no-sandbox')
    options.add_argument('--disable-dev-shm-usage')
    options.add_argument('--window-size=1280,900')
    options.binary_location = shutil.which('chromium') or '/usr/bin/chromium'
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    return webdriver.Chrome(service=Service(shutil.which('chromedriver') or
                                            '/usr/bin/chromedriver'), options=options)


class Page:
    def __init__(self, driver, port, scheme='http'):
        self.driver = driver
        self.base = '%s://%s:%d' % (scheme, '127.0.0.1' if scheme == 'http' else 'localhost', port)

    def open(self, path='/'):
        self.driver.get(self.base + path)

    def wait(self, condition, seconds=10):
        # The page redraws its tables as answers come: an element read
        # while it is replaced is read again.
        return WebDriverWait(self.driver, seconds,
                             ignored_exceptions=[StaleElementReferenceException]).until(
            lambda d: condition())

    def text(self, element_id):
        return self.driver.find_element(By.ID, element_id).text

    def rows(self, table='names'):
        body = self.driver.find_element(By.CSS_SELECTOR, '#%s tbody' % table)
        return [[td.text for td in tr.find_elements(By.TAG_NAME, 'td')]
                for tr in body.find_elements(By.TAG_NAME, 'tr')]

    def ask(self, query='', first=None, last=None, view=None):
        # The first names may come before the list of days: a person picks
        # a day once it is listed.
        for select, day in (('from', first), ('to', last)):
            if day:
                self.wait(lambda: self.driver.find_elements(
                    By.CSS_SELECTOR, '#%s option[value="%s"]' % (select, day)))
                Select(self.driver.find_element(By.ID, select)).select_by_value(day)
        if view:
            Select(self.driver.find_element(By.ID, 'view')).select_by_value(view)
        box = self.driver.find_element(By.ID, 'query')
        box.clear()
        box.send_keys(query)
        before = self.text('summary') + self.text('error')
        self.driver.find_element(By.ID, 'find').click()
        # The answer has come when the summary or the message changed, or
        # the same answer came again.
        try:
            self.wait(lambda: self.text('summary') + self.text('error') != before, 3)
        except TimeoutException:
            pass


def many_names(count):
    return ['name%05d.com' % i for i in range(count)]


class DeskBrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp()
        http.DAYS['2026-12-14'] = many_names(250) + ['paypa1.com', 'pay-pal.net', 'paypal-login.com']
        http.make_folder(cls.root)
        cls.terms = os.path.join(cls.root, 'terms.txt')
        with open(cls.terms, 'w') as f:
            f.write('paypal\nalpha\n')
        cls.desk = http.Desk(cls.root, '--terms', cls.terms)
        cls.driver = browser()
        cls.page = Page(cls.driver, cls.desk.port)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.desk.stop()
        shutil.rmtree(cls.root)
        del http.DAYS['2026-12-14']

    def setUp(self):
        self.page.open()
        self.page.wait(lambda: self.page.text('summary'))

    def test_a_query_sorts_and_pages_through_the_results(self):
        page = self.page
        page.ask('tld:com len:..9', '2026-12-12', '2026-12-14')
        self.assertTrue(page.text('summary').startswith('255 names'), page.text('summary'))
        self.assertEqual(len(page.rows()), 100)
        self.assertEqual(page.text('page'), '1–100')
        self.driver.find_element(By.ID, 'next').click()
        page.wait(lambda: page.text('page') == '101–200')
        self.driver.find_element(By.ID, 'next').click()
        page.wait(lambda: page.text('page') == '201–255')
        self.assertEqual(len(page.rows()), 55)
        self.assertFalse(self.driver.find_element(By.ID, 'next').is_enabled())
        # Sorting by length goes back to the first page, shortest first,
        # then longest first.
        header = self.driver.find_element(By.CSS_SELECTOR, 'th[data-sort="length"]')
        header.click()
        page.wait(lambda: page.rows()[0][:4] == ['zeta.com', '', 'com', '4'])
        self.assertEqual(page.text('page'), '1–100')
        header.click()
        page.wait(lambda: page.rows()[0][3] == '9')
        self.assertEqual(page.rows()[0][0], 'name00000.com')
        self.assertEqual(dict(page.rows('tlds')), {'com': '255'})
        self.assertEqual(dict(page.rows('lengths')), {'4': '1', '5': '3', '6': '1', '9': '250'})

    def test_a_desk_without_tokens_shows_no_sign_out(self):
        self.assertFalse(self.driver.find_element(By.ID, 'signout').is_displayed())

    def test_a_bad_query_is_told_beside_it_in_the_command_lines_words(self):
        words = subprocess.run([http.PROGRAM, 'export', '--folder', self.root, '--last', '1',
                                '--query', 'lenght:4'], capture_output=True, text=True).stderr
        self.page.ask('lenght:4')
        self.page.wait(lambda: self.page.text('error'))
        self.assertIn(self.page.text('error'), words)
        self.assertEqual(self.page.rows(), [])

    def test_hostile_names_are_text_and_an_injected_inline_script_does_not_run(self):
        page = self.page
        page.ask('tld:com', '2026-12-12', '2026-12-12')
        page.wait(lambda: HOSTILE in [row[0] for row in page.rows()])
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, '#names tbody script'), [])
        self.driver.execute_script(
            "const s = document.createElement('script');"
            "s.textContent = 'window.pwned = 1';"
            "document.body.appendChild(s);")
        time.sleep(0.3)
        self.assertIsNone(self.driver.execute_script('return window.pwned'))
        log = ' '.join(entry['message'] for entry in self.driver.get_log('browser'))
        self.assertIn('Content Security Policy', log)

    def test_the_watch_list_hits_are_counted_by_term_and_class_and_narrowed(self):
        page = self.page
        page.ask('', '2026-12-12', '2026-12-14', view='watch')
        page.wait(lambda: 'watch-list hits' in page.text('summary'))
        self.assertTrue(page.text('summary').startswith('5 watch-list hits'),
                        page.text('summary'))
        tree = self.driver.find_element(By.ID, 'tree').text
        self.assertIn('paypal', tree)
        self.assertIn('alpha', tree)
        terms = {row[0]: row[7] for row in page.rows()}
        self.assertEqual(terms['paypa1.com'], 'paypal')
        self.assertEqual(terms['alpha.com'], 'alpha')
        # The term alone, then one class of it.
        self.driver.find_element(By.XPATH, "//ul[@id='tree']/li/a[text()='paypal']").click()
        page.wait(lambda: page.text('summary').startswith('3 watch-list hits'))
        classes = {row[8] for row in page.rows()}
        first = sorted(classes)[0]
        self.driver.find_element(
            By.XPATH, "//ul[@id='tree']/li[a[text()='paypal']]/ul/li/a[text()='%s']" % first
        ).click()
        page.wait(lambda: {row[8] for row in page.rows()} == {first})
        if SCREENSHOTS:
            self.driver.find_element(By.XPATH, "//ul[@id='tree']/li/a[text()='every hit']").click()
            page.wait(lambda: page.text('summary').startswith('5 watch-list hits'))
            self.driver.save_screenshot(os.path.join(SCREENSHOTS, 'desk.png'))

    def test_a_download_is_the_current_result_as_the_export_writes_it(self):
        page = self.page
        page.ask('len:..4', '2026-12-12', '2026-12-13')
        page.wait(lambda: page.text('summary').startswith('2 names'))
        for link, format in (('csv', 'csv'), ('jsonl', 'jsonl')):
            href = self.driver.find_element(By.ID, link).get_attribute('href')
            with urllib.request.urlopen(href) as reply:
                downloaded = reply.read()
            exported = subprocess.run(
                [http.PROGRAM, 'export', '--folder', self.root, '--from', '2026-12-12', '--to',
                 '2026-12-13', '--query', 'len:..4', '--format', format]
                + (['--unicode'] if format == 'jsonl' else []),
                capture_output=True, check=True).stdout
            self.assertEqual(downloaded, exported)

    def test_a_name_has_a_page_of_its_own(self):
        page = self.page
        page.ask('tld:de', '2026-12-12', '2026-12-12')
        page.wait(lambda: page.rows() and page.rows()[0][0] == 'münchen.de')
        self.driver.find_element(By.LINK_TEXT, 'münchen.de').click()
        page.wait(lambda: page.text('name') == 'münchen.de')
        self.assertEqual(page.text('stored'), 'Stored as xn--mnchen-3ya.de')
        self.assertTrue(self.driver.find_element(By.ID, 'nohistory').is_displayed())
        self.assertIn('No record', page.text('record'))


def stored_bytes(text):
    """A name as a day database holds the bytes a site sent: one character a
    byte, so UTF-8 the site sent is kept as its bytes."""
    return text.encode('utf-8').decode('latin-1')


LOOKALIKE = 'xn--pypal-4ve.com'          # "pаypal.com" with a Cyrillic а
REORDERED = 'evil\u202egnp.com'          # shows as "evilmoc.png" where marks work
RAW_UTF8 = 'äöü-raw-utf8.de'
LONG = 'x' * 296 + '.com'


def status_store(folder):
    """The folder's status store, as the status command leaves it: a name's
    last answer and its fate's changes."""
    with sqlite3.connect(os.path.join(folder, 'rdap-status.db')) as c:
        c.executescript("""
            CREATE TABLE answers (name TEXT PRIMARY KEY, checked_at TEXT, server TEXT,
              http_status INTEGER, kind INTEGER, reason TEXT, statuses TEXT, registration TEXT,
              expiration TEXT, last_changed TEXT, deletion TEXT, registrar TEXT,
              registrar_id TEXT, nameservers TEXT, fate TEXT, drop_day TEXT, open INTEGER,
              fate_kind INTEGER, record BLOB, seen_leaving TEXT);
            CREATE TABLE changes (name TEXT NOT NULL, checked_at TEXT, fate TEXT, statuses TEXT,
              registrar TEXT);
            CREATE INDEX changes_name ON changes (name);
        """)
        caught = 'caught 2026-12-21 by Catcher Registrar LLC'
        c.execute("INSERT INTO answers (name, checked_at, server, http_status, kind, fate,"
                  " drop_day, open, fate_kind, registrar) VALUES (?, '2026-12-21T09:30:00Z',"
                  " 'https://rdap.example/', 200, 0, ?, '2026-12-20', 0, 0,"
                  " 'Catcher Registrar LLC')", (LOOKALIKE, caught))
        c.executemany("INSERT INTO changes VALUES (?, ?, ?, '', ?)", [
            (LOOKALIKE, '2026-12-18T08:00:00Z', 'pending delete, drops 2026-12-20',
             'Old Registrar Inc.'),
            (LOOKALIKE, '2026-12-21T09:30:00Z', caught, 'Catcher Registrar LLC')])


class DeskNamesAsReadTest(unittest.TestCase):
    """Names as they truly are: a look-alike warned of, a mark that would
    reorder a name made visible, UTF-8 bytes read as UTF-8; sorted and
    measured by the form people read; the view kept in the address."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp()
        http.DAYS['2026-12-20'] = [LOOKALIKE, 'secure-paypal-verify.com', stored_bytes(REORDERED),
                                   stored_bytes(RAW_UTF8), LONG] + many_names(120)
        http.make_folder(cls.root)
        status_store(cls.root)
        cls.terms = os.path.join(cls.root, 'terms.txt')
        with open(cls.terms, 'w') as f:
            f.write('paypal\n')
        cls.desk = http.Desk(cls.root, '--terms', cls.terms)
        cls.driver = browser()
        cls.page = Page(cls.driver, cls.desk.port)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.desk.stop()
        shutil.rmtree(cls.root)
        del http.DAYS['2026-12-20']

    def setUp(self):
        self.driver.set_window_size(1280, 900)
        self.page.open()
        self.page.wait(lambda: self.page.text('summary'))

    def row_of(self, stored_or_name):
        for row in self.page.rows():
            if stored_or_name in (row[0], row[1]):
                return row
        return None

    def test_a_look_alike_is_warned_of_and_marks_and_bytes_are_shown_as_they_are(self):
        page = self.page
        page.ask('', '2026-12-20', '2026-12-20')
        page.wait(lambda: self.row_of(LOOKALIKE))
        self.assertEqual(self.row_of(LOOKALIKE)[0], '⚠ pаypal.com')
        shown = [row[0] for row in page.rows()]
        self.assertIn('evil\\u202egnp.com', shown)
        self.assertIn(RAW_UTF8, shown)
        text = self.driver.find_element(By.ID, 'names').text
        self.assertNotIn('\u202e', text)
        self.assertNotIn('Ã', text)
        # The Stored column is empty where the bytes read as the name does.
        self.assertEqual(self.row_of(RAW_UTF8)[1], '')

    def test_names_sort_and_measure_as_people_read_them(self):
        page = self.page
        page.ask('tld:com -starts:name len:..24', '2026-12-20', '2026-12-20')
        page.wait(lambda: self.row_of(LOOKALIKE))
        self.assertEqual(self.row_of(LOOKALIKE)[3], '6')
        self.driver.find_element(By.CSS_SELECTOR, 'th[data-sort="name"]').click()
        page.wait(lambda: 'sort=name' in self.driver.current_url)
        page.wait(lambda: page.rows()[0][0].startswith('evil'))
        names = [row[0].lstrip('⚠ ') for row in page.rows()]
        self.assertLess(names.index('pаypal.com'), names.index('secure-paypal-verify.com'))
        # Sorting the names adds no columns of watch-list hits.
        for header in self.driver.find_elements(By.CSS_SELECTOR, 'th.hit'):
            self.assertFalse(header.is_displayed())

    def test_back_reload_and_a_sent_link_show_the_same_view(self):
        page = self.page
        page.ask('tld:com', '2026-12-20', '2026-12-20')
        page.wait(lambda: page.text('summary').startswith('124 names'))
        self.driver.find_element(By.CSS_SELECTOR, 'th[data-sort="length"]').click()
        page.wait(lambda: 'sort=length' in self.driver.current_url)
        self.driver.find_element(By.CSS_SELECTOR, 'th[data-sort="length"]').click()
        page.wait(lambda: 'order=desc' in self.driver.current_url)
        self.driver.find_element(By.ID, 'next').click()
        page.wait(lambda: page.text('page') == '101–124')
        view = self.driver.current_url
        first = page.rows()[0]
        self.driver.find_element(By.CSS_SELECTOR, '#names tbody a').click()
        page.wait(lambda: 'name.html' in self.driver.current_url)
        self.driver.back()
        page.wait(lambda: page.text('page') == '101–124')
        self.assertEqual(self.driver.current_url, view)
        self.assertEqual(page.rows()[0], first)
        self.assertEqual(self.driver.find_element(By.ID, 'query').get_attribute('value'),
                         'tld:com')
        # A colleague opening the link sees the same.
        other = browser()
        try:
            other.get(view)
            theirs = Page(other, self.desk.port)
            theirs.wait(lambda: theirs.text('page') == '101–124')
            self.assertEqual(theirs.rows()[0], first)
        finally:
            other.quit()

    def test_an_error_leaves_nothing_of_the_last_result(self):
        page = self.page
        page.ask('tld:com', '2026-12-20', '2026-12-20')
        page.wait(lambda: page.text('page') == '1–100')
        page.ask('lenght:4')
        page.wait(lambda: page.text('error'))
        self.assertEqual(page.text('page'), '')
        self.assertEqual(page.rows('tlds'), [])
        self.assertEqual(page.rows('lengths'), [])
        self.assertFalse(self.driver.find_element(By.ID, 'csv').is_displayed())
        self.assertFalse(self.driver.find_element(By.ID, 'next').is_enabled())

    def test_the_page_fits_narrow_windows_and_a_long_name(self):
        page = self.page
        for width in (1366, 900):
            with self.subTest(width=width):
                self.driver.set_window_size(width, 900)
                page.ask('tld:com', '2026-12-20', '2026-12-20')
                page.wait(lambda: self.row_of(LOOKALIKE))
                page.wait(lambda: any(LONG[:20] in row[0] for row in page.rows()))
                inner = self.driver.execute_script('return window.innerWidth')
                self.assertLessEqual(
                    self.driver.execute_script('return document.documentElement.scrollWidth'),
                    inner)
                for element in ('tlds', 'lengths', 'results'):
                    box = self.driver.find_element(By.ID, element).rect
                    self.assertLessEqual(box['x'] + box['width'], inner, element)

    def test_a_names_page_tells_its_fates_days_and_watch_term(self):
        page = self.page
        page.open('/name.html?name=' + LOOKALIKE)
        page.wait(lambda: len(page.rows('history')) == 2)
        self.assertEqual(page.text('name'), '⚠ pаypal.com')
        history = page.rows('history')
        self.assertEqual(history[0][2:], ['2026-12-20', 'Old Registrar Inc.'])
        self.assertEqual(history[1][2:], ['2026-12-20', 'Catcher Registrar LLC'])
        self.assertIn('2026-12-20', page.text('days'))
        self.assertIn('paypal', page.text('watch'))
        page.open('/name.html?name=nowhere-listed.com')
        page.wait(lambda: page.text('error'))
        self.assertIn('knows nothing of nowhere-listed.com', page.text('error'))


@unittest.skipUnless(pg_cluster.available(), 'PostgreSQL is not installed')
class DeskBrowserArchiveTest(unittest.TestCase):
    """The same page over an archive, whose fates a registrar wrote."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp()
        http.make_folder(cls.root)
        cls.cluster = pg_cluster.Cluster()
        subprocess.run([http.PROGRAM, 'archive', '--db', cls.cluster.connection(), '--folder',
                        cls.root, '--from', '2026-12-12', '--to', '2026-12-13'],
                       check=True, capture_output=True, env=cls.cluster.environment())
        # An archive made by archiving days alone has no fates' table yet.
        cls.cluster.psql('archive', """
            CREATE TABLE IF NOT EXISTS tarnwick_fates (name text NOT NULL,
              checked_at timestamptz NOT NULL, fate text NOT NULL, fate_text text NOT NULL,
              drop_day date, registrar text NOT NULL, statuses text NOT NULL,
              server text NOT NULL, archived_at timestamptz NOT NULL DEFAULT now(),
              PRIMARY KEY (name, checked_at));
            INSERT INTO tarnwick_fates VALUES
              ('alpha.com', '2026-12-10 08:00+00', 'pending', 'pending delete, drops 2026-12-12',
               '2026-12-12', '', 'pending delete', 'https://rdap.example/'),
              ('alpha.com', '2026-12-13 09:30+00', 'caught', 'caught 2026-12-13 by %s',
               NULL, '%s', 'active', 'https://rdap.example/');
        """ % (MARKUP_REGISTRAR.replace("'", "''"), MARKUP_REGISTRAR.replace("'", "''")))
        cls.desk = http.Desk(None, source=['--db', cls.cluster.connection()],
                             environment=cls.cluster.environment())
        cls.driver = browser()
        cls.page = Page(cls.driver, cls.desk.port)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.desk.stop()
        cls.cluster.close()
        shutil.rmtree(cls.root)

    def test_fates_and_a_registrars_markup_are_shown_as_text(self):
        page = self.page
        page.open()
        page.wait(lambda: page.text('summary'))
        page.ask('fate:caught', '2026-12-12', '2026-12-13')
        page.wait(lambda: page.rows() and page.rows()[0][0] == 'alpha.com')
        self.assertEqual(page.rows()[0][5], 'caught 2026-12-13 by ' + MARKUP_REGISTRAR)
        self.driver.find_element(By.LINK_TEXT, 'alpha.com').click()
        page.wait(lambda: len(page.rows('history')) == 2)
        history = page.rows('history')
        self.assertEqual(history[0][:3],
                         ['2026-12-10T08:00:00Z', 'pending delete, drops 2026-12-12',
                          '2026-12-12'])
        self.assertEqual(history[1][3], MARKUP_REGISTRAR)
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, '#history b'), [])
        self.assertIsNone(self.driver.execute_script('return window.pwned'))


@unittest.skipUnless(nginx_proxy.available(), 'nginx is not installed')
class DeskBehindNginxTest(unittest.TestCase):
    """The desk as a team reaches it: nginx in front with TLS, a person who
    signs in with the token they were given."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp()
        http.make_folder(cls.root)
        made = subprocess.run([http.PROGRAM, 'serve', '--new-token', 'alex'],
                              capture_output=True, text=True, check=True).stdout
        lines = dict(line.split(': ', 1) for line in made.splitlines())
        cls.token = lines['token']
        settings = os.path.join(cls.root, 'desk.conf')
        with open(settings, 'w') as f:
            f.write('[Desk]\nTokens="%s"\n' % lines['Desk/Tokens entry'])
        cls.desk = http.Desk(cls.root, '--settings', settings)
        cls.proxy = nginx_proxy.Proxy(cls.desk.port)
        cls.driver = browser(['--ignore-certificate-errors'])
        cls.page = Page(cls.driver, cls.proxy.port, 'https')

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.proxy.close()
        cls.desk.stop()
        shutil.rmtree(cls.root)

    def test_a_person_signs_in_with_their_token_and_finds_names(self):
        page = self.page
        page.open('/')
        page.wait(lambda: self.driver.current_url.endswith('/login'))
        box = self.driver.find_element(By.ID, 'token')
        box.send_keys('not-a-token')
        box.submit()
        page.wait(lambda: page.text('error'))
        self.assertIn('no one', page.text('error'))
        box = self.driver.find_element(By.ID, 'token')
        box.send_keys(self.token)
        box.submit()
        page.wait(lambda: self.driver.current_url == page.base + '/')
        page.wait(lambda: page.text('summary'))
        page.ask('tld:com', '2026-12-12', '2026-12-13')
        page.wait(lambda: page.text('summary').startswith('5 names'))
        # The cookie came over TLS: marked Secure, and out of the script's reach.
        cookie = self.driver.get_cookie('tarnwick_desk')
        self.assertTrue(cookie['secure'])
        self.assertTrue(cookie['httpOnly'])
        self.assertEqual(cookie['sameSite'], 'Strict')
        self.assertEqual(self.driver.execute_script('return document.cookie'), '')

    def test_scripts_use_a_bearer_token_through_the_proxy(self):
        context = ssl.create_default_context(cafile=self.proxy.certificate)
        for headers, status in (({}, 401), ({'Authorization': 'Bearer ' + self.token}, 200)):
            c = httpclient.HTTPSConnection('localhost', self.proxy.port, context=context,
                                           timeout=10)
            c.request('GET', '/api/days', headers=headers)
            self.assertEqual(c.getresponse().status, status)
            c.close()


if __name__ == '__main__':
    http.PROGRAM, http.TEMPLATE = sys.argv[1], sys.argv[2]
    SCREENSHOTS = sys.argv[3] if len(sys.argv) > 3 else os.environ.get('TARNWICK_SCREENSHOTS')
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])

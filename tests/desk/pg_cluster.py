"""A PostgreSQL cluster of a test's own: initdb into a temporary folder, a
Unix socket only, started and stopped with pg_ctl (as the postgres user
when the tests run as root, which the server refuses to be)."""
import glob
import os
import pwd
import shutil
import socket
import subprocess
import tempfile

PASSWORD = 'Tw-secret-4711'


def _bin():
    try:
        found = subprocess.run(['pg_config', '--bindir'], capture_output=True, text=True)
        if os.path.exists(os.path.join(found.stdout.strip(), 'initdb')):
            return found.stdout.strip()
    except OSError:
        pass
    for folder in sorted(glob.glob('/usr/lib/postgresql/*/bin'), reverse=True):
        if os.path.exists(os.path.join(folder, 'initdb')):
            return folder
    return None


def available():
    return _bin() is not None


class Cluster:
    # keep: a folder the cluster lives in across runs (a benchmark's year
    # of names is made once); a cluster found there is started again.
    def __init__(self, database='archive', keep=None, settings=''):
        self.bin = _bin()
        self.database = database
        self.as_postgres = os.geteuid() == 0
        self.reused = bool(keep) and os.path.exists(os.path.join(keep, 'port'))
        if self.reused:
            self.dir = keep
            self.socket = os.path.join(self.dir, 'socket')
            with open(os.path.join(keep, 'port')) as f:
                self.port = int(f.read())
            self.start()
            return
        if keep:
            shutil.rmtree(keep, ignore_errors=True)
            os.makedirs(keep)
            self.dir = keep
        else:
            self.dir = tempfile.mkdtemp(prefix='tarnwick-pg-')
        os.chmod(self.dir, 0o755)
        self.socket = os.path.join(self.dir, 'socket')
        os.mkdir(self.socket)
        secret = os.path.join(self.dir, 'password')
        with open(secret, 'w') as f:
            f.write(PASSWORD + '\n')
        if self.as_postgres:
            user = pwd.getpwnam('postgres')
            for path in (self.dir, self.socket, secret):
                os.chown(path, user.pw_uid, user.pw_gid)
        data = os.path.join(self.dir, 'data')
        self._run('initdb', '-D', data, '-U', 'tarnwick', '--pwfile=' + secret,
                  '-A', 'scram-sha-256', '-E', 'UTF8', '--locale=C', '--no-sync')
        with socket.socket() as s:
            s.bind(('127.0.0.1', 0))
            self.port = s.getsockname()[1]
        with open(os.path.join(data, 'postgresql.conf'), 'a') as f:
            f.write("listen_addresses = ''\nport = %d\nunix_socket_directories = '%s'\n"
                    "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
                    % (self.port, self.socket) + settings)
        self.start()
        self.psql('postgres', 'CREATE DATABASE %s' % database)
        with open(os.path.join(self.dir, 'port'), 'w') as f:
            f.write(str(self.port))

    def _run(self, program, *arguments):
        command = [os.path.join(self.bin, program)] + list(arguments)
        if self.as_postgres:
            command = ['runuser', '-u', 'postgres', '--'] + command
        subprocess.run(command, cwd=self.dir, check=True, capture_output=True)

    def start(self):
        self._run('pg_ctl', '-D', os.path.join(self.dir, 'data'), '-l',
                  os.path.join(self.dir, 'log'), '-w', '-t', '60', 'start')

    def stop(self, mode='immediate'):
        # Immediate is a crash: with synchronous_commit off, the last
        # commits may be gone after it. fast keeps them.
        self._run('pg_ctl', '-D', os.path.join(self.dir, 'data'), '-m', mode, '-w', 'stop')

    def connection(self, user='tarnwick'):
        return 'host=%s port=%d dbname=%s user=%s' % (self.socket, self.port, self.database, user)

    def environment(self):
        return dict(os.environ, PGPASSWORD=PASSWORD)

    def psql(self, database, sql):
        subprocess.run([os.path.join(self.bin, 'psql'), '-v', 'ON_ERROR_STOP=1', '-q', '-X',
                        '-h', self.socket, '-p', str(self.port), '-U', 'tarnwick', '-d', database,
                        '-c', sql], check=True, capture_output=True, env=self.environment())

    def value(self, database, sql):
        """The one value a query gives, as text."""
        return subprocess.run([os.path.join(self.bin, 'psql'), '-v', 'ON_ERROR_STOP=1', '-qtAX',
                               '-h', self.socket, '-p', str(self.port), '-U', 'tarnwick', '-d',
                               database, '-c', sql], check=True, capture_output=True, text=True,
                              env=self.environment()).stdout.strip()

    def close(self, keep=False):
        try:
            self.stop('fast' if keep else 'immediate')
        except subprocess.CalledProcessError:
            pass
        if not keep:
            shutil.rmtree(self.dir, ignore_errors=True)

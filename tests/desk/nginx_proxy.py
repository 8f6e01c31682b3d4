"""A real nginx in front of the desk, as docs/desk.md sets it up: TLS with
a certificate of the test's own, the desk's address behind proxy_pass."""
import os
import shutil
import socket
import subprocess
import tempfile
import time

NGINX = '/usr/sbin/nginx'


def available():
    return os.path.exists(NGINX) and shutil.which('openssl') is not None


class Proxy:
    def __init__(self, desk_port):
        self.dir = tempfile.mkdtemp(prefix='tarnwick-nginx-')
        self.certificate = os.path.join(self.dir, 'desk.pem')
        key = os.path.join(self.dir, 'desk.key')
        subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2',
                        '-subj', '/CN=localhost', '-addext', 'subjectAltName=DNS:localhost',
                        '-keyout', key, '-out', self.certificate],
                       check=True, capture_output=True)
        with socket.socket() as s:
            s.bind(('127.0.0.1', 0))
            self.port = s.getsockname()[1]
        user = 'user root;\n' if os.geteuid() == 0 else ''
        config = os.path.join(self.dir, 'nginx.conf')
        with open(config, 'w') as f:
            f.write(user + """worker_processes 1;
daemon off;
error_log %(dir)s/error.log;
pid %(dir)s/nginx.pid;
events { worker_connections 1024; }
http {
  access_log %(dir)s/access.log;
  client_body_temp_path %(dir)s/body;
  proxy_temp_path %(dir)s/proxy;
  fastcgi_temp_path %(dir)s/fastcgi;
  uwsgi_temp_path %(dir)s/uwsgi;
  scgi_temp_path %(dir)s/scgi;
  server {
    listen 127.0.0.1:%(port)d ssl;
    server_name localhost;
    ssl_certificate %(dir)s/desk.pem;
    ssl_certificate_key %(dir)s/desk.key;
    client_header_timeout 10s;
    client_max_body_size 64k;
    location / {
      proxy_pass http://127.0.0.1:%(desk)d;
      proxy_set_header Host $host;
      proxy_set_header X-Forwarded-Proto $scheme;
      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
      proxy_read_timeout 300s;
      proxy_buffering off;
    }
  }
}
""" % {'dir': self.dir, 'port': self.port, 'desk': desk_port})
        self.process = subprocess.Popen([NGINX, '-c', config, '-p', self.dir],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                socket.create_connection(('127.0.0.1', self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError('nginx did not start')

    def close(self):
        self.process.terminate()
        self.process.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)

#!/usr/bin/env python3
"""The web console in a real browser, against the real server and simulated terminals.

Headless chromium, driven through chromedriver's WebDriver HTTP API (standard library only):
the page without a session goes to the login; a wrong password is refused; a user logs in,
sees the ten demo terminals online, sees a release and a refusal appear as they happen,
opens a terminal's details, stops and starts communication, and logs out; a user who may
only see has no buttons. Every wait polls the page for the state it expects, up to a
generous bound (the sanitizer build is slow); nothing sleeps to reach a time-out.

  console_browser_test.py --bin BUILD/bin [--shots DIR]

--shots DIR (or ZELVAR_CONSOLE_SHOTS) also saves the page at desktop and phone widths.
Exit 0 passed, 1 failed, 77 skipped (no chromium, and ZELVAR_REQUIRE_CHROMIUM unset).
"""
import argparse
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

BOUND_S = float(os.environ.get("ZELVAR_BROWSER_BOUND_S", "60"))  # "it did not come"
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def until(what, check, bound=BOUND_S):
    """Polls `check` until it returns something true; fails with `what` at the bound."""
    end = time.monotonic() + bound
    last = None
    while time.monotonic() < end:
        try:
            last = check()
        except (OSError, urllib.error.URLError, RuntimeError) as e:
            last = e
        if last and not isinstance(last, Exception):
            return last
        time.sleep(0.05)
    raise AssertionError(f"{what}: not within {bound:.0f} s (last: {last!r})")


class Driver:
    """A chromedriver session: the few WebDriver commands the test uses."""

    def __init__(self, chromedriver, chromium, work):
        self.port = free_port()
        self.proc = subprocess.Popen(
            [chromedriver, f"--port={self.port}", "--allowed-ips=127.0.0.1"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{self.port}"
        until("chromedriver answers", lambda: self.call("GET", "/status")["ready"])
        opts = {"binary": chromium,
                "args": ["--headless=new", "--no-sandbox", "--disable-gpu",
                         "--disable-dev-shm-usage", "--no-first-run", "--window-size=1280,860",
                         f"--user-data-dir={os.path.join(work, 'chromium')}"]}
        caps = {"capabilities": {"alwaysMatch": {"browserName": "chrome",
                                                 "goog:chromeOptions": opts}}}
        self.session = self.call("POST", "/session", caps)["sessionId"]

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"WebDriver {method} {path}: {e.read()[:300]!r}") from None

    def cmd(self, method, path, body=None):
        return self.call(method, f"/session/{self.session}{path}", body)

    def go(self, url):
        self.cmd("POST", "/url", {"url": url})

    def url(self):
        return self.cmd("GET", "/url")

    def js(self, script, *args):
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def find(self, css):
        return self.cmd("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]

    def type(self, css, text):
        self.cmd("POST", f"/element/{self.find(css)}/value", {"text": text})

    def click(self, css):
        self.cmd("POST", f"/element/{self.find(css)}/click", {})

    def metrics(self, width, height, mobile):
        self.cmd("POST", "/goog/cdp/execute",
                 {"cmd": "Emulation.setDeviceMetricsOverride",
                  "params": {"width": width, "height": height,
                             "deviceScaleFactor": 2 if mobile else 1, "mobile": mobile}})

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.cmd("GET", "/screenshot")))

    def quit(self):
        try:
            self.cmd("DELETE", "")
        except Exception:
            pass
        self.proc.terminate()
        self.proc.wait(10)


class Site:
    """The demo site in a folder of its own, with private ports, the simulated fleet and the
    server with its console on."""

    def __init__(self, bindir, work):
        self.bin = bindir
        self.work = work
        self.db = os.path.join(work, "DBACESSO.FDB")
        self.terminal_port = free_port()
        self.command_port = free_port()
        self.console_port = free_port()
        self.sim_port = free_port()
        self.procs = []
        self.run("zelvar-db", "create", self.db, "--demo")
        isql = shutil.which("isql-fb") or "/usr/bin/isql-fb"
        sql = (f"UPDATE CONFIGURACOESGERAIS SET ORBITA_PORTA = '{self.terminal_port}', "
               f"PORTACONTROLADOR = '{self.command_port - 1}'; COMMIT;\n")
        subprocess.run([isql, "-q", "-user", "SYSDBA", self.db], input=sql.encode(),
                       check=True, stdout=subprocess.DEVNULL)
        fleet = self.run("zelvar-db", "fleet", self.db)
        with open(os.path.join(work, "fleet.txt"), "w") as f:
            f.write(fleet)
        with open(os.path.join(work, "Portix.ini"), "w") as f:
            f.write(f"[Config_BD]\r\nStringConexao={self.db}\r\n")
        with open(os.path.join(work, "zelvar.ini"), "w") as f:
            f.write(f"[Console]\nPort={self.console_port}\n")
        self.run("zelvarctl", "console-user", "--home", work, "--control", "ana",
                 stdin="senha-da-ana\n")
        self.run("zelvarctl", "console-user", "--home", work, "bia", stdin="senha-da-bia\n")
        self.url = f"http://127.0.0.1:{self.console_port}"

    def run(self, program, *args, stdin=None):
        r = subprocess.run([os.path.join(self.bin, program), *args], input=stdin,
                           capture_output=True, text=True)
        if r.returncode != 0:
            raise AssertionError(f"{program} {' '.join(args)}: {r.stdout}{r.stderr}")
        return r.stdout

    def start(self):
        log = open(os.path.join(self.work, "sim.log"), "w")
        self.procs.append(subprocess.Popen(
            [os.path.join(self.bin, "zelvar-sim"), "--server", f"127.0.0.1:{self.terminal_port}",
             "--fleet", os.path.join(self.work, "fleet.txt"), "--no-stdin",
             "--site-key-file", os.path.join(self.work, "site.key"),
             "--control-port", str(self.sim_port)], stdout=log, stderr=subprocess.STDOUT))
        self.server_log = os.path.join(self.work, "server.log")
        out = open(self.server_log, "w")
        env = dict(os.environ, ISC_USER=os.environ.get("ISC_USER", "SYSDBA"))
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("QT_QPA_PLATFORM", None)
        self.server = subprocess.Popen(
            [os.path.join(self.bin, "zelvar"), "--home", self.work, "--headless", "--start"],
            stdout=out, stderr=subprocess.STDOUT, env=env)
        self.procs.append(self.server)
        until("the console listens", lambda: urllib.request.urlopen(self.url + "/login",
                                                                    timeout=5).status == 200)

    def sim(self, line):
        """One line to the simulator's control port; its answer."""
        with socket.create_connection(("127.0.0.1", self.sim_port), timeout=10) as s:
            f = s.makefile("rw")
            f.write(line + "\n")
            f.flush()
            return f.readline().strip()

    def log(self):
        with open(self.server_log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(30)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


# What the page shows, read by script.
ROWS = "return [...document.querySelectorAll('#terminais tr')].map(tr => ({n: +tr.dataset.number, " \
       "cls: tr.className, online: !!tr.querySelector('.mark.online'), " \
       "state: tr.querySelector('.estado').textContent.replace(/^◆ /, ''), " \
       "last: tr.querySelector('.ultimo').textContent}));"


def row(d, n):
    return next((r for r in d.js(ROWS) if r["n"] == n), None)


def log_in(d, site, user, password):
    d.go(site.url + "/login")
    until("the login page", lambda: d.js("return !!document.getElementById('usuario')"))
    d.type("#usuario", user)
    d.type("#senha", password)
    d.click("#botao-entrar")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--shots", default=os.environ.get("ZELVAR_CONSOLE_SHOTS"))
    a = ap.parse_args()
    chromium = shutil.which("chromium")
    chromedriver = shutil.which("chromedriver")
    if not chromium or not chromedriver:
        if os.environ.get("ZELVAR_REQUIRE_CHROMIUM"):
            print("chromium or chromedriver is not installed (scripts/install-deps.sh installs "
                  "them)")
            return 1
        print("SKIP: chromium or chromedriver is not installed; scripts/install-deps.sh "
              "installs them")
        return 77

    work = tempfile.mkdtemp(prefix="zelvar-console-")
    site = Site(a.bin, work)
    driver = None
    started = time.monotonic()
    try:
        site.start()
        driver = d = Driver(chromedriver, chromium, work)

        # Without a session the page sends the browser to the login.
        d.go(site.url + "/")
        until("redirected to the login", lambda: d.url().endswith("/login"))

        # A wrong password is refused, and said so.
        log_in(d, site, "ana", "errada")
        until("the refusal shown", lambda: d.js(
            "const e = document.getElementById('erro'); "
            "return e && !e.hidden && e.textContent === 'Usuário ou senha inválidos.'"))
        assert "/login" in d.url(), d.url()
        assert "errada" not in site.log(), "a password reached the log"

        # Logged in: ten terminals online, every row from the server's own words.
        log_in(d, site, "ana", "senha-da-ana")
        until("the console page", lambda: d.url() == site.url + "/")
        until("ten terminals online", lambda: (
            lambda rows: len(rows) == 10 and all(r["online"] for r in rows) and
            all(r["state"] in ("Aguardando leitura", "Aguardando leitura ou passagem")
                for r in rows))(d.js(ROWS)))
        assert d.js("return document.getElementById('resumo-terminais').textContent") == \
            "Terminais on-line: 10 de 10"
        assert d.js("return document.getElementById('usuario').textContent") == "ana"
        assert "senha-da-ana" not in site.log(), "a password reached the log"
        if a.shots:
            os.makedirs(a.shots, exist_ok=True)

        # A release at terminal 2 and a refusal at terminal 3 appear as they happen.
        assert site.sim("read 2 1001") == "ok"
        t0 = time.monotonic()
        until("the release at terminal 2", lambda: row(d, 2)["state"] == "Liberado, aguardando giro")
        release_s = time.monotonic() - t0
        assert site.sim("pass 2") == "ok"
        assert site.sim("read 3 5555") == "ok"
        t0 = time.monotonic()
        until("the refusal at terminal 3", lambda: "refused" in row(d, 3)["cls"] and
              "NAO CADASTRADO" in row(d, 3)["last"])
        refusal_s = time.monotonic() - t0
        until("the summary counts them", lambda: d.js(
            "return document.getElementById('resumo-hoje').textContent") ==
            "Hoje: 1 passagem, 1 recusa")
        print(f"read to page: release {release_s:.2f} s, refusal {refusal_s:.2f} s")
        if a.shots:
            d.screenshot(os.path.join(a.shots, "console-desktop.png"))

        # A terminal's details on a click: its fields and its own lines of the log.
        d.click('#terminais tr[data-number="3"]')
        until("the details of terminal 3", lambda: d.js(
            "const t = document.getElementById('detalhe'); return t.open && "
            "document.getElementById('detalhe-titulo').textContent.startsWith('Terminal 3 - ') "
            "&& document.getElementById('detalhe-campos').textContent.includes('1 recusadas')"))
        if a.shots:
            d.screenshot(os.path.join(a.shots, "console-detalhe.png"))
        d.click("#fechar-detalhe")
        until("the details closed", lambda: d.js("return !document.getElementById('detalhe').open"))

        if a.shots:
            d.metrics(390, 844, True)
            until("the phone layout", lambda: d.js(
                "return getComputedStyle(document.querySelector('#grade thead')).display "
                "=== 'none'"))
            d.screenshot(os.path.join(a.shots, "console-telefone.png"))
            d.cmd("POST", "/goog/cdp/execute",
                  {"cmd": "Emulation.clearDeviceMetricsOverride", "params": {}})

        # Stop and start communication from the page, as the window's buttons do.
        until("Parar enabled", lambda: d.js(
            "const b = document.getElementById('parar'); return !b.hidden && !b.disabled"))
        d.click("#parar")
        until("every terminal stopped", lambda: (
            lambda rows: len(rows) == 10 and all(r["state"] == "Parado" for r in rows))(d.js(ROWS)))
        until("Iniciar enabled", lambda: d.js("return !document.getElementById('iniciar').disabled"))
        assert "Parar Comunicação pedido no console web por ana." in site.log()
        d.click("#iniciar")
        until("ten terminals online again", lambda: (
            lambda rows: len(rows) == 10 and all(r["online"] and r["state"] != "Parado"
                                                 for r in rows))(d.js(ROWS)))

        # Logging out ends the session: the page is the login's again.
        d.click("#sair")
        until("back at the login", lambda: d.url().endswith("/login"))
        d.go(site.url + "/")
        until("the page needs a login again", lambda: d.url().endswith("/login"))

        # A user who may only see has no buttons to start or stop.
        log_in(d, site, "bia", "senha-da-bia")
        until("bia's page", lambda: d.js("return document.body.dataset.ready === '1'"))
        assert d.js("return document.getElementById('iniciar').hidden && "
                    "document.getElementById('parar').hidden"), "bia sees the buttons"
        print(f"console in a browser: passed in {time.monotonic() - started:.1f} s")
        return 0
    except AssertionError as e:
        print(f"FAILED: {e}")
        if driver:
            try:
                print(f"--- page {driver.url()} ---")
                print(driver.js("return document.body ? document.body.innerText : ''")[:2000])
            except Exception as e2:
                print(f"(the page could not be read: {e2})")
        print("--- server log (end) ---")
        print("\n".join(site.log().splitlines()[-40:]))
        return 1
    finally:
        if driver:
            driver.quit()
        site.stop()
        if not os.environ.get("ZELVAR_KEEP_WORK"):
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

"""A serial device played on a pseudo-terminal (Linux, standard library only), shared by the
device simulator, the soak run and the integration tests.

The service opens the pseudo-terminal's slave end as its serial port, by a name that is a
symbolic link to it; under Wine the name is a COM port whose link dosdevices/comN in the prefix
leads to it. The master end is held here: what is written to it is what the device sends.
Unplugging closes the master (the service's reads then fail and the slave's path goes away);
plugging again puts a new pseudo-terminal behind the same name.
"""
import array
import fcntl
import os
import select
import termios
import threading
import time


class PtyPort:
    """One port. link: the path made a symbolic link to the current pseudo-terminal (None: no
    link; the service is told the slave's own path). name: what the service is told to open
    (default the link). keep_slave: the slave stays open here as long as the port is plugged,
    which keeps the master readable before the service opens the port: what the line echoes
    until the service sets it raw is read and dropped on a thread of its own, and unread()
    counts what the service has not read yet."""

    def __init__(self, link=None, name=None, keep_slave=False):
        self.link = os.path.abspath(link) if link else None
        self._name = name
        self.keep_slave = keep_slave
        self.master = None
        self.slave = None
        self.tty = None  # the slave's path, of the current or the last pseudo-terminal
        self._lock = threading.Lock()

    @property
    def name(self):
        return self._name or self.link or self.tty

    @classmethod
    def claim_com(cls, prefix, numbers, **kwargs):
        """A plugged port on the first COM port name of numbers that is free in the Wine
        prefix: making the link dosdevices/comN fails when the name is taken, so two runs never
        claim the same one. Raises FileExistsError when all are taken."""
        for n in numbers:
            port = cls(os.path.join(prefix, "dosdevices", "com%d" % n), "COM%d" % n, **kwargs)
            master, slave, tty = port._open()
            try:
                os.symlink(tty, port.link)
            except FileExistsError:
                port._close(master, slave)
                continue
            port._take(master, slave, tty)
            return port
        raise FileExistsError("no free COM port name from COM%d to COM%d in %s"
                              % (numbers[0], numbers[-1], prefix))

    def _open(self):
        master, slave = os.openpty()
        tty = os.ttyname(slave)
        if not self.keep_slave:
            os.close(slave)
            slave = None
        return master, slave, tty

    @staticmethod
    def _close(*fds):
        for fd in fds:
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass

    def _take(self, master, slave, tty):
        with self._lock:
            old = (self.master, self.slave)
            self.master, self.slave, self.tty = master, slave, tty
        self._close(*old)
        if self.keep_slave:
            threading.Thread(target=self._drain, args=(master,), daemon=True).start()

    def _drain(self, master):
        """Reads and drops what comes back on the master, until it is closed or replaced."""
        while self.master == master:
            try:
                if select.select([master], [], [], 0.5)[0] and self.master == master:
                    if not os.read(master, 4096):
                        return
            except (OSError, ValueError):
                return

    def plug(self):
        """A new pseudo-terminal behind the name, swapped in at once; an earlier one is closed.
        Raises FileExistsError when the link's path holds something other than a link."""
        if self.link and os.path.lexists(self.link) and not os.path.islink(self.link):
            raise FileExistsError("%s exists and is not a symbolic link; choose another path" % self.link)
        master, slave, tty = self._open()
        if self.link:
            tmp = self.link + ".new"
            try:
                if os.path.lexists(tmp):
                    os.remove(tmp)
                os.symlink(tty, tmp)
                os.replace(tmp, self.link)
            except OSError:
                self._close(master, slave)
                raise
        self._take(master, slave, tty)
        return self

    def unplug(self):
        with self._lock:
            old = (self.master, self.slave)
            self.master = self.slave = None
        self._close(*old)

    def remove(self):
        """Unplugs and removes the link, when it still leads to this port's pseudo-terminal."""
        self.unplug()
        if self.link:
            try:
                if os.readlink(self.link) == self.tty:
                    os.remove(self.link)
            except OSError:
                pass

    def send(self, data):
        """Writes all of data to the line, as the device sends it."""
        with self._lock:
            view = memoryview(data)
            while view:
                view = view[os.write(self.master, view):]

    def settings(self):
        """The line's termios settings (both ends share one set): what the service configured."""
        return termios.tcgetattr(self.master)

    def opened_by_service(self):
        """True once the line is in raw mode, as the service sets it when it opens the port."""
        try:
            return not self.settings()[3] & termios.ICANON
        except (termios.error, TypeError):
            return False

    def wait_configured(self, timeout=20):
        """Waits until the line shows 115200 baud and raw mode, which the service sets at open."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.settings()[4] == termios.B115200 and self.opened_by_service():
                return
            time.sleep(0.02)
        raise AssertionError("the port was never configured: %r" % (self.settings(),))

    def unread(self):
        """Bytes sent that the service has not read yet (needs keep_slave)."""
        if self.slave is None:
            raise ValueError("unread() needs a port made with keep_slave=True and plugged")
        count = array.array("i", [0])
        try:
            fcntl.ioctl(self.slave, termios.FIONREAD, count, True)
        except OSError:
            return 0
        return count[0]

    close = remove

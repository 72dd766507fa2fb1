"""What both Windows installers (the NSIS setup and the MSI) must do alike, written once: one
test class that each installer's test takes in, with the installer's own way of installing,
upgrading and removing. Every check here is made for both; what only one installer has stays
in its own test.

The class that takes this in is a unittest.TestCase and provides:
  rec                  a running Recorder (set up by the class)
  ENV, INSTDIR         the Wine environment of the installer's prefix and the installation folder
  INSTDIR_WIN          the folder as Windows names it
  PROGRAM_FILES        the files an installation puts into the folder, config.ini aside
  KEPT_BY_REMOVAL      files that may stay after a removal besides config.ini
  INSTALL_LOCATION     the InstallLocation of the Add/Remove Programs entry
  UPGRADE_VERSION      the version that upgrade() installs
  CLIENT_ID            the workstation id of the installation
  REFUSED_CODES        the exit codes of a refused installation
  install(properties)  a first installation with the public properties given (SERVERURL=...),
                       silent; returns (exit code, output and log)
  upgrade()            an installation over the present one without properties
  uninstall()          the removal
  product_entries()    the Add/Remove Programs entries of the product, as a list of values
  shortcut()           the Start-menu shortcut's path, or None
  assertRefusalLogged(log, properties, reason)
                       the installer's log shows why a refused installation was refused
  assertOwnRefusalLogged(log, reason)
                       the same for a refusal by the installer itself (not by the helper)
  remove_leftovers()   takes away whatever an installation left
and, where it has steps of its own in the sequence install, upgrade, removal, the hooks
before_install(), after_install(), before_upgrade() and after_upgrade(config)."""
import os

import harness

NAME = "valdorin-client"
VERSION = harness.VERSION
SERVICE_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + NAME
STAGED_EXAMPLE = os.path.join(harness.BUILD_DIR, "packaging", "stage", "config.example.ini")

# Why the configuration helper refuses a first installation without both values.
MISSING = "A new config.ini needs both the server address (/SERVERURL=...) and the workstation id"

# First installations that are refused and install nothing: (what, public properties, the
# reason the configuration helper gives).
REFUSED = [
    ("no values", {}, MISSING),
    ("no workstation id", {"SERVERURL": "http://127.0.0.1:1"}, MISSING),
    ("no server address", {"CLIENTID": "a"}, MISSING),
    ("an empty workstation id", {"SERVERURL": "http://127.0.0.1:1", "CLIENTID": ""},
     "The workstation id (clientID) is empty"),
    ("not an http address", {"SERVERURL": "ftp://127.0.0.1", "CLIENTID": "a"},
     "The server address (serverURL) must begin with http://"),
    ("a port name with a semicolon", {"SERVERURL": "http://127.0.0.1:1", "CLIENTID": "a", "CODEREADERPORT": "COM3;x"},
     "The scanner's port (codeReaderPort) contains a character that a port name cannot have"),
    ("a document reader neither on nor off", {"SERVERURL": "http://127.0.0.1:1", "CLIENTID": "a", "DESKO": "maybe"},
     "The document reader setting (desko) must be true or false"),
]


def first_installation(url, client_id):
    """The public properties of the first installation, and the config.ini values they give."""
    properties = {"SERVERURL": url, "CLIENTID": client_id, "CHECKCERTIFICATE": "no", "DESKO": "0",
                  "CODEREADERPORT": "COM3", "IRTEMPPORT": "COM9"}
    values = {("global", "serverURL"): url, ("global", "clientID"): client_id,
              ("global", "checkCertificate"): "false", ("desko", "enabled"): "false",
              ("codeReader", "enabled"): "true", ("codeReader", "port"): "COM3",
              ("irtemp", "enabled"): "true", ("irtemp", "port"): "COM9"}
    return properties, values


# The option that makes the computer's name the workstation id, and what is refused with it:
# (what, public properties besides SERVERURL, the installer's reason).
CLIENT_ID_FROM = {"CLIENTIDFROM": "COMPUTERNAME"}
CLIENT_ID_FROM_REFUSED = [
    ("another source than the computer name", {"CLIENTIDFROM": "HOSTNAME"}, "takes only COMPUTERNAME"),
    ("the lower-case word", {"CLIENTIDFROM": "computername"}, "takes only COMPUTERNAME"),
    ("both an id and the computer name", {"CLIENTID": "a", "CLIENTIDFROM": "COMPUTERNAME"}, "not both"),
]


def computer_name(env):
    """The prefix's computer name as Windows programs see it (cmd's %COMPUTERNAME%)."""
    code, out, err = harness.run("cmd", "/c", "echo %COMPUTERNAME%", env=env)
    name = out.strip()
    if code != 0 or not name or "%" in name:
        raise AssertionError("the computer name cannot be read: %r %r" % (out, err))
    return name


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class SameOutcomes:
    """The checks both installers share; taken in by each installer's TestCase."""

    # Steps of one installer in the sequence of test_install_upgrade_and_uninstall.
    def before_install(self):
        pass

    def after_install(self):
        pass

    def before_upgrade(self):
        pass

    def after_upgrade(self, config):
        """Returns what config.ini holds after the installer's own steps."""
        return config

    def service_image_path(self):
        """The service's registered command line: its program's path, quoted."""
        return '"%s\\valdorin-client-service.exe"' % self.INSTDIR_WIN

    def config_path(self):
        return os.path.join(self.INSTDIR, "config.ini")

    def assertInstalled(self, config, client_id, reports, version):
        """An installation of version: its files, config.ini holding config, the shortcut, the
        Add/Remove Programs entry, the service registered as "-service install" registers it
        and running, with at least reports health reports for client_id at the server."""
        self.assertEqual(sorted(os.listdir(self.INSTDIR)), sorted(self.PROGRAM_FILES + ("config.ini",)))
        self.assertEqual(read_bytes(os.path.join(self.INSTDIR, "config.example.ini")), read_bytes(STAGED_EXAMPLE))
        self.assertEqual(read_bytes(self.config_path()), config)
        self.assertIsNotNone(self.shortcut(), "no Start-menu shortcut")

        entries = self.product_entries()
        self.assertEqual(len(entries), 1, entries)
        expected = {
            "DisplayName": ("REG_SZ", NAME),
            "DisplayVersion": ("REG_SZ", version),
            "Publisher": ("REG_SZ", "Valdorin"),
            "InstallLocation": ("REG_SZ", self.INSTALL_LOCATION),
            "NoModify": ("REG_DWORD", "0x1"),
            "NoRepair": ("REG_DWORD", "0x1"),
        }
        for name, value in expected.items():
            self.assertEqual(entries[0].get(name), value, name)

        harness.assert_service_registration(self, NAME, self.ENV, self.service_image_path())
        harness.assert_service_reporting(self, self.rec, NAME, self.ENV, client_id, reports)

    def assertRemoved(self, config):
        """The service stopped and gone, the files, shortcut and entry gone, config.ini kept."""
        self.assertIsNone(harness.service_state(NAME, self.ENV))
        self.assertIsNone(harness.registry_values(SERVICE_KEY, self.ENV))
        self.assertEqual(self.product_entries(), [])
        self.assertIsNone(self.shortcut())
        self.assertEqual(sorted(set(os.listdir(self.INSTDIR)) - set(self.KEPT_BY_REMOVAL)), ["config.ini"])
        self.assertEqual(read_bytes(self.config_path()), config)

    def assertNothingInstalled(self):
        self.assertFalse(os.path.exists(os.path.join(self.INSTDIR, "valdorin-client-service.exe")))
        self.assertFalse(os.path.exists(self.config_path()))
        self.assertIsNone(harness.service_state(NAME, self.ENV))
        self.assertEqual(self.product_entries(), [])

    def test_refused_first_installations_install_nothing(self):
        self.addCleanup(self.remove_leftovers)  # one that was not refused goes again
        for what, properties, reason in REFUSED:
            with self.subTest(what):
                code, log = self.install(properties)
                self.assertIn(code, self.REFUSED_CODES, log)
                self.assertRefusalLogged(log, properties, reason)
                self.assertNothingInstalled()

    def test_client_id_from_the_computer_name(self):
        """One command line for every desk: CLIENTIDFROM=COMPUTERNAME writes the computer's name
        as clientID; an unknown source, or an id given as well, is refused."""
        self.addCleanup(self.remove_leftovers)
        url = "http://127.0.0.1:1"
        for what, properties, reason in CLIENT_ID_FROM_REFUSED:
            with self.subTest(what):
                code, log = self.install(dict({"SERVERURL": url}, **properties))
                self.assertIn(code, self.REFUSED_CODES, log)
                self.assertOwnRefusalLogged(log, reason)
                self.assertNothingInstalled()

        name = computer_name(self.ENV)
        properties, values = first_installation(self.rec.http_url, name)
        del properties["CLIENTID"]
        properties.update(CLIENT_ID_FROM)
        code, log = self.install(properties)
        self.assertEqual(code, 0, log)
        self.assertInstalled(harness.config_with(read_bytes(STAGED_EXAMPLE), values), name, 1, VERSION)
        code, log = self.uninstall()
        self.assertEqual(code, 0, log)

    def test_install_upgrade_and_uninstall(self):
        url = self.rec.http_url
        client_id = self.CLIENT_ID
        self.addCleanup(self.remove_leftovers)  # a failed step leaves no service behind for other tests
        self.before_install()

        properties, values = first_installation(url, client_id)
        code, log = self.install(properties)
        self.assertEqual(code, 0, log)
        config = harness.config_with(read_bytes(STAGED_EXAMPLE), values)
        self.assertInstalled(config, client_id, 1, VERSION)
        self.after_install()

        # An upgrade without properties over an edited config.ini: kept byte for byte; the
        # service registered for the new program, running.
        config += b"# edited by the administrator\r\n"
        with open(self.config_path(), "wb") as f:
            f.write(config)
        self.before_upgrade()
        reports = len(self.rec.requests(client_id))
        code, log = self.upgrade()
        self.assertEqual(code, 0, log)
        self.assertInstalled(config, client_id, reports + 1, self.UPGRADE_VERSION)
        config = self.after_upgrade(config)

        code, log = self.uninstall()
        self.assertEqual(code, 0, log)
        self.assertRemoved(config)

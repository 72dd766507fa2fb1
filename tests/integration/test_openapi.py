"""docs/openapi.yaml against the documentation and against made-up bodies: every example body of
docs/wire-format.md and of the description itself conforms, and bodies that a server must not
expect are refused. (The bodies the programs really send are checked by the tests' recorder.)"""
import json
import os
import re
import sys
import unittest

import harness

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
sys.path.insert(0, os.path.join(ROOT, "tools", "receiver"))
import reportschema  # noqa: E402

WIRE_FORMAT = os.path.join(ROOT, "docs", "wire-format.md")

DOCUMENT = {"type": "I", "subtype": "", "country": "UTO", "number": "XA1234567", "name": "TEST CASE",
            "surname": "SAMPLE", "pin": "", "sex": "F", "nationality": "NLD",
            "birth": {"year": "85", "month": "06", "day": "15", "checksum": "1", "checksumok": True},
            "expire": {"year": "30", "month": "01", "day": "01", "checksum": "9", "checksumok": True}}
TEMPERATURE = {"tempAmbience": "24.50", "tempObject": "33.10", "tempBodyCompensate": "", "tempBody": "36.60"}
HEALTH = {"timestamp": "2026-12-17T08:30:05.123456789Z", "status": "OK", "version": "1.0.1"}


def changed(base, **members):
    out = json.loads(json.dumps(base))
    for key, value in members.items():
        if value is None:
            del out[key]
        else:
            out[key] = value
    return out


def wire_format_examples():
    """(section title, body text) of every json block in docs/wire-format.md."""
    with open(WIRE_FORMAT, encoding="utf-8") as f:
        text = f.read()
    out, section = [], None
    for m in re.finditer(r"^## ([^\n]+)$|^```json\n(.*?)\n```$", text, re.M | re.S):
        if m.group(1):
            section = m.group(1)
        else:
            out.append((section, m.group(2)))
    return out


class Schemas(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.checker = reportschema.load()

    def assert_conforms(self, value, healthcheck):
        self.assertEqual(self.checker.check_value(value, healthcheck), [], value)

    def assert_refused(self, value, healthcheck):
        self.assertNotEqual(self.checker.check_value(value, healthcheck), [], value)

    def test_every_wire_format_example_conforms(self):
        examples = wire_format_examples()
        sections = [s for s, _ in examples]
        for needed in ("Document", "Scanned code", "Temperature", "Health"):
            self.assertTrue(any(s and s.startswith(needed) for s in sections), (needed, sections))
        for section, body in examples:
            with self.subTest(section):
                problems = self.checker.check(body.encode("utf-8"), section.startswith("Health"))
                self.assertEqual(problems, [], body)

    def test_every_example_of_the_description_conforms(self):
        operation = self.checker.document["paths"]["/api/dpnetwork"]["post"]
        examples = operation["requestBody"]["content"][reportschema.CONTENT_TYPE]["examples"]
        self.assertEqual(sorted(examples), ["code", "document", "health", "temperature"])
        for name, example in examples.items():
            with self.subTest(name):
                self.assert_conforms(example["value"], name == "health")

    def test_bodies_the_programs_can_send(self):
        cases = [
            ("document, unrecognised layout", False,
             changed(DOCUMENT, subtype="<", number="", name="", surname="", sex="", nationality="",
                     birth=dict.fromkeys(("year", "month", "day", "checksum"), "") | {"checksumok": False},
                     expire=dict.fromkeys(("year", "month", "day", "checksum"), "") | {"checksumok": False})),
            ("document, French card widths", False,
             changed(DOCUMENT, country="FRA", number="123456789012", surname="SAMPLE" + " " * 19,
                     name="TEST CASE" + " " * 5)),
            ("document, byte above 0x7F as type, filler inside the number", False,
             changed(DOCUMENT, type="\u00e9", number="AB<12345", birth=dict(DOCUMENT["birth"], year="<<"))),
            ("document, bad UTF-8 replaced", False, changed(DOCUMENT, country="\ufffd\ufffd\ufffd")),
            ("code XP", False, {"data": "XP1"}),
            ("code with escapes", False, {"data": "XP12<3>&\u00e9\ufffd"}),
            ("code of the certificate service, any case", False, {"data": "HTTPS://OCKO.UZIS.CZ/x"}),
            ("temperature, partly read, below zero", False,
             {"tempAmbience": "-0.50", "tempObject": "", "tempBodyCompensate": "", "tempBody": ""}),
            ("temperature, nothing read", False, dict.fromkeys(TEMPERATURE, "")),
            ("health, whole second", True, changed(HEALTH, timestamp="2026-12-17T08:30:05Z", status="UNKNOWN")),
            ("health, fraction", True, changed(HEALTH, timestamp="2025-03-04T05:06:07.08Z", status="ERROR")),
        ]
        for name, health, value in cases:
            with self.subTest(name):
                self.assert_conforms(value, health)

    def test_bodies_a_server_need_not_expect_are_refused(self):
        cases = [
            ("document without pin", False, changed(DOCUMENT, pin=None)),
            ("document with an unknown member", False, changed(DOCUMENT, extra="x")),
            ("document, checksumok as text", False, changed(DOCUMENT, birth=dict(DOCUMENT["birth"], checksumok="true"))),
            ("document, sex X", False, changed(DOCUMENT, sex="X")),
            ("document, number of 13", False, changed(DOCUMENT, number="1234567890123")),
            ("code not accepted", False, {"data": "XQ1"}),
            ("code XP alone", False, {"data": "XP"}),
            ("code as a number", False, {"data": 5}),
            ("temperature as a number", False, changed(TEMPERATURE, tempBody=36.6)),
            ("temperature, one decimal", False, changed(TEMPERATURE, tempBody="36.6")),
            ("temperature, member left out", False, changed(TEMPERATURE, tempBodyCompensate=None)),
            ("health without healthcheck", False, HEALTH),
            ("code with healthcheck", True, {"data": "XP1"}),
            ("health, local time", True, changed(HEALTH, timestamp="2026-12-17T08:30:05+01:00")),
            ("health, trailing zero", True, changed(HEALTH, timestamp="2026-12-17T08:30:05.10Z")),
            ("health, status empty", True, changed(HEALTH, status="")),
            ("not an object", False, ["XP1"]),
        ]
        for name, health, value in cases:
            with self.subTest(name):
                self.assert_refused(value, health)

    def test_content_type_and_json_are_checked(self):
        body = json.dumps({"data": "XP1"}).encode()
        self.assertEqual(self.checker.check(body, False), [])
        self.assertNotEqual(self.checker.check(body, False, "application/json"), [])
        self.assertNotEqual(self.checker.check(b'{"data":"XP1"', False), [])
        self.assertNotEqual(self.checker.check(b'{"data":"XP\xff"}', False), [])

    def test_every_member_is_described(self):
        schemas = self.checker.document["components"]["schemas"]
        for name in ("Document", "IcaoDate", "Code", "Temperature", "HealthReport"):
            schema = schemas[name]
            with self.subTest(name):
                self.assertIn("description", schema)
                self.assertFalse(schema["additionalProperties"])
                for member, sub in schema["properties"].items():
                    self.assertIn("description", sub, member)
        self.assertEqual(list(schemas["Document"]["properties"]),
                         ["transactionId"] + list(DOCUMENT))
        self.assertEqual(list(schemas["Temperature"]["properties"]), list(TEMPERATURE))
        self.assertEqual(list(schemas["HealthReport"]["properties"]), list(HEALTH))


class LargestBody(unittest.TestCase):
    """The longest code line the code reader takes (its one constant) gives the largest body;
    the documents that tell server implementers that size agree with it."""

    def test_documents_give_the_code_readers_limit(self):
        with open(os.path.join(ROOT, "service", "devices", "code_reader.hpp"), encoding="utf-8") as f:
            limit_text = re.search(r"kCodeReaderMaxLineBytes = ([0-9 *]+);", f.read()).group(1)
        limit = 1
        for factor in limit_text.split("*"):  # a product of integer literals
            limit *= int(factor)
        # {"data":"..."}: "XP" as it is, every other character a six-byte escape.
        largest = len('{"data":""}') + 2 + 6 * (limit - 2)
        docs = {}
        for name in ("openapi.yaml", "wire-format.md", "operations.md"):
            with open(os.path.join(ROOT, "docs", name), encoding="utf-8") as f:
                docs[name] = f.read()
        self.assertIn("x-max-body-bytes: %d\n" % largest, docs["openapi.yaml"])
        for name in ("openapi.yaml", "wire-format.md"):
            with self.subTest(name):
                self.assertIn("(%d bytes)" % limit, docs[name])
                self.assertIn("%d bytes" % largest, docs[name])
                self.assertNotRegex(docs[name], r"\b(417787|69631)\b")
        self.assertIn("more than the limit of %d bytes" % limit, docs["operations.md"])


if __name__ == "__main__":
    harness.main()
